#pragma once

#include <QByteArray>
#include <QString>

// GBK is the code page of the files and databases the system shares with
// other programs. Text lives as QString inside the program; these two
// functions are the only crossing. Neither fails: a character GBK cannot
// hold becomes '?', an invalid byte sequence becomes U+FFFD and decoding
// carries on with the rest of the text.
namespace Gbk {
QByteArray fromUnicode(const QString& text);
QString toUnicode(const QByteArray& bytes);
// The index of the first character of text that GBK cannot hold (one that
// would not come back as itself from fromUnicode and toUnicode), or -1
// when it holds them all. A character outside the BMP stands at the index
// of its first half.
qsizetype firstUnencodable(const QString& text);
}  // namespace Gbk
