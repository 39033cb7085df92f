/*
 * StatusToText maps only the exact codes 0–4 and 7 to status text; anything else, including
 * padded, zero-led or decimal forms of a valid code, gives an empty string.
 */
#include <gtest/gtest.h>

#include "common/InvoiceStatus.h"

TEST(StatusToText, ExactCodesOnly)
{
    const QPair<QString, QString> cases[] = {
        {"0", "新接收"}, {"1", "已对票"}, {"2", "正认证"}, {"3", "认证成功"}, {"4", "认证失败"}, {"7", "调控中"},
        {"5", ""},       {"", ""},        {"01", ""},      {" 1", ""},        {"1.0", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, StatusToText(c.first)) << c.first.toStdString();
}
