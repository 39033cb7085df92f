#pragma once

// A small spreadsheet automation object on the office suite: start an
// invisible office, open a workbook, write cells as text and colour rows on
// its worksheets, save it in its own format and quit. The office runs as a
// process of its own with a private profile; nothing of its API shows here.

#include <QString>
#include <memory>
#include <optional>

#include "platform/AppError.h"

// Any failure of the office or of a call into it: it could not start, a
// file could not be opened or saved, the office went away.
class SpreadsheetError : public AppError {
public:
    using AppError::AppError;
};

struct SpreadsheetOptions {
    // The office's start script; empty: the office found when building.
    QString officeProgram;
    // Bounds of the start (connection attempts) and of the wait for the
    // office to end after quit before it is killed.
    int startTimeoutMs = 60000;
    int quitTimeoutMs = 10000;
    // Buffered writes go to the office one block per worksheet when it is
    // saved or read; unbuffered ones one call per cell (kept to measure the
    // difference).
    bool bufferCellWrites = true;
};

class SpreadsheetApp;

// The number a text stands for when it is a plain decimal number: an
// optional minus, digits without a needless leading zero, optionally a
// point and digits, at most 15 significant digits (a double holds them
// exactly as shown). Anything else (blanks, signs, exponents, grouping,
// formulas, codes with leading zeros) is not one.
std::optional<double> PlainDecimalNumber(const QString& text);

// One worksheet of an open workbook. Rows and columns count from 1.
class SpreadsheetSheet {
public:
    ~SpreadsheetSheet();
    SpreadsheetSheet(const SpreadsheetSheet&) = delete;
    SpreadsheetSheet& operator=(const SpreadsheetSheet&) = delete;

    // The cell's value becomes text: "0012" keeps its zeros, "" empties
    // the cell. Buffered cells are written in one block; cells of that
    // block that were not written keep their values (formulas there are
    // kept as their values).
    void setCellText(int row, int column, const QString& text);
    // The cell's value becomes the number, whatever the cell's format.
    void setCellNumber(int row, int column, double value);
    // As the automation's Value of a text: a plain decimal number
    // (PlainDecimalNumber) written into a cell that is not formatted as
    // text becomes that number; anything else is written as text.
    void setCellValue(int row, int column, const QString& text);
    // The font colour of the whole row, as the automation colour value
    // (0x00BBGGRR: 255 is red).
    void setRowFontColor(int row, int color);

    // What the cell shows, after writing what is buffered.
    QString cellText(int row, int column);
    // The cell's number when it holds one (not text, not empty).
    std::optional<double> cellNumber(int row, int column);
    int cellFontColor(int row, int column);

    // Writes the buffered cells and row colours now.
    void flush();
    bool hasPendingWrites() const;

private:
    friend class SpreadsheetBook;
    struct Impl;
    explicit SpreadsheetSheet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// An open workbook.
class SpreadsheetBook {
public:
    ~SpreadsheetBook();
    SpreadsheetBook(const SpreadsheetBook&) = delete;
    SpreadsheetBook& operator=(const SpreadsheetBook&) = delete;

    int worksheetCount();
    // Worksheet by position, from 1; SpreadsheetError when there is none.
    SpreadsheetSheet& worksheet(int index);
    // Writes what is buffered and stores the workbook in place, in the
    // format it was opened in (a created one: as its file name, in the
    // format its extension names), without asking.
    void save();
    // Unsaved changes: buffered writes or a modified document.
    bool isModified();
    const QString& fileName() const;

private:
    friend class SpreadsheetApp;

    // The number a text stands for when it is a plain decimal number: an
    // optional minus, digits without a needless leading zero, optionally a
    // point and digits, at most 15 significant digits (a double holds them
    // exactly as shown). Anything else (blanks, signs, exponents, grouping,
    // formulas, codes with leading zeros) is not one.
    std::optional<double> PlainDecimalNumber(const QString& text);
    struct Impl;
    explicit SpreadsheetBook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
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
    void waitUntilReady();

    // What start() uses when given nothing (tests point it elsewhere).
    static SpreadsheetOptions defaultOptions();
    static void setDefaultOptions(const SpreadsheetOptions& options);
    // False when the program was built without the office's development files.
    static bool supported();
    // True when an office (another user's, or one of ours) holds the file
    // open: its lock file lies beside it. Needs no office.
    static bool isInUse(const QString& fileName);

    // Quits when still running, dropping unsaved changes.
    ~SpreadsheetApp();
    SpreadsheetApp(const SpreadsheetApp&) = delete;
    SpreadsheetApp& operator=(const SpreadsheetApp&) = delete;

    // Opens a workbook and makes it the last one. A file that cannot be
    // opened, or opens read-only (another user's lock), is an error.
    SpreadsheetBook& open(const QString& fileName);
    // A new empty workbook with one worksheet, made the last one; nothing
    // is written until save(), which stores it as fileName in the format
    // of its extension: .xls, .xlsx or .ods (any other is an error here).
    SpreadsheetBook& create(const QString& fileName);
    int workbookCount() const;
    // Workbook by position, from 1.
    SpreadsheetBook& workbook(int index);

    // With alerts on (the default), quit refuses to drop unsaved changes;
    // with alerts off it drops them silently.
    void setDisplayAlerts(bool on);
    bool displayAlerts() const;

    // Closes the workbooks and ends the office: waits for it to exit, then
    // kills it. Throws SpreadsheetError, leaving everything open, only for
    // unsaved changes with alerts on.
    void quit();
    bool isRunning() const;
    // The office's process (the leader of its process group), 0 once ended.
    qint64 processId() const;

private:
    struct Impl;
    explicit SpreadsheetApp(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
