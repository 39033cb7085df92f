#pragma once

// A small spreadsheet automation object on the office suite: start an
// invisible office, open a workbook, write cells as text and colour rows on
// its worksheets, save it in its own format and quit. The office runs as a
// process of its own with a private profile; nothing of its API shows here.

#include <QString>
#include <memory>
#include <optional>

#include "platform/AppError.h"
#include "platform/FailureCause.h"

// Any failure of the office or of a call into it: it could not start, a
// file could not be opened or saved, the office went away. Its message is
// told with its plain cause (ExplainedFailure).
class SpreadsheetError : public AppError {
public:
    explicit SpreadsheetError(const QString& message) : AppError(ExplainedFailure(message)) {}
};

struct SpreadsheetOptions {
    // The office's start script; empty: the office found when building.
    QString officeProgram;
    // Bounds of the start (connection attempts) and of the wait for the
    // office to end after quit before it is killed.
    int startTimeoutMs = 60000;
    int quitTimeoutMs = 10000;
    // The plugin that drives the office; empty: looked up where the
    // program's private libraries lie (PrivateLibraryCandidates).
    QString pluginFile;
    // Buffered writes go to the office one block per worksheet when it is
    // saved or read; unbuffered ones one call per cell (kept to measure the
    // difference).
    bool bufferCellWrites = true;
};

class SpreadsheetApp;

// Who holds a workbook open, as the office's lock file beside it names them.
struct SpreadsheetLock {
    QString name;  // the name the holder gave their office; may be empty
    QString user;  // the holder's login
    QString host;  // the holder's machine
};

// The number a text stands for when it is a plain decimal number: an
// optional minus, digits without a needless leading zero, optionally a
// point and digits, at most 15 significant digits (a double holds them
// exactly as shown). Anything else (blanks, signs, exponents, grouping,
// formulas, codes with leading zeros) is not one.
std::optional<double> PlainDecimalNumber(const QString& text);

// One worksheet of an open workbook. Rows and columns count from 1.
class SpreadsheetSheet {
public:
    virtual ~SpreadsheetSheet() = default;
    SpreadsheetSheet(const SpreadsheetSheet&) = delete;
    SpreadsheetSheet& operator=(const SpreadsheetSheet&) = delete;

    // The cell's value becomes text: "0012" keeps its zeros, "" empties
    // the cell. Buffered cells are written in one block; cells of that
    // block that were not written keep their values (formulas there are
    // kept as their values).
    virtual void setCellText(int row, int column, const QString& text) = 0;
    // The cell's value becomes the number, whatever the cell's format.
    virtual void setCellNumber(int row, int column, double value) = 0;
    // As the automation's Value of a text: a plain decimal number
    // (PlainDecimalNumber) written into a cell that is not formatted as
    // text becomes that number; anything else is written as text.
    virtual void setCellValue(int row, int column, const QString& text) = 0;
    // The font colour of the whole row, as the automation colour value
    // (0x00BBGGRR: 255 is red).
    virtual void setRowFontColor(int row, int color) = 0;

    // What the cell shows, after writing what is buffered.
    virtual QString cellText(int row, int column) = 0;
    // The cell's number when it holds one (not text, not empty).
    virtual std::optional<double> cellNumber(int row, int column) = 0;
    virtual int cellFontColor(int row, int column) = 0;

    // Writes the buffered cells and row colours now.
    virtual void flush() = 0;
    virtual bool hasPendingWrites() const = 0;

protected:
    SpreadsheetSheet() = default;
};

// An open workbook.
class SpreadsheetBook {
public:
    virtual ~SpreadsheetBook() = default;
    SpreadsheetBook(const SpreadsheetBook&) = delete;
    SpreadsheetBook& operator=(const SpreadsheetBook&) = delete;

    virtual int worksheetCount() = 0;
    // Worksheet by position, from 1; SpreadsheetError when there is none.
    virtual SpreadsheetSheet& worksheet(int index) = 0;
    // Writes what is buffered and stores the workbook in place, in the
    // format it was opened in (a created one: as its file name, in the
    // format its extension names), without asking.
    virtual void save() = 0;
    // Unsaved changes: buffered writes or a modified document.
    virtual bool isModified() = 0;
    virtual const QString& fileName() const = 0;

protected:
    SpreadsheetBook() = default;
};

class SpreadsheetApp {
public:
    // Starts an office of its own and connects to it. SpreadsheetError when
    // there is no office, it does not start or it exits, or it cannot be
    // reached in time.
    static std::unique_ptr<SpreadsheetApp> start(const SpreadsheetOptions& options = defaultOptions());
    // Starts the office without waiting for it to answer, so the caller can
    // do other work while it comes up; waitUntilReady() (or the first
    // open/create) then connects. A missing office program fails here.
    static std::unique_ptr<SpreadsheetApp> launch(const SpreadsheetOptions& options = defaultOptions());
    // Connects to a launched office; the errors of start(). Once connected,
    // returns at once.
    virtual void waitUntilReady() = 0;

    // What start() uses when given nothing (tests point it elsewhere).
    static SpreadsheetOptions defaultOptions();
    static void setDefaultOptions(const SpreadsheetOptions& options);
    // False when the program was built without the office's development files.
    static bool supported();
    // Who holds the file open; nothing when it is free. A lock that an
    // office of this program's left when it was killed (this user, this
    // machine, the program that started it gone) is stale: it is removed
    // and the file counts as free. Needs no office.
    static std::optional<SpreadsheetLock> lockHolder(const QString& fileName);

    // Quits when still running, dropping unsaved changes.
    virtual ~SpreadsheetApp() = default;
    SpreadsheetApp(const SpreadsheetApp&) = delete;
    SpreadsheetApp& operator=(const SpreadsheetApp&) = delete;

    // Opens a workbook and makes it the last one. A file that cannot be
    // opened, or opens read-only (another user's lock), is an error.
    virtual SpreadsheetBook& open(const QString& fileName) = 0;
    // A new empty workbook with one worksheet, made the last one; nothing
    // is written until save(), which stores it as fileName in the format
    // of its extension: .xls, .xlsx or .ods (any other is an error here).
    virtual SpreadsheetBook& create(const QString& fileName) = 0;
    virtual int workbookCount() const = 0;
    // Workbook by position, from 1.
    virtual SpreadsheetBook& workbook(int index) = 0;

    // With alerts on (the default), quit refuses to drop unsaved changes;
    // with alerts off it drops them silently.
    virtual void setDisplayAlerts(bool on) = 0;
    virtual bool displayAlerts() const = 0;

    // Closes the workbooks and ends the office: waits for it to exit, then
    // kills it. Throws SpreadsheetError, leaving everything open, only for
    // unsaved changes with alerts on.
    virtual void quit() = 0;
    virtual bool isRunning() const = 0;
    // The office's process (the leader of its process group), 0 once ended.
    virtual qint64 processId() const = 0;

protected:
    SpreadsheetApp() = default;
};

// What the plugin exports: launches an office (SpreadsheetApp::launch).
extern "C" {
using SpreadsheetLaunchFunction = SpreadsheetApp* (*)(const SpreadsheetOptions& options);
}
#define FPRZ_OFFICE_LAUNCH_SYMBOL "fprzOfficeLaunch"
