// Column sort of the invoice list: the O(n log n) sort on 50,000 rows of a
// 16-column invoice list, by a text column and by a numeric column, and the
// all-pairs exchange it replaces on 10,000 rows for comparison.

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <cstdio>
#include <random>

#ifdef __has_include
#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>
#define FPRZ_HAVE_BENCHMARK 1
#endif
#endif

#include "common/Commonu.h"
#include "tools/reference/LiteralSort.h"

namespace {

ListViewData makeInvoiceList(int rows)
{
    static const QStringList sellers = {"上海某某贸易有限公司", "北京某某科技有限公司", "天津某某物流有限公司",
                                        "广州某某电子有限公司", "深圳某某实业有限公司", "杭州某某软件有限公司"};
    static const QStringList statuses = {"新接收", "已对票", "正认证", "认证成功", "认证失败"};
    std::mt19937 rng(20240611);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    ListViewData view;
    view.captions =
        QStringList{"选择", "序号", "订单号", "纳税人识别号", "发票代码", "发票号码", "销方税号", "开票日期",
                    "金额", "税额", "密文",   "发票状态",     "索引号",   "销方名称", "购方名称", "清单"};
    view.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const QString code = QStringLiteral("31000%1").arg(uniform(10000, 99999));
        const QString number = QStringLiteral("%1").arg(uniform(0, 99999999), 8, 10, QLatin1Char('0'));
        const double amount = uniform(100, 10000000) / 100.0;
        ListRow row;
        row.cells = QStringList{
            QString(),
            QString::number(i + 1),
            QStringLiteral("PO%1").arg(uniform(1000, 9999)),
            QStringLiteral("91310000MA1FL%1").arg(uniform(10000, 99999)),
            code,
            number,
            QStringLiteral("91440300%1").arg(uniform(1000000, 9999999)),
            QStringLiteral("2024%1%2")
                .arg(uniform(1, 12), 2, 10, QLatin1Char('0'))
                .arg(uniform(1, 28), 2, 10, QLatin1Char('0')),
            QString::number(amount, 'f', 2),
            QString::number(amount * 0.13, 'f', 2),
            QStringLiteral("0%1").arg(uniform(100000, 999999)).repeated(4),
            statuses[uniform(0, statuses.size() - 1)],
            code + number,
            sellers[uniform(0, sellers.size() - 1)],
            QStringLiteral("某某集团股份有限公司"),
            uniform(0, 1) ? QStringLiteral("是") : QStringLiteral("否"),
        };
        row.imageIndex = 0;
        view.rows.append(row);
    }
    return view;
}

constexpr int kSellerColumn = colSaleName;  // text, six values: many ties
constexpr int kAmountColumn = colAmount;    // numeric

}  // namespace

#ifdef FPRZ_HAVE_BENCHMARK

static void BM_Sort50kBySeller(benchmark::State& state)
{
    const ListViewData source = makeInvoiceList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ListViewData view = source;
        state.ResumeTiming();
        SortListViewByColumn(view, kSellerColumn);
        benchmark::DoNotOptimize(view.rows.data());
    }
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
    QLocale::setDefault(QLocale::c());
    // Both sorts must agree before their times mean anything.
    {
        ListViewData fast = makeInvoiceList(3000), slow = fast;
        SortListViewByColumn(fast, kSellerColumn);
        literal::sortListView(slow, kSellerColumn);
        for (int i = 0; i < fast.rows.size(); ++i) {
            if (fast.rows[i].cells != slow.rows[i].cells) {
                std::fprintf(stderr, "the sorts disagree at row %d\n", i);
                return 1;
            }
        }
    }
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
    time("sort by seller", 50000, kSellerColumn, true);
    time("sort by amount", 50000, kAmountColumn, true);
    time("all-pairs exchange by seller", 10000, kSellerColumn, false);
    time("all-pairs exchange by amount", 10000, kAmountColumn, false);
    return 0;
}

#endif
