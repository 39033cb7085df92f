#pragma once

// The common causes of a failure of the engines below the windows (the
// invoice database's SQLite and PostgreSQL, the certification database's
// client, the office, the file system), told in plain Chinese: the clerk
// who reads the box seldom reads the engines' English. The engine's own
// text follows in brackets, for whoever has to look further.
//
// Header only: the office's plugin, which links nothing of the program,
// shares the one table.

#include <QRegularExpression>
#include <QString>
#include <array>
#include <iterator>

namespace FailureCauses {

// The cause a caller may know from elsewhere (the space left on the disk).
inline constexpr char kDiskFull[] = "磁盘空间已满";

struct Cause {
    const char* plain;    // what the box says
    const char* pattern;  // the engines' texts of it, matched without regard to case
};

// The first row that matches decides: a lock that keeps a file read-only
// is a lock, a permission that denies writing is a permission.
// clang-format off
inline constexpr Cause kCauses[] = {
    {kDiskFull,
     R"(database or disk is full|no space left on device|disk full|could not extend file|out of disk space|)"
     R"(insufficient disk space)"},
    {"数据库或文件被其他程序锁定",
     R"(database is locked|database table is locked|lock conflict|lock time-?out|deadlock|could not obtain lock|)"
     R"(in use elsewhere|object .* is in use|being used by another process)"},
    {"没有访问权限",
     R"(permission denied|no permission for|access denied|access is denied|insufficient privilege|)"
     R"(not authorized|operation not permitted|class:access)"},
    {"文件是只读的",
     R"(readonly database|read-only|read only file ?system)"},
    {"文件不是这种数据库",
     R"(file is not a database|is not a valid database|file is encrypted or is not a database|)"
     R"(unsupported on-disk structure|wrong ods version|not a database file)"},
    {"该位置已有同名的文件，不是文件夹",
     R"(is a file, not a folder|not a directory)"},
    {"缺少数据表",
     R"(no such table|table unknown|relation "[^"]*" does not exist|invalid object name)"},
    {"连接被拒绝",
     R"(connection refused|could not connect to server|unable to complete network request|)"
     R"(failed to establish a connection|no route to host|network is unreachable)"},
};
// clang-format on

inline const QRegularExpression& expression(std::size_t row)
{
    // Compiled once, on first use, for the life of the program.
    static const auto compiled = [] {
        std::array<QRegularExpression, std::size(kCauses)> all;
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] =
                QRegularExpression(QString::fromUtf8(kCauses[i].pattern), QRegularExpression::CaseInsensitiveOption);
        return all;
    }();
    return compiled[row];
}

}  // namespace FailureCauses

// The plain Chinese cause of an engine's failure text, "" when it is none of
// the common ones.
inline QString PlainFailureCause(const QString& engineText)
{
    for (std::size_t row = 0; row < std::size(FailureCauses::kCauses); ++row)
        if (FailureCauses::expression(row).match(engineText).hasMatch())
            return QString::fromUtf8(FailureCauses::kCauses[row].plain);
    return {};
}

// The plain cause with the engine's text in brackets after it.
inline QString FailureWithCause(const QString& plain, const QString& engineText)
{
    return plain + u'（' + engineText + u'）';
}

// The text for a box: the plain cause with the engine's text in brackets
// after it, or the engine's text as it is when it shows none of the common
// causes (or was told in plain words already).
inline QString ExplainedFailure(const QString& engineText)
{
    for (const FailureCauses::Cause& cause : FailureCauses::kCauses)
        if (engineText.startsWith(QString::fromUtf8(cause.plain) + u'（'))
            return engineText;
    const QString plain = PlainFailureCause(engineText);
    if (plain.isEmpty())
        return engineText;
    return FailureWithCause(plain, engineText);
}
