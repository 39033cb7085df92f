/*
 * Builds the dialog that the invoice list windows share. A fixed-height top panel holds status
 * radio buttons, a date range, three text filters, a column of operation buttons, instruction
 * labels, a select-all box and three totals labels, with a table view over InvoiceListModel below
 * it. BitBtn4Click reads the controls into Conditions, records them in m_queried and fills the
 * model through QueryInvoices; WalkThenQuery reuses it as the refresh after an operation. Check
 * toggles, select-all, clicks and header sorts all end in UpdateSelectionTotals. An event filter
 * turns Enter in a condition field into a query, Space in the list into a tick, and mouse releases
 * and double-clicks into queued handlers. Printing and PDF export build an InvoiceListDocument
 * from the model, the visible columns and the last query's conditions.
 */
#include "browse/InvoiceBrowseFrame.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include "browse/InvoiceListDocument.h"
#include "browse/InvoiceListModel.h"
#include "browse/InvoiceSearchU.h"
#include "platform/desktop/DialogService.h"
#include "platform/widgets/PrintPreview.h"
#include "platform/widgets/WindowKit.h"

// Shared by every frame. It stays empty until SetDetailOpener is called, and until then
// lv_FpDblClick stops after its checks.
TInvoiceBrowseFrame::DetailOpener TInvoiceBrowseFrame::s_detailOpener;

void TInvoiceBrowseFrame::SetDetailOpener(DetailOpener opener)
{
    s_detailOpener = std::move(opener);
}

namespace {

// Places a label at a fixed pixel rectangle in parent, 20 pixels high unless h says otherwise.
QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h = 20)
{
    return PlacedLabel(parent, QString(), text, QRect(x, y, w, h));
}

constexpr int kButtonX = 576;
// With the first button at y 10, the sixth starts at 10 + 5 × 32 = 170 and ends at 198, above the
// totals at 205.
constexpr int kButtonWidth = 128;
constexpr int kButtonHeight = 28;
// six buttons must end above the totals line at y 205
constexpr int kButtonStep = 32;
// The select-all box ends at y 224, so it fits within the panel's 233 pixels.
constexpr int kPanelHeight = 233;

}  // namespace

