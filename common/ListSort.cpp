#include "common/ListSort.h"

#include <QHash>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/ExchangeOrder.h"
#include "common/InvoiceColumns.h"
#include "common/NumberText.h"
#include "platform/text/Gbk.h"

namespace {

// UTF-8 of text at out, which has room for 3 bytes a UTF-16 unit; returns
// the end. A lone surrogate becomes U+FFFD.
char* PutUtf8(char* out, const QString& text)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < n; ++k) {
        char32_t u = p[k];
        if (u < 0x80) {
            *out++ = static_cast<char>(u);
            continue;
        }
        if (u < 0x800) {
            *out++ = static_cast<char>(0xC0 | (u >> 6));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
            continue;
        }
        if (QChar::isHighSurrogate(u) && k + 1 < n && QChar::isLowSurrogate(p[k + 1])) {
            u = QChar::surrogateToUcs4(char16_t(u), p[++k]);
            *out++ = static_cast<char>(0xF0 | (u >> 18));
            *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
            continue;
        }
        if (QChar::isSurrogate(u))
            u = QChar::ReplacementCharacter;
        *out++ = static_cast<char>(0xE0 | (u >> 12));
        *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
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
    // Written once into scratch room, then copied into a block of the exact
    // size: one allocation a row, one pass over the texts.
    qsizetype units = 0;
    for (qsizetype i = 0; i < count; ++i)
        units += texts[i].size();
    const bool wide = units * 3 > 0xFFFF;
    const qsizetype word = wide ? 4 : 2;
    const qsizetype header = 2 + count * word;
    thread_local QByteArray scratch;
    scratch.resize(header + units * 3);
    char* const block = scratch.data();
    Put<quint16>(block, quint16(count | (wide ? kWide : 0)));
    char* out = block + header;
    for (qsizetype i = 0; i < count; ++i) {
        out = PutUtf8(out, texts[i]);
        const qsizetype endOfText = out - (block + header);
        if (wide)
            Put<quint32>(block + 2 + i * word, quint32(endOfText));
        else
            Put<quint16>(block + 2 + i * word, quint16(endOfText));
    }
    m_block = QByteArray(block, out - block);
}

