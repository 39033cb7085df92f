// The spreadsheet automation object on the office's component API: the
// plugin the program loads when it first starts an office (the only code
// that needs the office's libraries).
//
// The office runs as its own process (OfficeProcess: its start script, a
// private profile, a pipe name of its own) and is reached over the remote
// bridge. Every call over the bridge costs about half a millisecond, so
// cell writes are kept here and handed over one block per worksheet.

#include "platform/office/Spreadsheet.h"

#include "platform/office/OfficeProcess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>

#include <climits>
#include <map>
#include <signal.h>
#include <utility>
#include <variant>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/ConnectionSetupException.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ustring.hxx>

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// The office's program folder, fixed when the plugin is built: localContext reads fundamentalrc
// from here, and launch uses the soffice script here when the options name no program.
const QString kOfficeProgramDir = QStringLiteral(FPRZ_OFFICE_PROGRAM_DIR);

// Both string types hold UTF-16 code units, so the units are copied as they stand, with the length
// passed explicitly rather than found by a terminator.
rtl::OUString toOU(const QString& s)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), s.size());
}

QString fromOU(const rtl::OUString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getStr()), s.getLength());
}

// Turns an office exception into SpreadsheetError. When the office gave no message, the
// exception's type name is used instead, so the error never ends in a bare "what: ".
[[noreturn]] void fail(const QString& what, const css::uno::Exception& e)
{
    QString detail = fromOU(e.Message);
    if (detail.isEmpty())
        detail = fromOU(Any(e).getValueTypeName());
    throw SpreadsheetError(what + QStringLiteral(": ") + detail);
}

// Runs calls into the office; its exceptions become SpreadsheetError. An
// office that went away answers with DisposedException (or another
// RuntimeException from the broken bridge).
template <typename F> auto guarded(const QString& what, F&& f) -> decltype(f())
{
    // DisposedException derives from RuntimeException, so it must be caught first; in the other
    // order the "(the office has gone)" wording would never be added.
    try {
        return f();
    } catch (const css::lang::DisposedException& e) {
        fail(what + QStringLiteral(" (the office has gone)"), e);
    } catch (const css::uno::RuntimeException& e) {
        fail(what, e);
    } catch (const css::uno::Exception& e) {
        fail(what, e);
    }
}

// The component context of this process, which only carries the remote
// bridge. Made once from the office's own bootstrap files.
Reference<css::uno::XComponentContext> localContext()
{
    // Kept for the whole process, so the bootstrap runs once. A failed attempt leaves it empty,
    // and the next call tries again.
    static Reference<css::uno::XComponentContext> context;
    if (context.is())
        return context;
    try {
        // URE_BOOTSTRAP must be set before the default bootstrap reads it, so that this process's
        // runtime takes its settings from the office's own fundamentalrc in the program folder.
        rtl::Bootstrap::set(
            rtl::OUString("URE_BOOTSTRAP"),
            toOU(QStringLiteral("vnd.sun.star.pathname:") + kOfficeProgramDir + QStringLiteral("/fundamentalrc")));
        context = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const css::uno::Exception& e) {
        fail(QStringLiteral("the office's component runtime cannot be set up"), e);
    }
    return context;
}

// 0x00BBGGRR (automation colour) <-> 0x00RRGGBB (office colour).
sal_Int32 toOfficeColor(int color)
{
    // Swaps the first and third bytes. Example: automation red 0x0000FF gives r=0xFF, g=0, b=0,
    // which becomes office 0xFF0000.
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

int fromOfficeColor(sal_Int32 color)
{
    // A negative value is the office's automatic colour; cellFontColor also starts from -1. Both
    // are reported as 0.
    if (color < 0)  // automatic
        return 0;
    // Example: office 0x112233 gives r=0x11, g=0x22, b=0x33, which becomes automation 0x332211.
    const int r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    return r | (g << 8) | (b << 16);
}

}  // namespace

