// The sort of a column click on 10k and 200k invoice rows, for each kind of
// column: text with many ties (seller name), amounts, dates (whole numbers
// yyyyMMdd) and a two-value flag. The floor is a std::stable_sort of the
// same rows over keys read with std::from_chars (the texts themselves for
// text columns). Before any time is taken, the exact order of each column
// and direction is checked equal to the literal exchange on 10k rows.
//
// Usage: bench_sort_click [rounds] [rows...]   (default 9 rounds; 10000 200000)

#include <QCoreApplication>
#include <QLocale>

#include <charconv>
#include <cstdio>

#include "PairedRounds.h"
#include "RandomInvoiceList.h"
#include "common/Commonu.h"
#include "tools/reference/LiteralSort.h"

namespace {

ListViewData MakeInvoiceList(int rows)
{
    return RandomInvoiceList(rows, {InvoiceStatusText(isNew)});
}

struct Kind {
    const char* name;
    int column;
};
const Kind kKinds[] = {
    {"text with many ties (seller)", colSaleName},
    {"amounts", colAmount},
    {"dates (yyyyMMdd)", colDate},
    {"two-value flag", colItemsFlag},
};

// The floor: keys read once, a stable sort of row indices, the rows moved.
void FloorSort(ListViewData& view, int column, bool ascending)
{
    const int n = int(view.rows.size());
    std::vector<int> index(n);
    for (int i = 0; i < n; ++i)
        index[i] = i;
    auto order = [&](auto& keys) {
        if (ascending)
            std::stable_sort(index.begin(), index.end(), [&](int a, int b) { return keys[a] < keys[b]; });
        else
            std::stable_sort(index.begin(), index.end(), [&](int a, int b) { return keys[b] < keys[a]; });
    };
    if (column == colAmount || column == colDate) {
        std::vector<double> keys(n);
        char buffer[64];
        for (int i = 0; i < n; ++i) {
            const QString& text = view.rows[i].cells[column];
            const int len = int(std::min<qsizetype>(text.size(), sizeof buffer));
            for (int k = 0; k < len; ++k)
                buffer[k] = char(text[k].unicode());
            std::from_chars(buffer, buffer + len, keys[i]);
        }
        order(keys);
    } else {
        std::vector<QString> keys(n);
        for (int i = 0; i < n; ++i)
            keys[i] = view.rows[i].cells[column];
        order(keys);
    }
    QVector<ListRow> sorted;
    sorted.reserve(n);
    for (int i : index)
        sorted.append(std::move(view.rows[i]));
    view.rows = std::move(sorted);
    for (ListRow& row : view.rows)
        row.checked = true;
}

bool SameRows(const ListViewData& a, const ListViewData& b)
{
    if (a.rows.size() != b.rows.size() || a.captions != b.captions)
        return false;
    for (int i = 0; i < a.rows.size(); ++i)
        if (a.rows[i].cells != b.rows[i].cells || a.rows[i].checked != b.rows[i].checked)
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 9;
    QList<int> sizes;
    for (int i = 2; i < args.size(); ++i)
        sizes << std::max(2, args[i].toInt());
    if (sizes.isEmpty())
        sizes = {10000, 200000};

    // The exact order first: both directions of every kind against the
    // literal exchange (quadratic, so on 10k rows).
    {
        const ListViewData source = MakeInvoiceList(10000);
        for (const Kind& kind : kKinds) {
            ListViewData fast = source, slow = source;
            for (int click = 0; click < 2; ++click) {
                SortListViewByColumn(fast, kind.column);
                literal::sortListView(slow, kind.column);
                if (!SameRows(fast, slow)) {
                    std::fprintf(stderr, "%s: the sort differs from the literal exchange (click %d)\n", kind.name,
                                 click + 1);
                    return 1;
                }
            }
        }
        std::printf("exact order equal to the literal exchange on 10000 rows, every kind, both directions\n");
    }

    for (int n : sizes) {
        const ListViewData source = MakeInvoiceList(n);
        std::printf("\n%d rows%38s %12s %12s\n", n, "", "median", "floor");
        for (const Kind& kind : kKinds) {
            for (const bool ascending : {true, false}) {
                ListViewData view;
                auto prepare = [&] {
                    view = source;
                    view.rows.detach();  // the copy itself is not the sort's work
                    if (!ascending)
                        view.captions[kind.column].prepend(QChar(0x2191));
                };
                const RoundFigures r = PairedRounds(
                    rounds, prepare, [&] { SortListViewByColumn(view, kind.column); }, prepare,
                    [&] { FloorSort(view, kind.column, ascending); });
                const QString what = QStringLiteral("%1 %2").arg(kind.name, ascending ? "up" : "down");
                PrintRounds(qPrintable(what), r, 1.5);
            }
        }
    }
    return 0;
}
