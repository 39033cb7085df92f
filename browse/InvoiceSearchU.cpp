/*
 * A dialog that searches invoices while the clerk types. A text change either searches at once,
 * when the text has no words, or restarts a single-shot pause timer whose timeout calls Search;
 * Enter calls Search directly. Search hands the text to an InvoiceSearcher and remembers it. The
 * searcher's found and failed reports carry a serial, and ShowFound and ShowFailed drop any report
 * that is not the searcher's latest. The mark delegate receives the searched text's words only
 * when that search's rows arrive, so the marks always belong to the rows shown.
 */
#include "browse/InvoiceSearchU.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "browse/InvoiceDetailU.h"
#include "browse/InvoiceListModel.h"
#include "browse/InvoiceSearchLogic.h"
#include "browse/InvoiceSearchMarkDelegate.h"
#include "browse/InvoiceSearcher.h"
#include "common/Commonu.h"
#include "platform/sql/Database.h"
#include "platform/widgets/WindowKit.h"

TInvoiceSearchFrm::TInvoiceSearchFrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("InvoiceSearchFrm"));
    setWindowTitle(QStringLiteral("发票查询"));
    setSizeGripEnabled(true);
    PlaceOnScreen(this, QSize(1060, 540), owner);

    edtSearch = Named(new QLineEdit(this), QStringLiteral("edtSearch"));
    // The same length SearchWords cuts a text to, so the field and the search read the same text.
    edtSearch->setMaxLength(FilterMaxLength);
    edtSearch->setClearButtonEnabled(true);
    auto* caption = new QLabel(QStringLiteral("查询内容："), this);
    caption->setBuddy(edtSearch);  // names the field for screen readers
    lbResult = Named(new QLabel(QString::fromUtf8(SearchEmptyText), this), QStringLiteral("lbResult"));
    lbResult->setWordWrap(true);

    m_model = new InvoiceListModel(this, InvoiceSearchColumnCount);
    lv_Search = Named(new QTableView(this), QStringLiteral("lv_Search"));
    lv_Search->setAccessibleName(QStringLiteral("查询结果"));
    lv_Search->setModel(m_model);
    lv_Search->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv_Search->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_Search->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv_Search->setWordWrap(false);
    lv_Search->verticalHeader()->hide();
    lv_Search->verticalHeader()->setDefaultSectionSize(18);
    for (int c = 0; c < InvoiceSearchColumnCount; ++c) {
        const int width = InvoiceListColumnWidth(c);
        // A width of 1 from InvoiceListColumnWidth hides the column; 0 or less leaves the view's
        // default width.
        if (width > 1)
            lv_Search->setColumnWidth(c, width);
        else if (width == 1)
            lv_Search->hideColumn(c);
    }
    // The check boxes belong to the list windows' operations.
    lv_Search->hideColumn(colSelect);
    // Why a row was found: the seller's name beside its tax id, and the
    // matched parts marked.
    lv_Search->showColumn(colSaleName);
    lv_Search->setColumnWidth(colSaleName, 200);
    m_marks = new InvoiceSearchMarkDelegate(lv_Search);
    lv_Search->setItemDelegate(m_marks);
    new MaximisedColumnStretch(this, lv_Search);
    // Where an invoice stands and since when, beside its number.
    QHeaderView* header = lv_Search->horizontalHeader();
    // Each move reads the visual indices again after the previous one, giving number, status,
    // received date in that order, and the seller's name right after the tax id.
    header->moveSection(header->visualIndex(colStatus), header->visualIndex(colInvNumber) + 1);
    header->moveSection(header->visualIndex(colReceived), header->visualIndex(colStatus) + 1);
    header->moveSection(header->visualIndex(colSaleName), header->visualIndex(colSaleTaxId) + 1);

    auto* top = new QHBoxLayout;
    top->addWidget(caption);
    top->addWidget(edtSearch, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lbResult);
    layout->addWidget(lv_Search, 1);

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(TypingPauseMs);
    connect(m_pause, &QTimer::timeout, this, [this] { Search(); });
    connect(edtSearch, &QLineEdit::textChanged, this, [this] { edtSearchChange(); });
    connect(edtSearch, &QLineEdit::returnPressed, this, [this] { edtSearchKeyEnter(); });
    connect(lv_Search, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { RunHandler(this, [this, row = index.row()] { OpenDetail(row); }); });
    edtSearch->installEventFilter(this);
    lv_Search->installEventFilter(this);

    // Without a connection, the searcher gets an empty string, and each search reports its open
    // failure through failed.
    m_searcher = new InvoiceSearcher(CommDBConn ? CommDBConn->connectionString() : QString(), this);
    connect(m_searcher, &InvoiceSearcher::found, this,
            [this](int serial, const InvoiceSearchResult& result) { ShowFound(serial, result); });
    connect(m_searcher, &InvoiceSearcher::failed, this,
            [this](int serial, const QString& sql, const QString& error) { ShowFailed(serial, sql, error); });

    edtSearch->setFocus();
}

