/*
 * Builds a window's status radio buttons from one table. Each row pairs a status code with a
 * caption per window kind. StatusChoices keeps the table's order and skips rows without a caption
 * for the requested set.
 */
#include "browse/StatusChoices.h"

#include "common/InvoiceStatus.h"

namespace {

struct Row {
    int code;
    const char* certification;  // nullptr: not offered there
    const char* maintenance;
};

// Row order is the buttons' top-to-bottom order; only isHeld lacks a certification caption.
constexpr Row kRows[] = {
    {isNew, "接收的新发票", "接收的新发票"},
    {isMatched, "已对票的发票", "已对票的发票"},
    {isHeld, nullptr, "调控中的发票"},
    {isCertifying, "正在认证的发票", "认证中的发票"},
    {isCertified, "认证成功的发票", "认证成功的发票"},
    {isFailed, "认证失败的发票", "认证失败的发票"},
};

}  // namespace

QList<StatusChoice> StatusChoices(StatusChoiceSet set)
{
    QList<StatusChoice> choices;
    for (const Row& row : kRows) {
        // Any set other than Certification reads the maintenance column.
        const char* caption = set == StatusChoiceSet::Certification ? row.certification : row.maintenance;
        if (caption)
            choices.append({QString::fromUtf8(caption), row.code});
    }
    return choices;
}