namespace {

// One worksheet of an OfficeBook, made once per index by OfficeBook::worksheet and owned by its
// opened map. Its writes go to the office at once or wait in Impl, depending on the book's
// buffered flag.
class OfficeSheet final : public SpreadsheetSheet {
public:
    struct Impl;
    explicit OfficeSheet(std::unique_ptr<Impl> impl);
    ~OfficeSheet() override;
    void setCellText(int row, int column, const QString& text) override;
    void setCellNumber(int row, int column, double value) override;
    void setCellValue(int row, int column, const QString& text) override;
    void setRowFontColor(int row, int color) override;
    QString cellText(int row, int column) override;
    std::optional<double> cellNumber(int row, int column) override;
    int cellFontColor(int row, int column) override;
    void flush() override;
    bool hasPendingWrites() const override;
    std::unique_ptr<Impl> d;
};

// One loaded document, owned by OfficeApp::Impl::books. load fills document and sheets, and close
// clears them.
class OfficeBook final : public SpreadsheetBook {
public:
    struct Impl;
    explicit OfficeBook(std::unique_ptr<Impl> impl);
    ~OfficeBook() override;
    int worksheetCount() override;
    SpreadsheetSheet& worksheet(int index) override;
    void save() override;
    bool isModified() override;
    const QString& fileName() const override;
    std::unique_ptr<Impl> d;
};

// The object the plugin hands out. launch starts the office, waitUntilReady connects the bridge on
// first use, and quit or the destructor ends it.
class OfficeApp final : public SpreadsheetApp {
public:
    struct Impl;
    explicit OfficeApp(std::unique_ptr<Impl> impl);
    ~OfficeApp() override;
    static std::unique_ptr<OfficeApp> launch(const SpreadsheetOptions& options);
    void waitUntilReady() override;
    SpreadsheetBook& open(const QString& fileName) override;
    SpreadsheetBook& create(const QString& fileName) override;
    int workbookCount() const override;
    SpreadsheetBook& workbook(int index) override;
    void setDisplayAlerts(bool on) override;
    bool displayAlerts() const override;
    void quit() override;
    bool isRunning() const override;
    qint64 processId() const override;
    std::unique_ptr<Impl> d;
};

}  // namespace

// ---- worksheet ------------------------------------------------------------------

struct OfficeSheet::Impl {
    // What a buffered cell receives: text as it is, a number, or a text
    // that becomes a number where the cell's format allows.
    struct Value {
        QString text;
    };
    using Pending = std::variant<QString, double, Value>;

    Reference<css::sheet::XSpreadsheet> sheet;
    Reference<css::util::XNumberFormats> formats;
    // Copied from the book in OfficeBook::worksheet. When false, every set call goes straight to
    // the office and nothing is kept here.
    bool buffered = true;
    // Ordered by (row, column), 1-based. A later write to the same cell replaces the earlier one,
    // so only the last value reaches the office.
    std::map<std::pair<int, int>, Pending> cells;  // (row, column) -> value
    // Bounding box of the buffered cells. The INT_MAX/0 starting values mean the buffer is empty,
    // and flush resets the box to them.
    int minRow = INT_MAX, maxRow = 0, minCol = INT_MAX, maxCol = 0;
    // Row -> automation colour, applied after the cell block in flush. The last colour set for a
    // row wins.
    std::map<int, int> rowColors;
    // Caches each key's answer, so a format key costs one bridge lookup per sheet.
    std::map<sal_Int32, bool> textFormats;  // number format key -> is a text format

    // Converts the 1-based row and column to the office's 0-based, column-first position. Example:
    // row 3, column 2 asks for position (1, 2).
    Reference<css::table::XCell> cell(int row, int column)
    {
        if (row < 1 || column < 1)
            throw SpreadsheetError(QStringLiteral("no cell at row %1, column %2").arg(row).arg(column));
        return guarded(QStringLiteral("cell access"), [&] { return sheet->getCellByPosition(column - 1, row - 1); });
    }

    // Checks the address here, so a bad address throws at the set call rather than at a later
    // flush. Example: writes at (2,5) and then (4,3) leave rows 2..4 and columns 3..5.
    void remember(int row, int column, Pending value)
    {
        if (row < 1 || column < 1)
            throw SpreadsheetError(QStringLiteral("no cell at row %1, column %2").arg(row).arg(column));
        cells[{row, column}] = std::move(value);
        minRow = std::min(minRow, row);
        maxRow = std::max(maxRow, row);
        minCol = std::min(minCol, column);
        maxCol = std::max(maxCol, column);
    }

