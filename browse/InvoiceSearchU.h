#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QTableView;
class QTimer;
class InvoiceListModel;
class InvoiceSearcher;
class InvoiceSearchMarkDelegate;
struct InvoiceSearchResult;

// "发票查询": one field, and the invoices of every status and every date
// that match what is typed there, newest receipt first, in the list
// windows' columns with 接收日期. The search runs a moment after the typing
// stops, and at once on Enter, away from the window (InvoiceSearcher); a
// double-click or Enter on a row opens the detail window. Opened by Ctrl+F
// in the main and the list windows and by the maintenance window's button.
class TInvoiceSearchFrm : public QDialog {
    Q_OBJECT
public:
    explicit TInvoiceSearchFrm(QWidget* owner);
    ~TInvoiceSearchFrm() override;

    // Shows a new search window modally, owned by owner, and frees it when closed.
    static void Open(QWidget* owner);
    // Makes Ctrl+F in window open a search window owned by it.
    static void AddShortcut(QWidget* window);

    // How long the typing must pause before the search runs.
    static constexpr int TypingPauseMs = 300;

    void edtSearchChange();    // the text changed: search after the pause
    void edtSearchKeyEnter();  // search now
    // Searches for the field's text now; an empty field shows nothing.
    void Search();
    // Opens the detail window of a row.
    void OpenDetail(int row);

    InvoiceListModel* listModel() const { return m_model; }
    // The words marked in the rows shown.
    QStringList markedWords() const;
    InvoiceSearcher* searcher() const { return m_searcher; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowFound(int serial, const InvoiceSearchResult& result);
    void ShowFailed(int serial, const QString& sql, const QString& error);

    QLineEdit* edtSearch = nullptr;
    QLabel* lbResult = nullptr;
    QTableView* lv_Search = nullptr;
    InvoiceListModel* m_model = nullptr;
    QTimer* m_pause = nullptr;
    InvoiceSearcher* m_searcher = nullptr;
    QString m_note;          // why the searches scan, once the searcher said so
    QString m_searchedText;  // of the newest search: its words are marked in its rows
    InvoiceSearchMarkDelegate* m_marks = nullptr;
};
