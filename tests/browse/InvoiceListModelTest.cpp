// The model's running totals of the checked rows against a full recount.

#include <gtest/gtest.h>

#include <random>

#include "browse/InvoiceListModel.h"
#include "platform/AppError.h"

namespace {

// Recounts the checked rows of the model's list and compares count, amount cents and tax cents
// with the totals the model keeps up as it changes; what names the step in a failure.
void ExpectTotalsOfCheckedRows(const InvoiceListModel& model, const std::string& what)
{
    const SelectionTotals expected = ComputeSelectionTotals(model.list());
    const SelectionTotals& kept = model.selectionTotals();
    EXPECT_EQ(expected.count, kept.count) << what;
    EXPECT_EQ(expected.amountCents, kept.amountCents) << what;
    EXPECT_EQ(expected.taxCents, kept.taxCents) << what;
}

}  // namespace

TEST(InvoiceListModel, RunningTotalsFollowEveryChange)
{
    // Valid amounts mixed with texts that are no amount, so the running totals must skip the same
    // texts a full recount skips.
    const QStringList amounts = {"100", "23.456", "", "x", "1e2", "-5.5", "0.01"};
    // A fixed seed replays the same 60 rows and 300 steps on every run.
    std::mt19937 rng(8);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QVector<ListRow> rows;
    for (int i = 0; i < 60; ++i) {
        ListRow r;
        r.cells = QStringList(InvoiceListColumnCount, QString());
        r.cells[colSerial] = QString::number(i + 1);
        r.cells[colAmount] = amounts[uniform(0, amounts.size() - 1)];
        r.cells[colTax] = amounts[uniform(0, amounts.size() - 1)];
        r.checked = uniform(0, 1) == 1;
        rows.append(r);
    }
    InvoiceListModel model;
    model.setRows(std::move(rows));
    ExpectTotalsOfCheckedRows(model, "filled");

    for (int step = 0; step < 300; ++step) {
        const int row = uniform(0, model.rowCount() - 1);
        const std::string what = "step " + std::to_string(step);
        switch (uniform(0, 9)) {
        case 0:
            model.setAllChecked(uniform(0, 1) == 1);
            break;
        case 1:
            // Sorting by tax may throw on a tax text that is no number; the totals must still
            // match afterwards.
            try {
                model.sortByColumn(uniform(0, 1) ? colSerial : colTax);
            } catch (const ConversionError&) {
                // a tax text that is no number: rows and ticks stay as they were
            }
            break;
        case 2:
            model.setCell(row, colAmount, amounts[uniform(0, amounts.size() - 1)]);
            break;
        case 3:
            model.changeColumn(colTax, [&](ListViewData& list) { list.rows[row].cells[colTax] = "7.77"; });
            break;
        // Six of the ten draws land here, so ticks are the most frequent change.
        default:  // the user's tick, the same box often twice in a row
            model.setData(model.index(row, colSelect), uniform(0, 1) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
            break;
        }
        ExpectTotalsOfCheckedRows(model, what);
        // Stops at the first divergence so one wrong total does not repeat across the remaining
        // steps.
        if (HasFailure())
            return;
    }
    model.clearRows();
    // Clearing the rows must drop the count of checked rows to zero.
    EXPECT_EQ(0, model.selectionTotals().count);
}