TInvoiceSearchFrm::~TInvoiceSearchFrm() = default;

void TInvoiceSearchFrm::Open(QWidget* owner)
{
    // On the stack: exec blocks until the dialog closes, and the searcher, a child, is destroyed
    // with the dialog on return.
    TInvoiceSearchFrm search(owner);
    search.exec();
}

void TInvoiceSearchFrm::AddShortcut(QWidget* window)
{
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window);
    // Active only while that window is the active one, so each window's Ctrl+F opens a search
    // owned by it.
    find->setContext(Qt::WindowShortcut);
    QObject::connect(find, &QShortcut::activated, window, [window] { RunHandler(window, [window] { Open(window); }); });
}

void TInvoiceSearchFrm::edtSearchChange()
{
    // A text without words searches at once, clearing the rows without waiting for the pause.
    if (SearchWords(edtSearch->text()).isEmpty()) {
        Search();  // nothing to wait for
        return;
    }
    // start restarts a running timer, so each keystroke pushes the search back by another
    // TypingPauseMs.
    m_pause->start();
}

void TInvoiceSearchFrm::edtSearchKeyEnter()
{
    Search();
}

void TInvoiceSearchFrm::Search()
{
    // Stopped so that an Enter during the pause is not followed by a second search for the same
    // text.
    m_pause->stop();
    const QString text = edtSearch->text();
    if (SearchWords(text).isEmpty()) {
        // Supersedes a search still running, so its result cannot refill the list that is cleared
        // here.
        m_searcher->cancel();
        m_model->clearRows();
        lbResult->setText(QString::fromUtf8(SearchEmptyText));
        return;
    }
    // The rows of the last search stay until the new ones replace them.
    m_searcher->search(text);
    // Only the latest serial is shown, so this is the text of whatever result ShowFound accepts.
    m_searchedText = text;
    lbResult->setText(QString::fromUtf8(SearchRunningText));
}

void TInvoiceSearchFrm::ShowFound(int serial, const InvoiceSearchResult& result)
{
    if (serial != m_searcher->latest())
        return;
    // A copy, because result is const and setRows takes its rows by move.
    QVector<ListRow> rows = result.rows;
    // The words are set before the rows, so the repaint for the new rows already marks them with
    // this search's words.
    m_marks->setWords(SearchWords(m_searchedText));
    m_model->setRows(std::move(rows));
    // Why this database's searches scan, said once in the window.
    if (!result.note.isEmpty())
        m_note = result.note;
    // For example, a result text with a note gives two lines, the result above and the note below.
    lbResult->setText(m_note.isEmpty() ? SearchResultText(result) : SearchResultText(result) + u'\n' + m_note);
}

void TInvoiceSearchFrm::ShowFailed(int serial, const QString& sql, const QString& error)
{
    if (serial != m_searcher->latest())
        return;
    m_model->clearRows();
    lbResult->setText(QString::fromUtf8(SearchFailedText));
    MsgBox(this, SqlFailureText(sql, error), mbError);
}

void TInvoiceSearchFrm::OpenDetail(int row)
{
    // The row may be stale: rows can be replaced between a double-click and this call.
    if (row < 0 || row >= m_model->list().rows.size())
        return;
    const RowCells& cells = m_model->list().rows.at(row).cells;
    // Copied by value, because exec runs the event loop and a finished search may replace the
    // rows, and with them these cells.
    const QString key = cells.value(colIndexId);
    TInvoiceDetailfrm detail(this);
    detail.IndexId = key;
    detail.ItemsFlag = cells.value(colItemsFlag);
    detail.exec();
    // A search may have replaced the rows meanwhile: the saved number goes
    // to the invoice's row, wherever it is now.
    if (!detail.OrderIdChanged)
        return;
    const QVector<ListRow>& rows = m_model->list().rows;
    // Every row with that key gets the new order number; none does if a search has dropped the
    // invoice.
    for (int r = 0; r < rows.size(); ++r)
        if (rows.at(r).cells.value(colIndexId) == key)
            m_model->setCell(r, colOrderId, detail.NewCustOrderId);
}

bool TInvoiceSearchFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Down with no modifier moves focus to a non-empty list, making its first row current if
        // none is; the key is consumed.
        if (watched == edtSearch && key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier
            && m_model->rowCount() > 0) {
            lv_Search->setFocus();
            if (!lv_Search->currentIndex().isValid())
                lv_Search->setCurrentIndex(m_model->index(0, colSerial));
            return true;
        }
        // Enter on the list opens the current row's detail; the key is consumed even when no row
        // is current.
        if (watched == lv_Search && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            const QModelIndex current = lv_Search->currentIndex();
            if (current.isValid())
                RunHandler(this, [this, row = current.row()] { OpenDetail(row); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QStringList TInvoiceSearchFrm::markedWords() const
{
    return m_marks->words();
}