// The order of steps matters: InstallQueryKeys scans GroupBox1's children once, so it must come
// after every field exists. FormCreate runs last, once the date pickers exist.
TInvoiceBrowseFrame::TInvoiceBrowseFrame(QWidget* owner, const FrameLayout& layout) : QDialog(owner)
{
    setWindowTitle(layout.caption);
    setSizeGripEnabled(true);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(kPanelHeight);
    m_mainLayout->addWidget(Panel2);

    // ---- conditions
    GroupBox1 = new QGroupBox(QStringLiteral("查询条件"), Panel2);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(16, 8, 545, 185);
    int y = 22;
    // The radio buttons sit 26 pixels apart from y 22. Each one carries its status code as a
    // property, which SelectedStatus and ListDocument read back.
    for (int i = 0; i < layout.statuses.size(); ++i) {
        auto* rb = new QRadioButton(layout.statuses.at(i).caption, GroupBox1);
        rb->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        rb->setProperty("statusCode", layout.statuses.at(i).code);
        rb->setGeometry(12, y, 130, 20);
        y += 26;
        m_radios.append(rb);
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            // Only the button turning on emits, so one change of status emits once rather than
            // also for the button turning off.
            if (on)
                emit SelectedStatusChanged(SelectedStatus());
        });
    }
    // This emits SelectedStatusChanged during construction, before any outside object can have
    // connected to it.
    if (!m_radios.isEmpty())
        m_radios.first()->setChecked(true);

    // The users read Chinese dates whatever locale the machine runs in.
    const QString longDate = QStringLiteral("yyyy年M月d日");
    makeLabel(GroupBox1, QStringLiteral("接收日期："), 150, 24, 70);
    DateTimePicker1 = new QDateEdit(GroupBox1);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setGeometry(222, 22, 145, 24);
    makeLabel(GroupBox1, QStringLiteral("到"), 374, 24, 20);
    DateTimePicker2 = new QDateEdit(GroupBox1);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    DateTimePicker2->setGeometry(392, 22, 145, 24);
    for (QDateEdit* p : {DateTimePicker1, DateTimePicker2}) {
        p->setCalendarPopup(true);
        p->setDisplayFormat(longDate);
    }

    // Each filter member is assigned through its address in the loop, so all three pointers are
    // set when the loop ends. The edits sit at y 58, 90 and 122.
    const struct {
        const char* label;
        const char* name;
        QLineEdit** edit;
    } edits[] = {
        {"订单号码：", "edtOrderId", &edtOrderId},
        {"销方税号：", "edtXiaoFsh", &edtXiaoFsh},
        {"销方名称：", "edtXiaoFmc", &edtXiaoFmc},
    };
    y = 58;
    for (const auto& e : edits) {
        QLabel* label = makeLabel(GroupBox1, QString::fromUtf8(e.label), 150, y + 2, 70);
        *e.edit = new QLineEdit(GroupBox1);
        label->setBuddy(*e.edit);  // names the edit for screen readers
        (*e.edit)->setObjectName(QLatin1String(e.name));
        (*e.edit)->setGeometry(222, y, 315, 24);
        (*e.edit)->setMaxLength(FilterMaxLength);
        y += 32;
    }
    makeLabel(GroupBox1, QStringLiteral("注：订单号码，销方税号，销方名称为模糊查询条件"), 150, 157, 390);

    // ---- operation buttons
    m_nextButtonY = 10;
    BitBtn4 = addOperationButton(QStringLiteral("BitBtn4"), layout.queryButtonCaption);
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });

    // ---- instructions
    int ly = 8;
    // Instruction lines are 16 pixels apart from y 8, so fourteen lines fit within the panel's
    // 233-pixel height.
    for (const QString& line : layout.instructions) {
        QLabel* l = makeLabel(Panel2, line, 715, ly, 345, 16);
        l->setStyleSheet(QStringLiteral("color: purple;"));
        ly += 16;
    }

    // ---- select-all and totals
    chkSelect = new QCheckBox(QStringLiteral("全选"), Panel2);
    chkSelect->setObjectName(QStringLiteral("chkSelect"));
    chkSelect->setGeometry(9, 204, 90, 20);
    connect(chkSelect, &QCheckBox::clicked, this, [this] { RunHandler(this, [this] { chkSelectClick(); }); });
    xuanzfpzs_lb = makeLabel(Panel2, QStringLiteral("选中的发票张数为："), 100, 205, 195);
    xuanzfpzs_lb->setObjectName(QStringLiteral("xuanzfpzs_lb"));
    fapje_lb = makeLabel(Panel2, QStringLiteral("选中的发票金额为："), 300, 205, 225);
    fapje_lb->setObjectName(QStringLiteral("fapje_lb"));
    fapse_lb = makeLabel(Panel2, QStringLiteral("选中的发票税额为："), 532, 205, 260);
    fapse_lb->setObjectName(QStringLiteral("fapse_lb"));

    // ---- the list
    m_model = new InvoiceListModel(this);
    lv_Fp = new QTableView(this);
    lv_Fp->setObjectName(QStringLiteral("lv_Fp"));
    lv_Fp->setModel(m_model);
    lv_Fp->setShowGrid(true);
    lv_Fp->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv_Fp->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv_Fp->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv_Fp->setSortingEnabled(false);
    lv_Fp->setWordWrap(false);
    lv_Fp->verticalHeader()->setVisible(false);
    lv_Fp->verticalHeader()->setDefaultSectionSize(18);
    lv_Fp->horizontalHeader()->setHighlightSections(false);
    lv_Fp->horizontalHeader()->setSectionsClickable(true);
    lv_Fp->horizontalHeader()->setStretchLastSection(false);
    // A minimum of 1 lets a column be shrunk to a single pixel; ListDocument treats such a column
    // as hidden.
    lv_Fp->horizontalHeader()->setMinimumSectionSize(1);
    QFont font(QStringLiteral("宋体"));
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(12);
    lv_Fp->setFont(font);
    // The selection stays visible when the list loses the focus.
    QPalette pal = lv_Fp->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    lv_Fp->setPalette(pal);
    for (int c = 0; c < InvoiceListColumnCount; ++c) {
        int w = InvoiceListColumnWidth(c);
        // A width of 0 means the column fits its caption: the caption's advance plus 16, so a
        // 48-pixel caption gives a 64-pixel column.
        if (w == 0)
            w = lv_Fp->horizontalHeader()->fontMetrics().horizontalAdvance(InvoiceListCaptions().at(c)) + 16;
        lv_Fp->setColumnWidth(c, w);
    }
    m_mainLayout->addWidget(lv_Fp, 1);

    connect(lv_Fp->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { lv_FpColumnClick(column); });
    connect(m_model, &InvoiceListModel::checkToggled, this, [this] { UpdateSelectionTotals(); });
    // The viewport receives the list's mouse events and the view itself its key events, so
    // eventFilter needs both.
    lv_Fp->viewport()->installEventFilter(this);
    lv_Fp->installEventFilter(this);
    // This needs lv_Fp, so it must follow the list's creation.
    InstallListPrinting();
    TInvoiceSearchFrm::AddShortcut(this);

    PlaceOnScreen(this, layout.size, owner);
    new MaximisedColumnStretch(this, lv_Fp);
    InstallQueryKeys();

    FormCreate();
}

