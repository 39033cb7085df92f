#include "common/ListSort.h"

#include <QHash>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/ExchangeOrder.h"
#include "common/InvoiceColumns.h"
#include "common/NumberText.h"
#include "platform/AppError.h"
#include "platform/Gbk.h"

namespace {

// UTF-8 of text appended to out; ASCII (nearly every cell) without a detour.
void AppendUtf8(QByteArray& out, const QString& text)
{
    const QChar* c = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && c[i].unicode() < 0x80)
        ++i;
    if (i == n) {
        const qsizetype at = out.size();
        out.resize(at + n);
        char* dst = out.data() + at;
        for (qsizetype k = 0; k < n; ++k)
            dst[k] = static_cast<char>(c[k].unicode());
    } else {
        out += text.toUtf8();
    }
}

// The block of a row: the number of cells (quint16, top bit set when the
// offsets are wide), the end offset of each cell's text within the texts
// (quint16 each, or quint32 for a row of more than 64 KB), then the texts.
constexpr quint16 kWide = 0x8000;

template <class Word> void Put(char* at, Word value)
{
    std::memcpy(at, &value, sizeof value);
}

template <class Word> Word Get(const char* at)
{
    Word value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

RowCells::RowCells(const QStringList& texts) : RowCells(texts.constData(), texts.size())
{
}

RowCells::RowCells(const QString* texts, qsizetype count)
{
    count = std::min<qsizetype>(count, kWide - 1);
    if (count == 0)
        return;
    // The exact size first: one allocation a row.
    qsizetype textBytes = 0;
    for (qsizetype i = 0; i < count; ++i) {
        for (QChar c : texts[i]) {
            const char16_t u = c.unicode();
            textBytes += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;  // a pair takes 4
        }
    }
    const bool wide = textBytes > 0xAAAA;  // a lone surrogate may take 3 bytes, not 2
    const qsizetype word = wide ? 4 : 2;
    const qsizetype header = 2 + count * word;
    m_block.reserve(header + textBytes);
    m_block.resize(header);
    Put<quint16>(m_block.data(), quint16(count | (wide ? kWide : 0)));
    for (qsizetype i = 0; i < count; ++i) {
        AppendUtf8(m_block, texts[i]);
        const qsizetype endOfText = m_block.size() - header;
        if (wide)
            Put<quint32>(m_block.data() + 2 + i * word, quint32(endOfText));
        else
            Put<quint16>(m_block.data() + 2 + i * word, quint16(endOfText));
    }
}

qsizetype RowCells::size() const
{
    return m_block.isEmpty() ? 0 : Get<quint16>(m_block.constData()) & ~kWide;
}

quint32 RowCells::end(qsizetype column) const
{
    const bool wide = Get<quint16>(m_block.constData()) & kWide;
    return wide ? Get<quint32>(m_block.constData() + 2 + column * 4)
                : Get<quint16>(m_block.constData() + 2 + column * 2);
}

qsizetype RowCells::textStart() const
{
    const bool wide = Get<quint16>(m_block.constData()) & kWide;
    return 2 + size() * (wide ? 4 : 2);
}

QByteArrayView RowCells::utf8(qsizetype column) const
{
    if (column < 0 || column >= size())
        return {};
    const quint32 begin = column == 0 ? 0 : end(column - 1);
    return QByteArrayView(m_block.constData() + textStart() + begin, end(column) - begin);
}

QString RowCells::value(qsizetype column) const
{
    const QByteArrayView bytes = utf8(column);
    return bytes.isEmpty() ? QString() : QString::fromUtf8(bytes);
}

QStringList RowCells::toList() const
{
    QStringList texts;
    texts.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        texts << value(i);
    return texts;
}

void RowCells::set(qsizetype column, const QString& text)
{
    if (column < 0)
        return;
    QStringList texts = toList();
    while (texts.size() <= column)
        texts << QString();
    texts[column] = text;
    *this = RowCells(texts);
}

namespace {
const QChar kUp(0x2191);  // ↑
const QChar kDown(0x2193);  // ↓

QByteArrayView cellBytes(const ListRow& row, int column)
{
    return row.cells.utf8(column);
}

// Dense ranks (0 = smallest) of keys under less.
template <class Key, class Less> std::vector<int> denseRanks(const std::vector<Key>& keys, Less less)
{
    const int n = static_cast<int>(keys.size());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return less(keys[a], keys[b]); });
    std::vector<int> rank(n);
    int r = -1;
    for (int k = 0; k < n; ++k) {
        if (k == 0 || less(keys[order[k - 1]], keys[order[k]]))
            ++r;
        rank[order[k]] = r;
    }
    return rank;
}