    // Type is a bit mask, and only the TEXT bit is tested. With no formats object the type stays
    // 0, so the key counts as not text and is cached as such.
    bool isTextFormat(sal_Int32 key)
    {
        const auto known = textFormats.find(key);
        if (known != textFormats.end())
            return known->second;
        sal_Int16 type = 0;
        if (formats.is())
            formats->getByKey(key)->getPropertyValue(rtl::OUString("Type")) >>= type;
        const bool text = (type & css::util::NumberFormat::TEXT) != 0;
        textFormats[key] = text;
        return text;
    }

    bool cellIsTextFormat(const Reference<css::beans::XPropertySet>& props)
    {
        sal_Int32 key = 0;
        props->getPropertyValue(rtl::OUString("NumberFormat")) >>= key;
        return isTextFormat(key);
    }

    // The cells of the block whose format is text, asked once per block:
    // the office hands out the block as ranges of one format each.
    std::vector<css::table::CellRangeAddress> textRanges(const Reference<css::table::XCellRange>& block)
    {
        // Each range from the supplier shares one format, so one key lookup covers the whole
        // range. Only the text-formatted ones are kept, with their 0-based addresses.
        std::vector<css::table::CellRangeAddress> text;
        Reference<css::sheet::XCellFormatRangesSupplier> supplier(block, UNO_QUERY_THROW);
        const Reference<css::container::XIndexAccess> ranges = supplier->getCellFormatRanges();
        for (sal_Int32 i = 0; i < ranges->getCount(); ++i) {
            Reference<css::beans::XPropertySet> props(ranges->getByIndex(i), UNO_QUERY_THROW);
            if (cellIsTextFormat(props))
                text.push_back(Reference<css::sheet::XCellRangeAddressable>(props, UNO_QUERY_THROW)->getRangeAddress());
        }
        return text;
    }

    // Range addresses are 0-based and row and column are 1-based, hence the -1. Example: row 3
    // lies in a range with StartRow 0 and EndRow 2.
    static bool inside(const std::vector<css::table::CellRangeAddress>& ranges, int row, int column)
    {
        for (const auto& r : ranges)
            if (row - 1 >= r.StartRow && row - 1 <= r.EndRow && column - 1 >= r.StartColumn
                && column - 1 <= r.EndColumn)
                return true;
        return false;
    }

    // Text and double values go over as they are. A Value becomes a number only if its cell is not
    // text-formatted and PlainDecimalNumber accepts it; so "42" in a text-formatted cell stays the
    // text "42".
    static Any valueFor(const Pending& value, bool textFormatted)
    {
        if (const auto* text = std::get_if<QString>(&value))
            return Any(toOU(*text));
        if (const auto* number = std::get_if<double>(&value))
            return Any(*number);
        const QString& text = std::get<Value>(value).text;
        if (!textFormatted)
            if (const std::optional<double> number = PlainDecimalNumber(text))
                return Any(*number);
        return Any(toOU(text));
    }

    // The unbuffered path costs several bridge calls per cell: the cell lookup, a format lookup
    // for a Value, and then the write.
    void write(int row, int column, const Pending& value)
    {
        const Reference<css::table::XCell> c = cell(row, column);
        guarded(QStringLiteral("writing a cell"), [&] {
            // Only a Value needs the cell's format; plain text and numbers are written as they
            // are.
            const bool textFormatted = std::holds_alternative<Value>(value)
                                       && cellIsTextFormat(Reference<css::beans::XPropertySet>(c, UNO_QUERY_THROW));
            const Any any = valueFor(value, textFormatted);
            double number = 0;
            rtl::OUString text;
            // The Any holds either a double or a string. Extracting it chooses between setValue
            // and setting the cell's text.
            if (any >>= number)
                c->setValue(number);
            else if (any >>= text)
                Reference<css::text::XText>(c, UNO_QUERY_THROW)->setString(text);
        });
    }

    // Sets CharColor on the row's property set, which colours the whole row; row is 1-based.
    void applyRowColor(const Reference<css::table::XTableRows>& rows, int row, int color)
    {
        Reference<css::beans::XPropertySet> props(rows->getByIndex(row - 1), UNO_QUERY_THROW);
        props->setPropertyValue(rtl::OUString("CharColor"), Any(toOfficeColor(color)));
    }