void TInvoiceBrowseFrame::FormCreate()
{
    // The default range is the current month, from its first day to its last.
    const QDateTime now = QDateTime::currentDateTime();
    DateTimePicker1->setDate(MonthFirstDay(now).date());
    DateTimePicker2->setDate(MonthLastDay(now).date());
}

QPushButton* TInvoiceBrowseFrame::addOperationButton(const QString& objectName, const QString& caption)
{
    auto* b = new QPushButton(caption, Panel2);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    b->setGeometry(kButtonX, m_nextButtonY, kButtonWidth, kButtonHeight);
    m_nextButtonY += kButtonStep;
    return b;
}

void TInvoiceBrowseFrame::addBelowTopPanel(QWidget* w)
{
    // Each widget is inserted just before the list, so several calls stack in call order between
    // the panel and the list.
    m_mainLayout->insertWidget(m_mainLayout->indexOf(lv_Fp), w);
}

int TInvoiceBrowseFrame::SelectedStatus() const
{
    // The first checked button wins. The result is 0 when none is checked, for example when the
    // layout gave no statuses.
    for (QRadioButton* rb : m_radios)
        if (rb->isChecked())
            return rb->property("statusCode").toInt();
    return 0;
}

// A snapshot of the controls as they stand at the call, with the texts as typed.
InvoiceQueryConditions TInvoiceBrowseFrame::Conditions() const
{
    InvoiceQueryConditions c;
    c.status = SelectedStatus();
    c.start = DateTimePicker1->date();
    c.end = DateTimePicker2->date();
    c.orderId = edtOrderId->text();
    c.saleTaxId = edtXiaoFsh->text();
    c.saleName = edtXiaoFmc->text();
    return c;
}

void TInvoiceBrowseFrame::BitBtn4Click()
{
    RunHandler(this, [this] {
        WaitCursor wait;
        // The list is cleared first, so a failed query leaves it empty. m_queried is set before
        // the query runs, so a failed query still records its conditions. Exceptions other than
        // ListQueryFailed pass on to RunHandler.
        m_model->clearRows();
        m_queried = Conditions();
        try {
            m_model->setRows(QueryInvoices(*m_queried));
        } catch (const ListQueryFailed&) {
            // Its box has said what failed; the list stays empty.
        }
    });
}

void TInvoiceBrowseFrame::WalkThenQuery(const std::function<void()>& walk)
{
    try {
        // The WaitCursor's scope ends before the requery, which opens its own. On any exception
        // the list is queried again and the exception is rethrown to the caller.
        WaitCursor wait;
        walk();
    } catch (...) {
        BitBtn4Click();
        throw;
    }
    BitBtn4Click();
}