// The same for small keys, sorted beside their row (no indirection).
template <class Key> std::vector<int> denseRanksOfValues(const std::vector<Key>& keys)
{
    const int n = static_cast<int>(keys.size());
    std::vector<std::pair<Key, int>> sorted(n);
    for (int i = 0; i < n; ++i)
        sorted[i] = {keys[i], i};
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> rank(n);
    int r = -1;
    for (int k = 0; k < n; ++k) {
        if (k == 0 || sorted[k - 1].first < sorted[k].first)
            ++r;
        rank[sorted[k].second] = r;
    }
    return rank;
}

// Ranks of a text column in GBK byte order. Lists repeat their texts a lot
// (statuses, sellers, dates), so each distinct text is converted once.
std::vector<int> gbkRanks(const QVector<ListRow>& rows, int column)
{
    const int n = static_cast<int>(rows.size());
    QHash<QByteArrayView, int> distinctOf;  // views into the rows, which stay put meanwhile
    std::vector<int> distinct(n);
    std::vector<QByteArray> keys;
    for (int i = 0; i < n; ++i) {
        const QByteArrayView text = cellBytes(rows[i], column);
        auto it = distinctOf.find(text);
        if (it == distinctOf.end()) {
            it = distinctOf.insert(text, static_cast<int>(keys.size()));
            keys.push_back(Gbk::fromUnicode(QString::fromUtf8(text)));
        }
        distinct[i] = it.value();
    }
    const std::vector<int> keyRank = denseRanks(keys, std::less<QByteArray>());
    for (int& d : distinct)
        d = keyRank[d];
    return distinct;
}

// A whole number (IsWholeNumberText) of up to 18 digits as an integer;
// false for a longer one.
bool smallWholeNumber(QByteArrayView text, qint64* value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    while (i < text.size() && text[i] == '0')
        ++i;
    if (text.size() - i > 18)
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i)
        v = v * 10 + (text[i] - '0');
    *value = negative ? -v : v;
    return true;
}

// Ranks of whole numbers of any length, compared as texts.
std::vector<int> longWholeNumberRanks(const QVector<ListRow>& rows, int column)
{
    std::vector<QString> keys(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        keys[i] = QString::fromUtf8(cellBytes(rows[i], column));
    return denseRanks(keys, [](const QString& a, const QString& b) { return CompareWholeNumbers(a, b) < 0; });
}

std::vector<int> numberRanks(const QVector<ListRow>& rows, int column)
{
    std::vector<double> keys(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QByteArrayView text = cellBytes(rows[i], column);
        if (!ParseNumberText(text, &keys[i]))
            throw ConversionError(QStringLiteral("“%1”不是有效的数值").arg(QString::fromUtf8(text)));
    }
    return denseRanksOfValues(keys);
}
}  // namespace

void SortListViewByColumn(ListViewData& view, int column)
{
    const int n = static_cast<int>(view.rows.size());
    if (n == 0)
        return;
    if (column < 0 || column >= view.captions.size())
        return;

    // One pass over the rows: whether every text is a whole number, and its
    // value while none has more than 18 digits.
    std::vector<qint64> small(n);
    bool whole = true, allSmall = true;
    for (int i = 0; i < n && whole; ++i) {
        const QByteArrayView text = cellBytes(view.rows[i], column);
        whole = IsWholeNumberText(text);
        if (whole && allSmall)
            allSmall = smallWholeNumber(text, &small[i]);
    }

    const bool ascending = !view.captions[column].contains(kUp);

    for (QString& caption : view.captions) {
        if (caption.contains(kUp) || caption.contains(kDown))
            caption.remove(0, 1);  // the arrow always stands first
    }

    // A single row is never compared, so its text is never converted.
    if (n > 1) {
        std::vector<int> rank;
        if (whole)
            rank = allSmall ? denseRanksOfValues(small) : longWholeNumberRanks(view.rows, column);
        else if (InvoiceColumnIsNumeric(column))
            rank = numberRanks(view.rows, column);
        else
            rank = gbkRanks(view.rows, column);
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
