// The amount texts of the invoice list: the selection totals read them in
// whole cents (a text that is not a number, or beyond any amount, counts as
// 0), the column sort reads them for the numeric columns. Checks: a number
// written as text is read as that number rounded to the cent; the totals
// take a text for a number exactly when the sort does (amounts beyond 10^14
// aside), and for the same number; the totals of a list are the sums of its
// rows; FormatCents and FormatTotal show the value with two decimals and
// grouped thousands.

#include "FuzzSupport.h"
#include "browse/InvoiceListLogic.h"
#include "common/NumberText.h"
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

// The cents the totals take for one checked row with this amount.
qint64 totalOf(const QString& text)
{
    return ComputeSelectionTotals(listOf({text}, {QString()}, {true})).amountCents;
}

// cents is value rounded to the cent: within half a cent, give or take the
// double's own rounding.
bool isNearestCent(qint64 cents, double value)
{
    const double hundredfold = value * 100.0;
    return std::abs(double(cents) - hundredfold) <= 0.5 + 1e-15 * std::abs(hundredfold);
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

// Commas stand between groups of three digits left of the point.
void checkGroups(const QString& shown, const QString& what)
{
    const qsizetype point = shown.indexOf(u'.');
    int run = 0;
    for (qsizetype i = point - 1; i >= 0 && shown[i] != u'-'; --i) {
        if (shown[i] == u',') {
            FUZZ_CHECK(run == 3, what);
            run = 0;
        } else {
            ++run;
        }
    }
    FUZZ_CHECK(run >= 1 && run <= 3, what);
}

void checkFormat(double value)
{
    const QString shown = FormatTotal(value);
    QString plain = QString::number(std::abs(value), 'f', 2);
    if (value < 0 && plain != QLatin1String("0.00"))
        plain.prepend(u'-');
    QString ungrouped = shown;
    ungrouped.remove(u',');
    const QString what = QStringLiteral("FormatTotal(%1) = %2").arg(value, 0, 'g', 17).arg(shown);
    FUZZ_CHECK(ungrouped == plain, what);
    checkGroups(shown, what);
}

void checkFormat(qint64 cents)
{
    const QString shown = FormatCents(cents);
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    const QString plain = QStringLiteral("%1%2.%3")
                              .arg(cents < 0 ? QStringLiteral("-") : QString())
                              .arg(magnitude / 100)
                              .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    QString ungrouped = shown;
    ungrouped.remove(u',');
    const QString what = QStringLiteral("FormatCents(%1) = %2").arg(cents).arg(shown);
    FUZZ_CHECK(ungrouped == plain, what);
    checkGroups(shown, what);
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
        if (std::isfinite(expected) && std::abs(expected) < 1e13) {
            const qint64 got = totalOf(text);
            FUZZ_CHECK(isNearestCent(got, expected), QStringLiteral("total of %1 = %2 cents, want %3")
                                                         .arg(fuzz::escaped(text))
                                                         .arg(got)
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
    qint64 amount = 0, tax = 0;
    int count = 0;
    for (int i = 0; i < rows; ++i) {
        if (checked[i]) {
            amount += totalOf(amounts[i]);
            tax += totalOf(taxes[i]);
            ++count;
        }
        double value = 0;
        const bool number = ParseNumberText(amounts[i], &value);
        const qint64 cents = totalOf(amounts[i]);
        const QString what = QStringLiteral("the sort and the totals read %1 differently (totals: %2 cents)")
                                 .arg(fuzz::escaped(amounts[i]))
                                 .arg(cents);
        if (number && std::abs(value) < 1e13)
            FUZZ_CHECK(isNearestCent(cents, value), what);
        else if (!number)
            FUZZ_CHECK(cents == 0, what);
        bool accepted = false;
        // Whole numbers beyond a double's exact range are compared as
        // written, so the text itself stands for its number there.
        const bool exactWhole = IsWholeNumberText(amounts[i]) && std::abs(value) >= 9007199254740992.0;
        const QString same = !number      ? QStringLiteral("0")
                             : exactWhole ? amounts[i].trimmed()
                                          : QString::number(value, 'g', 17);
        FUZZ_CHECK(sortReadsEqual(amounts[i], same, &accepted) && accepted == number, what);
    }
    FUZZ_CHECK(totals.count == count && totals.amountCents == amount && totals.taxCents == tax,
               QStringLiteral("totals %1 / %2 / %3, rows add up to %4 / %5 / %6")
                   .arg(totals.count)
                   .arg(totals.amountCents)
                   .arg(totals.taxCents)
                   .arg(count)
                   .arg(amount)
                   .arg(tax));
    checkFormat(totals.amountCents);
    return 0;
}
