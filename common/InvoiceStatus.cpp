/*
 * Maps the six FStatus codes to list texts through one table searched linearly, both from the enum
 * and from the code's decimal text. An unknown code gives an empty string.
 */
#include "common/InvoiceStatus.h"

#include <array>
#include <utility>

namespace {
const std::array<std::pair<TInvoiceStatus, const char16_t*>, 6> kStatusTexts = {{
    {isNew, u"新接收"},
    {isMatched, u"已对票"},
    {isCertifying, u"正认证"},
    {isCertified, u"认证成功"},
    {isFailed, u"认证失败"},
    {isHeld, u"调控中"},
}};
}  // namespace

QString InvoiceStatusText(TInvoiceStatus status)
{
    for (const auto& [code, text] : kStatusTexts)
        if (code == status)
            return QString::fromUtf16(text);
    return QString();
}

QString StatusToText(const QString& code)
{
    for (const auto& [status, text] : kStatusTexts)
        if (QString::number(status) == code)
            return QString::fromUtf16(text);
    return QString();
}
