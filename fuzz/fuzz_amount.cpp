// The amount texts of the invoice list: the selection totals read them
// (a text that is not a number counts as 0), the column sort reads them
// for the numeric columns. Checks: a total is always a finite number; a
// number written as text is read as that number; where the sort takes a
// text for a number the totals take it for the same number; FormatTotal
// shows the value rounded to cents with grouped thousands.

#include "FuzzSupport.h"
#include "browse/InvoiceListLogic.h"
#include "platform/AppError.h"

#include <cmath>
#include <cstdlib>

namespace {

ListViewData listOf(const QStringList& amounts, const QStringList& taxes, const QList<bool>& checked)
{
    ListViewData list;
    list.captions = InvoiceListCaptions();
    for (qsizetype i = 0; i < amounts.size(); ++i) {
        ListRow row;
        row.cells = QStringList(InvoiceListColumnCount, QString());
        row.cells[colAmount] = amounts[i];
        row.cells[colTax] = taxes[i];
        row.checked = checked[i];
        list.rows.append(row);
    }
    return list;
}

double totalOf(const QString& text)
{
    return ComputeSelectionTotals(listOf({text}, {QString()}, {true})).amount;
}

// True when the sort of column 8 leaves rows [a, b] as they are both ways
// round, i.e. it reads the two texts as the same number.
bool sortReadsEqual(const QString& a, const QString& b, bool* accepted)
{
    for (const bool descending : {false, true}) {
        ListViewData list = listOf({a, b}, {QString(), QString()}, {false, false});
        if (descending)
            list.captions[colAmount].prepend(QChar(0x2191));
        try {
            SortListViewByColumn(list, colAmount);
        } catch (const ConversionError&) {
            *accepted = false;
            return true;
        }
        if (list.rows[0].cells[colAmount] != a)
            return false;
    }
    *accepted = true;
    return true;
}

void checkFormat(double value)
{
    const QString shown = FormatTotal(value);
    QString plain = QString::number(std::abs(value), 'f', 2);
    if (value < 0 && plain != QLatin1String("0.00"))
        plain.prepend(u'-');
    QString ungrouped = shown;
    ungrouped.remove(u',');
    FUZZ_CHECK(ungrouped == plain, QStringLiteral("FormatTotal(%1) = %2").arg(value, 0, 'g', 17).arg(shown));
    // Commas stand between groups of three digits left of the point.
    const qsizetype point = shown.indexOf(u'.');
    int run = 0;
    for (qsizetype i = point - 1; i >= 0 && shown[i] != u'-'; --i) {
        if (shown[i] == u',') {
            FUZZ_CHECK(run == 3, QStringLiteral("FormatTotal(%1) = %2").arg(value, 0, 'g', 17).arg(shown));
            run = 0;
        } else {
            ++run;
        }
    }
    FUZZ_CHECK(run >= 1 && run <= 3, QStringLiteral("FormatTotal(%1) = %2").arg(value, 0, 'g', 17).arg(shown));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        // A number as the database or a user writes it.
        const double value = input.ConsumeFloatingPoint<double>();
        if (!std::isfinite(value))
            return 0;
        static const char formats[] = {'f', 'g', 'e'};
        const char format = formats[input.ConsumeIntegralInRange(0, 2)];
        const int precision = input.ConsumeIntegralInRange(0, 17);
        const QString number = QString::number(value, format, precision);
        const QString text = QString(input.ConsumeIntegralInRange(0, 2), u' ') + number
                             + QString(input.ConsumeIntegralInRange(0, 2), u' ');
        const double expected = std::strtod(number.toLatin1().constData(), nullptr);
        if (std::isfinite(expected)) {
            const double got = totalOf(text);
            FUZZ_CHECK(got == expected, QStringLiteral("total of %1 = %2, want %3")
                                            .arg(fuzz::escaped(text))
                                            .arg(got, 0, 'g', 17)
                                            .arg(expected, 0, 'g', 17));
            checkFormat(got);
        }
        checkFormat(value);
        return 0;
    }

    // Any texts: the totals stay finite and add up per row.
    const int rows = input.ConsumeIntegralInRange(1, 4);
    QStringList amounts, taxes;
    QList<bool> checked;
    for (int i = 0; i < rows; ++i) {
        amounts << fuzz::utf8Text(input, 40);
        taxes << fuzz::utf8Text(input, 40);
        checked << input.ConsumeBool();
    }
    const SelectionTotals totals = ComputeSelectionTotals(listOf(amounts, taxes, checked));
    double amount = 0, tax = 0;
    int count = 0;
    for (int i = 0; i < rows; ++i) {
        const double a = totalOf(amounts[i]);
        const double t = totalOf(taxes[i]);
        FUZZ_CHECK(std::isfinite(a) && std::isfinite(t), QStringLiteral("totals read %1 as %2 and %3 as %4")
                                                             .arg(fuzz::escaped(amounts[i]))
                                                             .arg(a)
                                                             .arg(fuzz::escaped(taxes[i]))
                                                             .arg(t));
        if (checked[i]) {
            amount += a;
            tax += t;
            ++count;
        }
        bool accepted = false;
        FUZZ_CHECK(sortReadsEqual(amounts[i], QString::number(a, 'g', 17), &accepted),
                   QStringLiteral("the sort and the totals read %1 differently (totals: %2)")
                       .arg(fuzz::escaped(amounts[i]))
                       .arg(a, 0, 'g', 17));
    }
    FUZZ_CHECK(totals.count == count && totals.amount == amount && totals.tax == tax,
               QStringLiteral("totals %1 / %2 / %3, rows add up to %4 / %5 / %6")
                   .arg(totals.count)
                   .arg(totals.amount)
                   .arg(totals.tax)
                   .arg(count)
                   .arg(amount)
                   .arg(tax));
    if (std::isfinite(totals.amount))
        checkFormat(totals.amount);
    return 0;
}
