#pragma once

// The list column sort done the slow, obvious way: every ordered pair of
// rows is compared and exchanged when out of order. Kept as the reference
// the fast sort is checked and measured against. Each text is converted
// once up front (the conversion is not what is being compared).

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cmath>
#include <utility>
#include <vector>

#include "common/Commonu.h"
#include "platform/AppError.h"
#include "platform/text/Gbk.h"

namespace literal {

// Exchange over all pairs: for i, for j != i, swap when keys[i] < keys[j]
// (ascending) or keys[i] > keys[j] (descending). Returns the original
// indices in their final order.
template <class Key> std::vector<int> exchangeOrder(std::vector<Key> keys, bool ascending)
{
    const int n = static_cast<int>(keys.size());
    std::vector<int> index(n);
    for (int i = 0; i < n; ++i)
        index[i] = i;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (j == i)
                continue;
            if (ascending ? keys[i] < keys[j] : keys[j] < keys[i]) {
                std::swap(keys[i], keys[j]);
                std::swap(index[i], index[j]);
            }
        }
    }
    return index;
}

inline bool isWholeNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (!(text[i] >= u'0' && text[i] <= u'9'))
            return false;
    return true;
}

// A whole number as sign and digits without leading zeros, ordered exactly.
struct WholeKey {
    bool negative = false;
    QString digits;
    explicit WholeKey(const QString& text)
    {
        QString t = text.trimmed();
        if (t.startsWith(u'+') || t.startsWith(u'-')) {
            negative = t.startsWith(u'-');
            t = t.mid(1);
        }
        while (t.startsWith(u'0'))
            t = t.mid(1);
        digits = t;
        if (digits.isEmpty())
            negative = false;
    }
    bool operator<(const WholeKey& o) const
    {
        if (negative != o.negative)
            return negative;
        const bool shorter = digits.size() != o.digits.size() ? digits.size() < o.digits.size() : digits < o.digits;
        const bool longer = digits.size() != o.digits.size() ? digits.size() > o.digits.size() : o.digits < digits;
        return negative ? longer : shorter;
    }
};

// A number text: "." always, else the machine's locale; no group separators.
inline bool readNumber(const QString& text, double* value)
{
    for (QLocale locale : {QLocale::c(), QLocale()}) {
        locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
        bool ok = false;
        const double v = locale.toDouble(text.trimmed(), &ok);
        if (ok && std::isfinite(v)) {
            *value = v;
            return true;
        }
    }
    return false;
}

// The whole column-click behaviour, quadratic.
inline void sortListView(ListViewData& view, int column)
{
    const int n = static_cast<int>(view.rows.size());
    if (n == 0)
        return;
    auto cell = [&](int row) {
        const QStringList cells = view.rows[row].cells.toList();
        return column < cells.size() ? cells[column] : QString();
    };
    bool whole = true;
    for (int r = 0; r < n && whole; ++r)
        whole = isWholeNumber(cell(r));
    const bool numeric = column == colSerial || column == colAmount || column == colTax;
    const QString up = QStringLiteral("↑"), down = QStringLiteral("↓");
    const bool ascending = !view.captions[column].contains(up);
    for (QString& caption : view.captions)
        if (caption.contains(up) || caption.contains(down))
            caption = caption.mid(1);

    std::vector<int> order;
    if (whole) {
        std::vector<WholeKey> keys;
        for (int r = 0; r < n; ++r)
            keys.emplace_back(cell(r));
        order = exchangeOrder(std::move(keys), ascending);
    } else if (numeric) {
        std::vector<double> keys;
        for (int r = 0; r < n; ++r) {
            double v = 0;
            if (!readNumber(cell(r), &v) && n > 1)
                throw ConversionError(cell(r));
            keys.push_back(v);
        }
        order = exchangeOrder(std::move(keys), ascending);
    } else {
        std::vector<QByteArray> keys;
        for (int r = 0; r < n; ++r)
            keys.push_back(Gbk::fromUnicode(cell(r)));
        order = exchangeOrder(std::move(keys), ascending);
    }
    QVector<ListRow> rows;
    for (int index : order)
        rows.append(view.rows[index]);
    view.rows = rows;
    view.captions[column] = (ascending ? up : down) + view.captions[column];
    for (ListRow& row : view.rows)
        row.checked = true;
}

}  // namespace literal
