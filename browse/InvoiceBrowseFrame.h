#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "browse/InvoiceListLogic.h"
#include "browse/StatusChoices.h"
#include "platform/widgets/WaitCursor.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QVBoxLayout;
class QWidget;
class InvoiceListModel;
class QHideEvent;
class InvoiceListDocument;

// The frame both invoice list windows share: the query conditions, the
// query button, the purple instructions, lv_Fp with its check boxes, the
// select-all box and the selection totals. Each window adds its own
// operation buttons below the query button.
class TInvoiceBrowseFrame : public QDialog {
    Q_OBJECT
public:
    struct FrameLayout {
        QString caption;               // window caption
        QSize size;                    // initial size
        QString queryButtonCaption;    // BitBtn4
        QList<StatusChoice> statuses;  // RadioButton1.. top to bottom
        QStringList instructions;      // one purple label per line
    };

    // Opens the invoice detail window for a row. It receives the row's
    // "索引号" and "清单" texts and returns true with *newOrderId when the
    // order number was saved there; the frame then writes it into the row's
    // "订单号" cell. Until a detail window registers itself, a double-click
    // only runs its checks.
    using DetailOpener =
        std::function<bool(QWidget* owner, const QString& indexId, const QString& itemsFlag, QString* newOrderId)>;
    static void SetDetailOpener(DetailOpener opener);

    // Runs the query and fills lv_Fp (also the refresh after an operation).
    void BitBtn4Click();
    void chkSelectClick();
    void lv_FpClick();
    void lv_FpColumnClick(int column);
    void lv_FpDblClick();
    void UpdateSelectionTotals();

    // The status code of the checked radio button (0 when none is checked).
    int SelectedStatus() const;
    InvoiceQueryConditions Conditions() const;

    InvoiceListModel* listModel() const { return m_model; }

    // Printing the list (context menu of lv_Fp, Ctrl+P): the preview with
    // the system's printers, and the PDF export.
    void PrintListClick();
    void ExportListPdfClick();
    // The list as printed: the rows shown in the list's order and columns,
    // only the checked ones when some are checked and the user says so;
    // null when the user cancelled that question.
    std::unique_ptr<InvoiceListDocument> ListDocument();
    QString ListPdfName() const;

signals:
    // A radio button became checked, whichever way (click, arrow key, code).
    void SelectedStatusChanged(int status);

protected:
    TInvoiceBrowseFrame(QWidget* owner, const FrameLayout& layout);

    void FormCreate();
    // Adds an operation button below the last one.
    QPushButton* addOperationButton(const QString& objectName, const QString& caption);
    // Places w between the top panel and the list.
    void addBelowTopPanel(QWidget* w);
    // Runs the guard of the operations on checked rows.
    bool RowsGuard(const QString& noRowsText = QString::fromUtf8(GuardNoRowsText),
                   const QString& noCheckedText = QString::fromUtf8(GuardNoCheckedText));

    // Runs an operation's walk over the checked rows under the hourglass,
    // then queries the list again (BitBtn4Click), also when the walk ended
    // with an error.
    void WalkThenQuery(const std::function<void()>& walk);

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing the window discards the list: the window object lives on,
    // hidden, until the program ends.
    void hideEvent(QHideEvent* event) override;

private:
    void InstallListPrinting();
    // Enter in a condition field runs the query; Space in the list ticks
    // or unticks the current row. Both add to the written keys.
    void InstallQueryKeys();
    void ToggleCurrentRow();

    // What the rows shown were queried with: the print's header tells it.
    std::optional<InvoiceQueryConditions> m_queried;
    QList<QRadioButton*> m_radios;
    QPushButton* BitBtn4 = nullptr;
    QWidget* Panel2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QDateEdit* DateTimePicker2 = nullptr;
    QLineEdit* edtOrderId = nullptr;
    QLineEdit* edtXiaoFsh = nullptr;
    QLineEdit* edtXiaoFmc = nullptr;
    QCheckBox* chkSelect = nullptr;
    QLabel* xuanzfpzs_lb = nullptr;
    QLabel* fapje_lb = nullptr;
    QLabel* fapse_lb = nullptr;
    QTableView* lv_Fp = nullptr;
    InvoiceListModel* m_model = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    int m_nextButtonY = 0;
    static DetailOpener s_detailOpener;
};
