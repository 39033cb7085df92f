// Column sort of the invoice list: the O(n log n) sort on 50,000 rows of a
// 16-column invoice list, by a text column and by a numeric column, and the
// all-pairs exchange it replaces on 10,000 rows for comparison.

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <cstdio>

#ifdef __has_include
#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>
// The macro is defined only when the Google Benchmark header is found; it selects between the
// registered benchmarks below and the single timed run in the #else branch.
#define FPRZ_HAVE_BENCHMARK 1
#endif
#endif

#include "RandomInvoiceList.h"
#include "common/Commonu.h"
#include "tools/reference/LiteralSort.h"

namespace {

ListViewData makeInvoiceList(int rows)
{
    // Five status texts are passed to the random list generator, so the status column holds
    // several distinct values.
    ListViewData view = RandomInvoiceList(rows, {InvoiceStatusText(isNew), InvoiceStatusText(isMatched),
                                                 InvoiceStatusText(isCertifying), InvoiceStatusText(isCertified),
                                                 InvoiceStatusText(isFailed)});
    // Every row gets the same image index, whatever the generator set, so rows differ only in
    // their cells.
    for (ListRow& row : view.rows)
        row.imageIndex = 0;
    return view;
}

constexpr int kSellerColumn = colSaleName;  // text, six values: many ties
constexpr int kAmountColumn = colAmount;    // numeric

}  // namespace

#ifdef FPRZ_HAVE_BENCHMARK

static void BM_Sort50kBySeller(benchmark::State& state)
{
    // The list is built once, outside the loop; each iteration copies it with timing paused, so
    // every sort starts from the same unsorted rows and the copy is not counted.
    const ListViewData source = makeInvoiceList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ListViewData view = source;
        state.ResumeTiming();
        SortListViewByColumn(view, kSellerColumn);
        // Keeps the sorted rows observable, so the sort cannot be dropped as unused work.
        benchmark::DoNotOptimize(view.rows.data());
    }
    // Items are iterations times rows: for example, 3 iterations of 50,000 rows report 150,000
    // items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sort50kBySeller)->Arg(50000)->Unit(benchmark::kMillisecond);

static void BM_Sort50kByAmount(benchmark::State& state)
{
    const ListViewData source = makeInvoiceList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ListViewData view = source;
        state.ResumeTiming();
        SortListViewByColumn(view, kAmountColumn);
        benchmark::DoNotOptimize(view.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sort50kByAmount)->Arg(50000)->Unit(benchmark::kMillisecond);

static void BM_AllPairsExchangeBySeller(benchmark::State& state)
{
    const ListViewData source = makeInvoiceList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ListViewData view = source;
        state.ResumeTiming();
        literal::sortListView(view, kSellerColumn);
        benchmark::DoNotOptimize(view.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// One fixed iteration on 10,000 rows, because the all-pairs exchange grows with the square of the
// row count.
BENCHMARK(BM_AllPairsExchangeBySeller)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_AllPairsExchangeByAmount(benchmark::State& state)
{
    const ListViewData source = makeInvoiceList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ListViewData view = source;
        state.ResumeTiming();
        literal::sortListView(view, kAmountColumn);
        benchmark::DoNotOptimize(view.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AllPairsExchangeByAmount)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The C locale becomes the default, so both sorts see the same default locale on every
    // machine.
    QLocale::setDefault(QLocale::c());
    // Both sorts must agree before their times mean anything.
    {
        // The slow copy is taken before either sort runs, so both sorts start from identical rows;
        // 3,000 rows keeps the all-pairs check short.
        ListViewData fast = makeInvoiceList(3000), slow = fast;
        SortListViewByColumn(fast, kSellerColumn);
        literal::sortListView(slow, kSellerColumn);
        for (int i = 0; i < fast.rows.size(); ++i) {
            // Only the cells are compared; the first differing row is reported, and the non-zero
            // exit skips every benchmark.
            if (fast.rows[i].cells != slow.rows[i].cells) {
                std::fprintf(stderr, "the sorts disagree at row %d\n", i);
                return 1;
            }
        }
    }
    // Runs after the check and takes the benchmark flags from argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#else

#include <chrono>

// Without Google Benchmark: one timed run of each.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    // Each call builds a fresh list before the clock starts, so only the sort is timed; fast
    // chooses the O(n log n) sort over the exchange.
    auto time = [](const char* name, int rows, int column, bool fast) {
        ListViewData view = makeInvoiceList(rows);
        const auto start = std::chrono::steady_clock::now();
        if (fast)
            SortListViewByColumn(view, column);
        else
            literal::sortListView(view, column);
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
        std::printf("%-32s %6d rows %10.1f ms\n", name, rows, ms.count());
    };
    // The row counts match the benchmark variant: 50,000 for the fast sort and 10,000 for the
    // exchange.
    time("sort by seller", 50000, kSellerColumn, true);
    time("sort by amount", 50000, kAmountColumn, true);
    time("all-pairs exchange by seller", 10000, kSellerColumn, false);
    time("all-pairs exchange by amount", 10000, kAmountColumn, false);
    return 0;
}

#endif