RowCells::RowCells(const QByteArrayView* texts, qsizetype count)
{
    count = std::min<qsizetype>(count, kWide - 1);
    if (count == 0)
        return;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < count; ++i)
        bytes += texts[i].size();
    // Laid out as the same texts given as QStrings are (rows compare by
    // their blocks): wide offsets by the texts' UTF-16 length, which is at
    // most their UTF-8 length, so only a long row needs it counted.
    bool wide = false;
    if (bytes * 3 > 0xFFFF) {
        qsizetype units = 0;
        for (qsizetype i = 0; i < count; ++i)
            for (const char c : texts[i]) {
                const auto b = static_cast<unsigned char>(c);
                units += (b & 0xC0) != 0x80;  // a character's first byte
                units += b >= 0xF0;           // beyond the BMP: a surrogate pair
            }
        wide = units * 3 > 0xFFFF;
    }
    const qsizetype word = wide ? 4 : 2;
    const qsizetype header = 2 + count * word;
    // The exact size is known: one allocation, no scratch room.
    m_block = QByteArray(header + bytes, Qt::Uninitialized);
    char* const block = m_block.data();
    Put<quint16>(block, quint16(count | (wide ? kWide : 0)));
    char* out = block + header;
    for (qsizetype i = 0; i < count; ++i) {
        if (!texts[i].isEmpty())
            std::memcpy(out, texts[i].data(), size_t(texts[i].size()));
        out += texts[i].size();
        const qsizetype endOfText = out - (block + header);
        if (wide)
            Put<quint32>(block + 2 + i * word, quint32(endOfText));
        else
            Put<quint16>(block + 2 + i * word, quint16(endOfText));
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
const QChar kUp(0x2191);    // ↑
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

// Dense ranks of keys in unsigned order, formed in the pass that sorts
// them: a radix sort of (key, row) pairs, 11 bits a digit, skipping the
// digits every key shares (a year of dates differs in its low bits only),
// then one sweep that counts the distinct keys. A comparison sort of the
// pairs would take several times as long on a column of 200k rows.
std::vector<int> denseRanksOfKeys(const std::vector<quint64>& keys)
{
    const int n = static_cast<int>(keys.size());
    struct Item {
        quint64 key;
        int row;
    };
    std::vector<Item> items(n), other(n);
    quint64 all = ~quint64(0), any = 0;
    for (int i = 0; i < n; ++i) {
        items[i] = {keys[i], i};
        all &= keys[i];
        any |= keys[i];
    }
    const quint64 varying = any ^ all;  // bits that are not the same in every key
    constexpr int kBits = 11;
    constexpr quint64 kMask = (quint64(1) << kBits) - 1;
    std::vector<int> count(size_t(1) << kBits);
    for (int shift = 0; shift < 64; shift += kBits) {
        if (((varying >> shift) & kMask) == 0)
            continue;
        std::fill(count.begin(), count.end(), 0);
        for (const Item& item : items)
            ++count[(item.key >> shift) & kMask];
        int sum = 0;
        for (int& c : count) {
            const int here = c;
            c = sum;
            sum += here;
        }
        for (const Item& item : items)  // stable: rows of equal keys stay in order
            other[count[(item.key >> shift) & kMask]++] = item;
        items.swap(other);
    }
    std::vector<int> rank(n);
    int r = -1;
    for (int k = 0; k < n; ++k) {
        if (k == 0 || items[k - 1].key != items[k].key)
            ++r;
        rank[items[k].row] = r;
    }
    return rank;
}

// Keys whose unsigned order is the order of the numbers.
quint64 orderedKey(qint64 value)
{
    return quint64(value) ^ (quint64(1) << 63);
}

quint64 orderedKey(double value)
{
    if (value == 0)
        value = 0;  // minus zero equals zero
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
}

// Whether two texts are the same, compared in place: the texts of a list
// column with few values are short, and a call of memcmp per cell and value
// cost more than the bytes.
bool sameShortText(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Ranks of a text column in GBK byte order. Lists repeat their texts a lot
// (statuses, sellers, dates, the items flag), so each distinct text is
// converted once. While there are only a few, a cell is compared with
// them directly (a handful of short compares cost less than hashing every
// cell); past that a hash finds them.
std::vector<int> gbkRanks(const QVector<ListRow>& rows, int column)
{
    const int n = static_cast<int>(rows.size());
    constexpr size_t kFew = 8;
    std::vector<QByteArrayView> few;        // views into the rows, which stay put meanwhile
    QHash<QByteArrayView, int> distinctOf;  // once there are more
    std::vector<int> distinct(n);
    std::vector<QByteArray> keys;
    auto add = [&](QByteArrayView text) {
        keys.push_back(Gbk::fromUnicode(QString::fromUtf8(text)));
        return static_cast<int>(keys.size()) - 1;
    };
    for (int i = 0; i < n; ++i) {
        const QByteArrayView text = cellBytes(rows[i], column);
        if (distinctOf.isEmpty()) {
            int found = -1;
            for (size_t k = 0; k < few.size(); ++k) {
                if (sameShortText(few[k], text)) {
                    found = static_cast<int>(k);
                    break;
                }
            }
            if (found < 0 && few.size() < kFew) {
                few.push_back(text);
                found = add(text);
            }
            if (found >= 0) {
                distinct[i] = found;
                continue;
            }
            for (size_t k = 0; k < few.size(); ++k)
                distinctOf.insert(few[k], static_cast<int>(k));
        }
        auto it = distinctOf.find(text);
        if (it == distinctOf.end())
            it = distinctOf.insert(text, add(text));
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
    std::vector<quint64> keys(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        keys[i] = orderedKey(NumberFromText(cellBytes(rows[i], column)));
    return denseRanksOfKeys(keys);
}
// Puts the row at order[k] at place k, along the permutation's cycles: a
// second array of 200k rows would cost more in fresh pages than the moves
// themselves. order is used up (each place done points at itself).
void permuteRows(QVector<ListRow>& rows, std::vector<int>& order)
{
    ListRow* const data = rows.data();
    const int n = static_cast<int>(order.size());
    for (int start = 0; start < n; ++start) {
        if (order[start] == start)
            continue;
        ListRow carried = std::move(data[start]);
        int at = start;
        for (;;) {
            const int from = order[at];
            order[at] = at;
            if (from == start) {
                data[at] = std::move(carried);
                break;
            }
            data[at] = std::move(data[from]);
            at = from;
        }
    }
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
    std::vector<quint64> small(n);
    bool whole = true, allSmall = true;
    for (int i = 0; i < n && whole; ++i) {
        const QByteArrayView text = cellBytes(view.rows[i], column);
        whole = IsWholeNumberText(text);
        qint64 value = 0;
        if (whole && allSmall)
            allSmall = smallWholeNumber(text, &value);
        small[i] = orderedKey(value);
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
            rank = allSmall ? denseRanksOfKeys(small) : longWholeNumberRanks(view.rows, column);
        else if (InvoiceColumnIsNumeric(column))
            rank = numberRanks(view.rows, column);
        else
            rank = gbkRanks(view.rows, column);
        if (!ascending) {
            const int top = *std::max_element(rank.begin(), rank.end());
            for (int& r : rank)
                r = top - r;
        }
        std::vector<int> order = ExchangeSortOrder(rank);
        permuteRows(view.rows, order);
    }

    view.captions[column].prepend(ascending ? kUp : kDown);
    for (ListRow& row : view.rows)
        row.checked = true;
}
