#include <gtest/gtest.h>

#include "common/Email.h"

TEST(CheckEmail, FirstAtSignAndFirstDotAfterIt)
{
    const QPair<QString, bool> cases[] = {
        {"a@b.c", true},  {"@b.c", false},  // nothing before the at sign
        {"a@.c", false},                    // dot right after the at sign
        {"a@b.", false},                    // dot as the last character
        {"a@bc", false},                    // no dot after the at sign
        {"a.b@c", false},                   // the dot before the at sign does not count
        {"a@@b.c", true},                   // only the first at sign and first dot are looked at
        {"a@b.c.", true}, {"", false},     {"财务@公司.中国", true}, {"invoice@corp.com.cn", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CheckEmail(c.first)) << c.first.toStdString();
}