    void flush()
    {
        if (!cells.empty()) {
            guarded(QStringLiteral("writing cells"), [&] {
                // The whole bounding box goes over in one setDataArray, instead of one call per
                // cell.
                const Reference<css::table::XCellRange> range =
                    sheet->getCellRangeByPosition(minCol - 1, minRow - 1, maxCol - 1, maxRow - 1);
                Reference<css::sheet::XCellRangeData> data(range, UNO_QUERY_THROW);
                const int rows = maxRow - minRow + 1, cols = maxCol - minCol + 1;
                // Cells of the block that were not written keep what they hold.
                Sequence<Sequence<Any>> block;
                // If every cell of the box was written, the block starts empty and nothing is
                // read. Otherwise the current contents are read first, so unwritten cells are
                // written back unchanged. Example: writes at (1,1) and (2,2) make a 2×2 box with 2
                // of 4 cells written, so the block is read.
                if (cells.size() == size_t(rows) * size_t(cols))
                    block = Sequence<Sequence<Any>>(rows);
                else
                    block = data->getDataArray();
                Sequence<Any>* blockRows = block.getArray();
                // Both the read block and the new one must have rows rows. Short rows are grown to
                // cols; in a freshly made block every row starts empty.
                if (block.getLength() != rows)
                    throw SpreadsheetError(QStringLiteral("the office returned a block of the wrong size"));
                for (int r = 0; r < rows; ++r)
                    if (blockRows[r].getLength() != cols)
                        blockRows[r].realloc(cols);
                // The format ranges are fetched only when some Value is pending. Pure text and
                // number writes skip those bridge calls.
                bool anyValue = false;
                for (const auto& [pos, value] : cells)
                    anyValue = anyValue || std::holds_alternative<Value>(value);
                const std::vector<css::table::CellRangeAddress> text =
                    anyValue ? textRanges(range) : std::vector<css::table::CellRangeAddress>();
                // The indices are offsets into the box. Example: cell (4,3) with minRow 2 and
                // minCol 3 goes to blockRows[2][0].
                for (const auto& [pos, value] : cells)
                    blockRows[pos.first - minRow].getArray()[pos.second - minCol] =
                        valueFor(value, std::holds_alternative<Value>(value) && inside(text, pos.first, pos.second));
                data->setDataArray(block);
            });
            // Reached only if the guarded call returned. If it threw, the buffer and box stay, and
            // hasPendingWrites still reports them.
            cells.clear();
            minRow = minCol = INT_MAX;
            maxRow = maxCol = 0;
        }
        // Each buffered row colour costs a bridge call of its own.
        if (!rowColors.empty()) {
            guarded(QStringLiteral("colouring rows"), [&] {
                Reference<css::table::XColumnRowRange> range(sheet, UNO_QUERY_THROW);
                const Reference<css::table::XTableRows> rows = range->getRows();
                for (const auto& [row, color] : rowColors)
                    applyRowColor(rows, row, color);
            });
            rowColors.clear();
        }
    }
};

OfficeSheet::OfficeSheet(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
}
OfficeSheet::~OfficeSheet() = default;

// Either path checks the row and column, in remember or in cell.
void OfficeSheet::setCellText(int row, int column, const QString& text)
{
    if (d->buffered)
        d->remember(row, column, text);
    else
        d->write(row, column, text);
}

void OfficeSheet::setCellNumber(int row, int column, double value)
{
    if (d->buffered)
        d->remember(row, column, value);
    else
        d->write(row, column, value);
}

void OfficeSheet::setCellValue(int row, int column, const QString& text)
{
    if (d->buffered)
        d->remember(row, column, Impl::Value{text});
    else
        d->write(row, column, Impl::Value{text});
}

// Checked here because a row colour passes through neither remember nor cell.
void OfficeSheet::setRowFontColor(int row, int color)
{
    if (row < 1)
        throw SpreadsheetError(QStringLiteral("no row %1").arg(row));
    if (!d->buffered) {
        guarded(QStringLiteral("colouring a row"), [&] {
            Reference<css::table::XColumnRowRange> range(d->sheet, UNO_QUERY_THROW);
            d->applyRowColor(range->getRows(), row, color);
        });
        return;
    }
    d->rowColors[row] = color;
}

