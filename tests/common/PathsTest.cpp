#include <gtest/gtest.h>

#include <QDir>

#include "common/Paths.h"

TEST(AddPathDelim, AppendsTheSeparatorOnce)
{
    const QString sep = QDir::separator();
    const QPair<QString, QString> cases[] = {
        {"", sep},
        {"/opt/fprz", "/opt/fprz" + sep},
        {"/opt/fprz" + sep, "/opt/fprz" + sep},
        {"/opt/发票", "/opt/发票" + sep},  // last character, not last byte
        {sep, sep},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, AddPathDelim(c.first)) << c.first.toStdString();
}
