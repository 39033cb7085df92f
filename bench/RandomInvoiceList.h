/*
 * Fills each row's cells column by column from a single Mersenne Twister draw sequence, and the
 * code and number drawn for a row also form its index id.
 */
#pragma once

// A random invoice list as the list windows hold it, for the sort
// benchmarks: six sellers (many ties), amounts in whole cents, dates of one
// year, statuses drawn from the given texts. The same seed gives the same list.

#include <QString>
#include <QStringList>

#include <random>

#include "common/Commonu.h"

inline ListViewData RandomInvoiceList(int rows, const QStringList& statuses, unsigned seed = 20240611)
{
    static const QStringList sellers = {"上海某某贸易有限公司", "北京某某科技有限公司", "天津某某物流有限公司",
                                        "广州某某电子有限公司", "深圳某某实业有限公司", "杭州某某软件有限公司"};
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    ListViewData view;
    view.captions = InvoiceListCaptions();
    view.rows.reserve(rows);
    // Each row takes its draws in a fixed order, so adding or moving a draw changes every later
    // value for a seed.
    for (int i = 0; i < rows; ++i) {
        const QString code = QStringLiteral("31000%1").arg(uniform(10000, 99999));
        // Padded to eight digits: 4217 gives "00004217".
        const QString number = QStringLiteral("%1").arg(uniform(0, 99999999), 8, 10, QLatin1Char('0'));
        const int cents = uniform(100, 10000000);
        QStringList cells(InvoiceListColumnCount);
        cells[colSerial] = QString::number(i + 1);
        cells[colOrderId] = QStringLiteral("PO%1").arg(uniform(1000, 9999));
        cells[colCustTaxId] = QStringLiteral("91310000MA1FL%1").arg(uniform(10000, 99999));
        cells[colInvCode] = code;
        cells[colInvNumber] = number;
        cells[colSaleTaxId] = QStringLiteral("91440300%1").arg(uniform(1000000, 9999999));
        // Days stop at 28 so that each month gives a real date: month 3 and day 7 give "20240307".
        cells[colDate] = QStringLiteral("2024%1%2")
                             .arg(uniform(1, 12), 2, 10, QLatin1Char('0'))
                             .arg(uniform(1, 28), 2, 10, QLatin1Char('0'));
        cells[colAmount] = QString::number(cents / 100.0, 'f', 2);
        // Amount and tax come from the same cents: 123456 gives "1234.56", and 13 percent of it
        // gives "160.49".
        cells[colTax] = QString::number(cents * 0.13 / 100.0, 'f', 2);
        // Four copies of "0" followed by six digits make 28 characters.
        cells[colCipher] = QStringLiteral("0%1").arg(uniform(100000, 999999)).repeated(4);
        // statuses must not be empty, or the range would be 0 to -1.
        cells[colStatus] = statuses[uniform(0, int(statuses.size()) - 1)];
        cells[colIndexId] = code + number;
        cells[colSaleName] = sellers[uniform(0, int(sellers.size()) - 1)];
        cells[colCustName] = QStringLiteral("某某集团股份有限公司");
        cells[colItemsFlag] = uniform(0, 1) ? QStringLiteral("是") : QStringLiteral("否");
        ListRow row;
        row.cells = cells;
        view.rows.append(std::move(row));
    }
    return view;
}