QString OfficeSheet::cellText(int row, int column)
{
    // Pending writes go out first, so the read sees them. A read can therefore fail with a write's
    // error.
    d->flush();
    const Reference<css::table::XCell> cell = d->cell(row, column);
    return guarded(QStringLiteral("reading a cell"),
                   [&] { return fromOU(Reference<css::text::XText>(cell, UNO_QUERY_THROW)->getString()); });
}

std::optional<double> OfficeSheet::cellNumber(int row, int column)
{
    d->flush();
    const Reference<css::table::XCell> cell = d->cell(row, column);
    return guarded(QStringLiteral("reading a cell"), [&]() -> std::optional<double> {
        // Only cells holding a plain number answer. Empty, text and formula cells give nullopt.
        if (cell->getType() != css::table::CellContentType_VALUE)
            return std::nullopt;
        return cell->getValue();
    });
}

int OfficeSheet::cellFontColor(int row, int column)
{
    d->flush();
    const Reference<css::table::XCell> cell = d->cell(row, column);
    return guarded(QStringLiteral("reading a cell's font"), [&] {
        // Stays -1 if the property cannot be extracted, which fromOfficeColor reports as 0.
        sal_Int32 color = -1;
        Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValue(rtl::OUString("CharColor")) >>=
            color;
        return fromOfficeColor(color);
    });
}

void OfficeSheet::flush()
{
    d->flush();
}

// Only the buffered path fills these maps, so an unbuffered sheet always answers false.
bool OfficeSheet::hasPendingWrites() const
{
    return !d->cells.empty() || !d->rowColors.empty();
}

// ---- workbook -------------------------------------------------------------------

struct OfficeBook::Impl {
    // Made absolute in load; it is used in messages and as the save target of a created workbook.
    QString fileName;
    // Set for a created workbook: the export filter its extension names.
    QString filterName;
    // Set from options.bufferCellWrites and copied to each sheet when it is opened.
    bool buffered = true;
    Reference<css::lang::XComponent> document;
    Reference<css::container::XIndexAccess> sheets;
    // 1-based index -> sheet, so worksheet hands out the same object for an index every time.
    std::map<int, std::unique_ptr<OfficeSheet>> opened;

    // Drops the document without saving; never throws.
    void close()
    {
        // A second call finds document empty and returns at once.
        if (!document.is())
            return;
        // A veto or a broken bridge is swallowed, and the local references are dropped in any
        // case.
        try {
            Reference<css::util::XCloseable> closeable(document, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
            else
                document->dispose();
        } catch (const css::util::CloseVetoException&) {
            // the office keeps it until it ends
        } catch (const css::lang::DisposedException&) {
        } catch (const css::uno::RuntimeException&) {
        }
        // Destroys the OfficeSheet objects, so references that worksheet handed out must not be
        // used after close.
        opened.clear();
        sheets.clear();
        document.clear();
    }
};

OfficeBook::OfficeBook(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
}
OfficeBook::~OfficeBook() = default;

// Asked from the office on every call, not cached.
int OfficeBook::worksheetCount()
{
    return guarded(QStringLiteral("counting worksheets"), [&] { return int(d->sheets->getCount()); });
}

SpreadsheetSheet& OfficeBook::worksheet(int index)
{
    // An index already opened is returned without a bridge call, before any range check.
    auto it = d->opened.find(index);
    if (it != d->opened.end())
        return *it->second;
    // worksheetCount is the bridge call that bounds the index.
    if (index < 1 || index > worksheetCount())
        throw SpreadsheetError(QStringLiteral("%1 has no worksheet %2").arg(d->fileName).arg(index));
    auto impl = std::make_unique<OfficeSheet::Impl>();
    impl->buffered = d->buffered;
    guarded(QStringLiteral("opening a worksheet"), [&] {
        // The document may offer no number formats. isTextFormat then treats every key as not
        // text.
        impl->sheet.set(d->sheets->getByIndex(index - 1), UNO_QUERY_THROW);
        Reference<css::util::XNumberFormatsSupplier> formats(d->document, UNO_QUERY);
        if (formats.is())
            impl->formats = formats->getNumberFormats();
    });
    // The sheet is stored only after the office calls succeeded, so a failure leaves no entry in
    // opened.
    auto& sheet = d->opened[index];
    sheet.reset(new OfficeSheet(std::move(impl)));
    return *sheet;
}

void OfficeBook::save()
{
    // Every opened sheet flushes before the store, so buffered writes are saved too. A flush error
    // stops the save.
    for (auto& [index, sheet] : d->opened)
        sheet->flush();
    guarded(QStringLiteral("saving ") + d->fileName, [&] {
        Reference<css::frame::XStorable> storable(d->document, UNO_QUERY_THROW);
        // An opened file is stored where it came from, in its own format. A created workbook is
        // written to fileName through its extension's filter, replacing any file there.
        if (d->filterName.isEmpty()) {
            storable->store();
            return;
        }
        Sequence<css::beans::PropertyValue> args(2);
        args.getArray()[0].Name = "FilterName";
        args.getArray()[0].Value <<= toOU(d->filterName);
        args.getArray()[1].Name = "Overwrite";
        args.getArray()[1].Value <<= true;
        storable->storeAsURL(toOU(QUrl::fromLocalFile(d->fileName).toString(QUrl::FullyEncoded)), args);
    });
}

bool OfficeBook::isModified()
{
    // Pending buffered writes count as changes before the office is asked. A document without
    // XModifiable counts as unchanged.
    for (auto& [index, sheet] : d->opened)
        if (sheet->hasPendingWrites())
            return true;
    return guarded(QStringLiteral("asking for changes"), [&] {
        Reference<css::util::XModifiable> modifiable(d->document, UNO_QUERY);
        return modifiable.is() && modifiable->isModified();
    });
}

const QString& OfficeBook::fileName() const
{
    return d->fileName;
}

// ---- application ------------------------------------------------------------------

struct OfficeApp::Impl {
    SpreadsheetOptions options;
    std::unique_ptr<OfficeProcess> process;
    // The office's component context, reached over the bridge. Only desktop is checked to tell
    // whether connect has finished.
    Reference<css::uno::XComponentContext> remote;
    Reference<css::frame::XDesktop2> desktop;
    // Kept in load order; workbook(index) counts from 1 into it.
    std::vector<std::unique_ptr<OfficeBook>> books;
    // Read only by quit, which refuses to end while a book has unsaved changes.
    bool alerts = true;

