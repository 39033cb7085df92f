/*
 * Checks that GetSoftInfo returns one column, chosen by slot, of the first row whose name equals
 * the given name exactly. An unknown name, or slots 5, 6 and -1, give an empty string.
 */
#include <gtest/gtest.h>

#include "app/Settings.h"
#include "common/Commonu.h"

TEST(GetSoftInfo, SlotsOfTheFirstMatchingRow)
{
    // The table GetSoftInfo reads is filled here, so this call must come before the lookups.
    BuildSoftInfoList();
    const struct {
        QString name;
        int slot;
        QString expected;
    } cases[] = {
        {"", 4, "0"},  // the empty first row matches the empty name
        {"", 0, ""},
        {"Korvane", 0, "Korvane"},
        {"Korvane", 1, R"(X:\XXX\Korvane\KV_WSRZ\kv_wsrz.exe)"},
        {"Korvane", 2, "5"},
        {"Korvane", 3, R"(X:\XXX\Korvane\KV_WSRZ\database\Kv_wsrz.gdb)"},
        {"Korvane", 4, "4"},
        {"Korvane", 5, ""},
        {"Korvane", 6, ""},
        {"Korvane", -1, ""},
        {"河南航天金税", 4, "16"},
        {"河南航天金税", 3, ""},
        {"厦门网站", 2, "21"},
        {"korvane", 0, ""},  // exact match only
        {"汉王", 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, GetSoftInfo(c.name, c.slot)) << c.name.toStdString() << " slot " << c.slot;
}
