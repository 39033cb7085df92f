/*
 * Tests that a text has the rough shape of an email address.
 */
#include "common/Email.h"

#include "platform/text/Gbk.h"

bool CheckEmail(const QString& text)
{
    const QByteArray bytes = Gbk::fromUnicode(text);
    const qsizetype at = bytes.indexOf('@') + 1;  // 1-based, 0 when missing
    if (at < 2)
        return false;
    const QByteArray rest = bytes.mid(at);
    const qsizetype dot = rest.indexOf('.') + 1;
    return dot >= 2 && dot != rest.size();
}