    bool running() const { return process && process->isRunning(); }

    // Opens fileName, or with a filter a new workbook to be saved as it.
    SpreadsheetBook& load(const QString& fileName, const QString& filterName);

    void connect(const QString& pipe)
    {
        // This process's own context is needed before the resolver can be made.
        const Reference<css::uno::XComponentContext> local = localContext();
        // Example: pipe "p" gives "uno:pipe,name=p;urp;StarOffice.ComponentContext".
        const rtl::OUString url =
            toOU(QStringLiteral("uno:pipe,name=") + pipe + QStringLiteral(";urp;StarOffice.ComponentContext"));
        Reference<css::bridge::XUnoUrlResolver> resolver;
        try {
            resolver = css::bridge::UnoUrlResolver::create(local);
        } catch (const css::uno::Exception& e) {
            fail(QStringLiteral("no connection service"), e);
        }
        QElapsedTimer clock;
        clock.start();
        Reference<css::uno::XInterface> remoteContext;
        // NoConnectException means the office is not listening yet, so the attempt is retried.
        // Every other exception ends the wait at once.
        for (;;) {
            try {
                remoteContext = resolver->resolve(url);
                break;
            } catch (const css::connection::NoConnectException&) {
                // not listening yet
            } catch (const css::connection::ConnectionSetupException& e) {
                fail(QStringLiteral("the office cannot be reached"), e);
            } catch (const css::uno::RuntimeException& e) {
                fail(QStringLiteral("the office cannot be reached"), e);
            } catch (const css::uno::Exception& e) {
                fail(QStringLiteral("the office cannot be reached"), e);
            }
            // Waiting on the process both paces the attempts and notices an
            // office that gave up.
            if (process->waitForExit(100))
                throw SpreadsheetError(
                    QStringLiteral("the office ended while starting (exit code %1)").arg(process->exitCode()));
            // Checked after each attempt and its 100 ms wait, so the whole wait can pass
            // startTimeoutMs by about one round.
            if (clock.elapsed() > options.startTimeoutMs)
                throw SpreadsheetError(
                    QStringLiteral("the office did not answer within %1 ms").arg(options.startTimeoutMs));
        }
        // desktop is set only once both calls succeed, so a failure leaves it empty.
        guarded(QStringLiteral("the office's desktop"), [&] {
            remote.set(remoteContext, UNO_QUERY_THROW);
            desktop = css::frame::Desktop::create(remote);
        });
    }

