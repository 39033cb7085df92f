/*
 * Declares each list column once, indexed by InvoiceListColumn, with the search window's
 * received-date column held apart. Widths, field lists and the numeric flag are all read through
 * InvoiceColumn. The captions cover only the list's own columns, not colReceived.
 */
#include "common/InvoiceColumns.h"

#include <array>

namespace {

// The three 1-pixel columns carry values the windows read but the user
// does not need to see.
const std::array<InvoiceColumnDef, InvoiceListColumnCount> kColumns = {{
    /* colSelect    */ {u"选择", 40, "", false},
    /* colSerial    */ {u"序号", 50, "", true},
    /* colOrderId   */ {u"订单号", 70, "FCustOrderId", false},
    /* colCustTaxId */ {u"纳税人识别号", 120, "FCustTaxID", false},
    /* colInvCode   */ {u"发票代码", 80, "FInvCode", false},
    /* colInvNumber */ {u"发票号码", 80, "FInvNumber", false},
    /* colSaleTaxId */ {u"销方税号", 120, "FSaleTaxID", false},
    /* colDate      */ {u"开票日期", 100, "FDate", false},
    /* colAmount    */ {u"金额", 100, "FNoTaxSum", true},
    /* colTax       */ {u"税额", 100, "FTax", true},
    /* colCipher    */ {u"密文", 100, "FMM1,FMM2,FMM3,FMM4", false},
    /* colStatus    */ {u"发票状态", 100, "FStatus", false},
    /* colIndexId   */ {u"索引号", 0, "FIndexId", false},
    /* colSaleName  */ {u"销方名称", 1, "FSaleName", false},
    /* colCustName  */ {u"购方名称", 1, "FCustName", false},
    /* colItemsFlag */ {u"清单", 1, "FItemsFlag", false},
}};

// Kept outside kColumns because colReceived equals InvoiceListColumnCount, one past the array's
// end.
const InvoiceColumnDef kReceived = {u"接收日期", 150, "FRecivetime", false};

// Returned for any other number, such as -1 or InvoiceSearchColumnCount: empty caption, width 0,
// no fields, not numeric.
const InvoiceColumnDef kNoColumn = {u"", 0, "", false};

}  // namespace

const InvoiceColumnDef& InvoiceColumn(int column)
{
    if (column == colReceived)
        return kReceived;
    return column >= 0 && column < InvoiceListColumnCount ? kColumns[column] : kNoColumn;
}

const QStringList& InvoiceListCaptions()
{
    // Built from kColumns on the first call; every later call returns the same list.
    static const QStringList captions = [] {
        QStringList list;
        for (const InvoiceColumnDef& c : kColumns)
            list << QString::fromUtf16(c.caption);
        return list;
    }();
    return captions;
}

int InvoiceListColumnWidth(int column)
{
    return InvoiceColumn(column).width;
}

QStringList InvoiceColumnFields(int column)
{
    const QString fields = QString::fromLatin1(InvoiceColumn(column).fields);
    // Splitting "" would give one empty field, so an empty declaration gives no fields. The
    // cipher's "FMM1,FMM2,FMM3,FMM4" gives four.
    return fields.isEmpty() ? QStringList() : fields.split(QLatin1Char(','));
}

QStringList InvoiceListFields()
{
    QStringList fields;
    // A field that fills two columns is listed once, at its first column.
    for (int c = 0; c < InvoiceListColumnCount; ++c)
        for (const QString& field : InvoiceColumnFields(c))
            if (!fields.contains(field))
                fields << field;
    return fields;
}

bool InvoiceColumnIsNumeric(int column)
{
    return InvoiceColumn(column).numeric;
}
