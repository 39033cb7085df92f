#include "common/ListSort.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/ExchangeOrder.h"
#include "common/InvoiceColumns.h"
#include "platform/AppError.h"
#include "platform/Gbk.h"

namespace {
const QChar kUp(0x2191);    // ↑
const QChar kDown(0x2193);  // ↓

bool isWholeNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i == n)
        return false;
    for (; i < n; ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

QString cellText(const ListRow& row, int column)
{
    return column < row.cells.size() ? row.cells[column] : QString();
}

// Dense ranks (0 = smallest) of keys under operator<.
template <class Key>
std::vector<int> denseRanks(const std::vector<Key>& keys)
{
    const int n = static_cast<int>(keys.size());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    std::vector<int> rank(n);
    int r = -1;
    for (int k = 0; k < n; ++k) {
        if (k == 0 || keys[order[k - 1]] < keys[order[k]])
            ++r;
        rank[order[k]] = r;
    }
    return rank;
}
}  // namespace

void SortListViewByColumn(ListViewData& view, int column)
{
    const int n = static_cast<int>(view.rows.size());
    if (n == 0)
        return;
    if (column < 0 || column >= view.captions.size())
        return;

    bool numeric = InvoiceColumnIsNumeric(column);
    if (!numeric) {
        numeric = true;
        for (const ListRow& row : view.rows) {
            if (!isWholeNumber(cellText(row, column))) {
                numeric = false;
                break;
            }
        }
    }

    const bool ascending = !view.captions[column].contains(kUp);

    for (QString& caption : view.captions) {
        if (caption.contains(kUp) || caption.contains(kDown))
            caption.remove(0, 1);  // the arrow always stands first
    }

    // A single row is never compared, so its text is never converted.
    if (n > 1) {
        std::vector<int> rank;
        if (numeric) {
            QLocale locale;
            locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
            std::vector<double> keys(n);
            for (int i = 0; i < n; ++i) {
                const QString text = cellText(view.rows[i], column);
                bool ok = false;
                const double value = locale.toDouble(text.trimmed(), &ok);
                if (!ok || !std::isfinite(value))
                    throw ConversionError(QStringLiteral("“%1”不是有效的数值").arg(text));
                keys[i] = value;
            }
            rank = denseRanks(keys);
        } else {
            std::vector<QByteArray> keys(n);
            for (int i = 0; i < n; ++i)
                keys[i] = Gbk::fromUnicode(cellText(view.rows[i], column));
            rank = denseRanks(keys);
        }
        if (!ascending) {
            const int top = *std::max_element(rank.begin(), rank.end());
            for (int& r : rank)
                r = top - r;
        }
        const std::vector<int> order = ExchangeSortOrder(rank);
        QVector<ListRow> sorted;
        sorted.reserve(n);
        for (int index : order)
            sorted.append(std::move(view.rows[index]));
        view.rows = std::move(sorted);
    }

    view.captions[column].prepend(ascending ? kUp : kDown);
    for (ListRow& row : view.rows)
        row.checked = true;
}