    // Ends the office whatever state it is in; never throws.
    void shutdown()
    {
        // Documents are dropped without saving before the desktop is told to terminate. close
        // never throws.
        for (auto& book : books)
            book->d->close();
        books.clear();
        if (desktop.is()) {
            try {
                desktop->terminate();
            } catch (const css::lang::DisposedException&) {
                // the bridge goes down with the office
            } catch (const css::uno::RuntimeException&) {
            }
        }
        desktop.clear();
        remote.clear();
        // Runs whether or not terminate reached the office: it waits up to quitTimeoutMs and then
        // ends what is left of the process group.
        process->finish(options.quitTimeoutMs);
    }
};

OfficeApp::OfficeApp(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
}

OfficeApp::~OfficeApp()
{
    // Ends the office without quit's check for unsaved changes.
    if (d->running())
        d->shutdown();
}

void OfficeApp::waitUntilReady()
{
    // Connects only once; after that, later calls return at once.
    if (d->desktop.is())
        return;
    if (!d->running())
        throw SpreadsheetError(QStringLiteral("the office is not running"));
    try {
        d->connect(d->process->pipeName());
    } catch (const SpreadsheetError&) {
        // An office that cannot be reached is ended before the error goes on, so it does not
        // linger.
        d->process->kill();
        throw;
    }
}

std::unique_ptr<OfficeApp> OfficeApp::launch(const SpreadsheetOptions& options)
{
    // The bridge writes to the office's pipe: an office that dies or quits
    // while a call is on its way must give an error, not end this program
    // by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    // The OfficeProcess constructor can already throw here, before anything is started.
    impl->process = std::make_unique<OfficeProcess>(
        options.officeProgram.isEmpty() ? kOfficeProgramDir + QStringLiteral("/soffice") : options.officeProgram);
    localContext();  // fails before anything is started
    // start does not wait. Connecting happens in waitUntilReady, on the first open or create.
    impl->process->start();
    return std::make_unique<OfficeApp>(std::move(impl));
}

namespace {

// The export filter of a new workbook's file name.
QString FilterForExtension(const QString& fileName)
{
    // Example: "Book.XLSX" gives the suffix "xlsx" and the filter "Calc MS Excel 2007 XML";
    // "book.csv" gives an empty result, which create refuses.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"xls")
        return QStringLiteral("MS Excel 97");
    if (suffix == u"xlsx")
        return QStringLiteral("Calc MS Excel 2007 XML");
    if (suffix == u"ods")
        return QStringLiteral("calc8");
    return {};
}

}  // namespace

SpreadsheetBook& OfficeApp::Impl::load(const QString& fileName, const QString& filterName)
{
    // desktop is only set by connect, so open and create call waitUntilReady first.
    if (!running() || !desktop.is())
        throw SpreadsheetError(QStringLiteral("the office is not running"));
    auto impl = std::make_unique<OfficeBook::Impl>();
    impl->fileName = QFileInfo(fileName).absoluteFilePath();
    impl->filterName = filterName;
    impl->buffered = options.bufferCellWrites;
    // An empty filter opens an existing file. A filter makes a new, empty workbook from the Calc
    // factory, which save later writes under fileName.
    const bool created = !filterName.isEmpty();
    const rtl::OUString url = created ? rtl::OUString("private:factory/scalc")
                                      : toOU(QUrl::fromLocalFile(impl->fileName).toString(QUrl::FullyEncoded));
    // Hidden keeps the document's window from showing, and macros in the file are never run.
    Sequence<css::beans::PropertyValue> args(2);
    args.getArray()[0].Name = "Hidden";
    args.getArray()[0].Value <<= true;
    args.getArray()[1].Name = "MacroExecutionMode";
    args.getArray()[1].Value <<= css::document::MacroExecMode::NEVER_EXECUTE;
    guarded(QStringLiteral("opening ") + impl->fileName,
            [&] { impl->document = desktop->loadComponentFromURL(url, rtl::OUString("_blank"), 0, args); });
    std::unique_ptr<OfficeBook> book(new OfficeBook(std::move(impl)));
    OfficeBook::Impl& b = *book->d;
    // loadComponentFromURL can hand back an empty reference without throwing.
    if (!b.document.is())
        throw SpreadsheetError(QStringLiteral("the office cannot open ") + b.fileName);
    // Anything that is not an editable workbook is closed again.
    try {
        // The checks run on the book already made, so a failure can close its document through
        // b.close.
        guarded(QStringLiteral("opening ") + b.fileName, [&] {
            Reference<css::frame::XStorable> storable(b.document, UNO_QUERY);
            Reference<css::sheet::XSpreadsheetDocument> sheetDoc(b.document, UNO_QUERY);
            if (!storable.is() || !sheetDoc.is())
                throw SpreadsheetError(b.fileName + QStringLiteral(" is not a workbook"));
            // A lock of another user makes the office open the file read-only without a word.
            if (storable->isReadonly())
                throw SpreadsheetError(b.fileName + QStringLiteral(" opened read-only (in use elsewhere?)"));
            const Reference<css::sheet::XSpreadsheets> sheets = sheetDoc->getSheets();
            // The office's settings may give a new document more sheets than one.
            if (created) {
                // Every sheet but the first is removed by name, so a created workbook starts with
                // exactly one.
                const Sequence<rtl::OUString> names = sheets->getElementNames();
                for (sal_Int32 i = 1; i < names.getLength(); ++i)
                    sheets->removeByName(names[i]);
            }
            b.sheets.set(sheets, UNO_QUERY_THROW);
        });
    } catch (const SpreadsheetError&) {
        // Drops the document from the office; the book itself is destroyed as the exception
        // leaves.
        b.close();
        throw;
    }
    // Only a workbook that passed the checks joins books. The returned reference lives until
    // shutdown clears books.
    books.push_back(std::move(book));
    return *books.back();
}

SpreadsheetBook& OfficeApp::open(const QString& fileName)
{
    waitUntilReady();
    return d->load(fileName, QString());
}

SpreadsheetBook& OfficeApp::create(const QString& fileName)
{
    // The file name is checked before waiting for the office, so a bad extension costs no start-up
    // wait.
    const QString filter = FilterForExtension(fileName);
    if (filter.isEmpty())
        throw SpreadsheetError(QStringLiteral("no workbook format for the file name ") + fileName);
    waitUntilReady();
    return d->load(fileName, filter);
}

int OfficeApp::workbookCount() const
{
    return int(d->books.size());
}

SpreadsheetBook& OfficeApp::workbook(int index)
{
    // Workbooks are numbered from 1, in the order they were opened or created.
    if (index < 1 || index > workbookCount())
        throw SpreadsheetError(QStringLiteral("no workbook %1").arg(index));
    return *d->books[size_t(index - 1)];
}

void OfficeApp::setDisplayAlerts(bool on)
{
    d->alerts = on;
}

bool OfficeApp::displayAlerts() const
{
    return d->alerts;
}

void OfficeApp::quit()
{
    if (!d->running())
        return;
    // With alerts on, a book whose isModified throws counts as unchanged. The first book with
    // changes stops the quit, and the office keeps running.
    if (d->alerts) {
        for (auto& book : d->books) {
            bool modified = false;
            try {
                modified = book->isModified();
            } catch (const SpreadsheetError&) {
                // an office that cannot be asked has nothing left to save
            }
            if (modified)
                throw SpreadsheetError(book->fileName() + QStringLiteral(" has unsaved changes"));
        }
    }
    // Runs with alerts off, or once no book reported changes: unsaved changes are dropped.
    d->shutdown();
}

bool OfficeApp::isRunning() const
{
    return d->running();
}

qint64 OfficeApp::processId() const
{
    // Gives 0 before a process exists; otherwise it asks OfficeProcess, which also gives 0 once
    // the office has ended.
    return d->process ? d->process->processId() : 0;
}

// Entry point of the plugin with an unmangled name. The caller takes ownership of the returned
// object, and errors from launch leave it as SpreadsheetError.
extern "C" SpreadsheetApp* fprzOfficeLaunch(const SpreadsheetOptions& options)
{
    return OfficeApp::launch(options).release();
}