void TInvoiceBrowseFrame::chkSelectClick()
{
    // clicked fires after the state has changed, so isChecked already holds the new state, and the
    // caption follows it.
    const bool on = chkSelect->isChecked();
    chkSelect->setText(on ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    m_model->setAllChecked(on);
    UpdateSelectionTotals();
}

void TInvoiceBrowseFrame::lv_FpClick()
{
    UpdateSelectionTotals();
}

void TInvoiceBrowseFrame::lv_FpColumnClick(int column)
{
    RunHandler(this, [this, column] {
        m_model->sortByColumn(column);
        UpdateSelectionTotals();
    });
}

void TInvoiceBrowseFrame::lv_FpDblClick()
{
    RunHandler(this, [this] {
        // With nothing in the list or nothing selected, the double-click does nothing.
        if (m_model->rowCount() == 0)
            return;
        const QModelIndexList selected = lv_Fp->selectionModel()->selectedRows();
        if (selected.isEmpty())
            return;
        // The topmost selected row is opened, not necessarily the one clicked: selecting rows 5
        // and 2 opens row 2.
        int row = selected.first().row();
        for (const QModelIndex& i : selected)
            row = std::min(row, i.row());
        if (!s_detailOpener)
            return;
        const RowCells& cells = m_model->list().rows.at(row).cells;
        QString newOrderId;
        // On a save, only the order-number cell of that row is rewritten; the list is not queried
        // again.
        if (s_detailOpener(this, cells.value(colIndexId), cells.value(colItemsFlag), &newOrderId))
            m_model->setCell(row, colOrderId, newOrderId);
    });
}

void TInvoiceBrowseFrame::UpdateSelectionTotals()
{
    const SelectionTotalTexts t = SelectionTotalsText(m_model->selectionTotals());
    xuanzfpzs_lb->setText(t.count);
    fapje_lb->setText(t.amount);
    fapse_lb->setText(t.tax);
}

bool TInvoiceBrowseFrame::RowsGuard(const QString& noRowsText, const QString& noCheckedText)
{
    return CheckRowsGuard(this, m_model->list(), noRowsText, noCheckedText);
}

void TInvoiceBrowseFrame::InstallQueryKeys()
{
    // findChildren searches recursively. Widgets nested inside a field may also get the filter,
    // but eventFilter acts on Enter only for direct children of GroupBox1.
    for (QWidget* field : GroupBox1->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(field) || qobject_cast<QDateEdit*>(field) || qobject_cast<QRadioButton*>(field))
            field->installEventFilter(this);
}

void TInvoiceBrowseFrame::ToggleCurrentRow()
{
    const QModelIndex current = lv_Fp->currentIndex();
    if (!current.isValid())
        return;
    // The tick goes through setData on the select column, the same way a click on the box changes
    // it.
    const QModelIndex box = m_model->index(current.row(), colSelect);
    const bool on = m_model->data(box, Qt::CheckStateRole).toInt() == Qt::Checked;
    m_model->setData(box, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

bool TInvoiceBrowseFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is ignored, so keypad Enter counts as plain, while Shift, Ctrl or
        // Alt combinations pass on untouched.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (watched == lv_Fp && key->key() == Qt::Key_Space && plain) {
            RunHandler(this, [this] { ToggleCurrentRow(); });
            // The key is consumed, so the view does not also act on Space.
            return true;
        }
        // Enter in a condition runs the query, as its button does; a date
        // field's open calendar takes its own Enter first.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plain && watched != lv_Fp
            && watched->parent() == GroupBox1) {
            // A date typed but not yet taken counts, as when the field is left.
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(watched))
                spin->interpretText();
            BitBtn4Click();
            return true;
        }
    }
    if (lv_Fp && watched == lv_Fp->viewport()) {
        // Mouse events are only observed, never consumed, and reach the view through the base
        // filter.
        if (event->type() == QEvent::MouseButtonRelease) {
            // After the view has handled the click (a check box toggles on release).
            QMetaObject::invokeMethod(
                this, [this] { lv_FpClick(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // Queued so that the view updates its selection before lv_FpDblClick reads it.
            QMetaObject::invokeMethod(
                this, [this] { lv_FpDblClick(); }, Qt::QueuedConnection);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TInvoiceBrowseFrame::hideEvent(QHideEvent* event)
{
    // A minimised window gets a spontaneous hide and keeps its list.
    if (!event->spontaneous()) {
        // After an explicit hide or close, reopening starts with an empty list, and printing falls
        // back to the controls' current values.
        m_model->clearRows();
        m_queried.reset();
    }
    QDialog::hideEvent(event);
}

void TInvoiceBrowseFrame::InstallListPrinting()
{
    auto* print = new QAction(QString::fromUtf8(PrintListCaption), this);
    print->setObjectName(QStringLiteral("actPrintList"));
    // Ctrl+P works anywhere in the window. The PDF action has no shortcut and is reached only
    // through the list's context menu.
    print->setShortcut(QKeySequence::Print);
    print->setShortcutContext(Qt::WindowShortcut);
    addAction(print);
    connect(print, &QAction::triggered, this, [this] { PrintListClick(); });
    auto* pdf = new QAction(QString::fromUtf8(ExportPdfCaption), this);
    pdf->setObjectName(QStringLiteral("actExportListPdf"));
    connect(pdf, &QAction::triggered, this, [this] { ExportListPdfClick(); });
    lv_Fp->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lv_Fp, &QWidget::customContextMenuRequested, this, [this, print, pdf](const QPoint& at) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("listMenu"));
        menu.addAction(print);
        menu.addAction(pdf);
        menu.exec(lv_Fp->viewport()->mapToGlobal(at));
    });
}

std::unique_ptr<InvoiceListDocument> TInvoiceBrowseFrame::ListDocument()
{
    const ListViewData& list = m_model->list();
    const int checked = m_model->selectionTotals().count;
    bool checkedOnly = false;
    // The question is asked only when some but not all rows are checked, so 3 of 10 asks, while 0
    // or 10 of 10 prints all rows. Yes prints only the checked rows, the other answer prints all,
    // and Cancel returns null.
    if (checked > 0 && checked < list.rows.size()) {
        const int answer = DialogService::instance().choiceBox(
            this, QString::fromUtf8(PrintCheckedQuestionText).arg(checked).arg(list.rows.size()),
            QString::fromUtf8(PrintCheckedAnswerText), QString::fromUtf8(PrintAllAnswerText));
        if (answer == DialogService::Cancel)
            return nullptr;
        checkedOnly = answer == DialogService::Yes;
    }
    // The columns as the list shows them, left to right.
    QVector<ListPrintColumn> columns;
    const QHeaderView* header = lv_Fp->horizontalHeader();
    // Walking in visual order keeps columns the user dragged in their shown order. The check-box
    // column, hidden columns and those of 1 pixel or less are skipped.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int c = header->logicalIndex(visual);
        if (c == colSelect || header->isSectionHidden(c) || header->sectionSize(c) <= 1)
            continue;
        // The caption without the sort's arrow: the paper has no sort to click.
        columns.append({c, InvoiceListCaptions().value(c), double(header->sectionSize(c))});
    }
    ListPrintFacts facts;
    facts.company = BuyerInfo.GouFMc;
    facts.window = windowTitle();
    // The conditions of the query that filled the list, not the controls
    // as they stand now; a list filled otherwise goes by the controls.
    const InvoiceQueryConditions queried = m_queried.value_or(Conditions());
    // The status caption is found by matching codes; if no button has the queried code,
    // facts.status keeps its default.
    for (QRadioButton* rb : m_radios)
        if (rb->property("statusCode").toInt() == queried.status)
            facts.status = rb->text();
    facts.from = queried.start;
    facts.to = queried.end;
    facts.orderId = queried.orderId;
    facts.saleTaxId = queried.saleTaxId;
    facts.saleName = queried.saleName;
    facts.printedBy = PrintingUser();
    facts.printedAt = QDateTime::currentDateTime();
    facts.checkedOnly = checkedOnly;
    return std::make_unique<InvoiceListDocument>(list, ListPrintRows(list, checkedOnly), std::move(columns),
                                                 std::move(facts));
}

QString TInvoiceBrowseFrame::ListPdfName() const
{
    // The name is the window title, the fixed text and today's date as yyyyMMdd.
    return QStringLiteral("%1发票列表%2.pdf")
        .arg(windowTitle(), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

void TInvoiceBrowseFrame::PrintListClick()
{
    RunHandler(this, [this] {
        // A null document means the user cancelled the checked-rows question, so nothing is shown.
        if (std::unique_ptr<InvoiceListDocument> doc = ListDocument())
            PreviewDocument(this, *doc, ListPdfName());
    });
}

void TInvoiceBrowseFrame::ExportListPdfClick()
{
    RunHandler(this, [this] {
        if (std::unique_ptr<InvoiceListDocument> doc = ListDocument())
            ExportDocumentPdf(this, *doc, ListPdfName());
    });
}
