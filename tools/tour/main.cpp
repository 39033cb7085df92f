// fprz-tour PROGRAM_FOLDER [OUTPUT_FOLDER]
//
// Starts the program on the offscreen platform against PROGRAM_FOLDER,
// logs in as admin with the empty password by working the login window,
// and saves a PNG of each window into OUTPUT_FOLDER (default
// PROGRAM_FOLDER/tour), with a PDF of each print (the invoice, the
// maintenance list, the statistics) beside them. Message boxes are answered with their defaults and
// listed at the end. Prints the output folder.

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <functional>

#include "app/DataModule.h"
#include "app/LonginFrmU.h"
#include "app/MainFrmU.h"
#include "browse/InvoiceBrowseFrame.h"
#include "browse/InvoiceDetailU.h"
#include "browse/InvoiceListLogic.h"
#include "browse/InvoiceSearchLogic.h"
#include "browse/InvoiceSearchU.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/ReceivedFiles.h"
#include "controls/WhiteCircleButton.h"
#include "maintain/ExcelExport.h"
#include "platform/desktop/DialogService.h"
#include "platform/desktop/ShellServices.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/sql/Database.h"
#include "platform/widgets/DataLinkDialog.h"
#include "receive/ReceiveFrmU.h"
#include "tools/certstandin/CertStandIn.h"

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QString g_outDir;
ScriptedDialogService* g_dialogs = nullptr;
QStringList g_saved;
QString g_roadKey;      // the invoice taken along the road
QString g_receivedKey;  // an old-style invoice the receiving program stored: the road takes it
QStringList g_problems;

void save(QWidget* w, const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = QDir(g_outDir).filePath(name);
    if (w->grab().save(path))
        g_saved << path;
    else
        g_problems << QStringLiteral("cannot write ") + path;
}

template <class T> T* find(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c)
        g_problems << QStringLiteral("%1 has no %2")
                          .arg(QString::fromLatin1(w->metaObject()->className()), QString::fromLatin1(name));
    return c;
}

void click(QWidget* w, const char* name)
{
    if (auto* b = find<QPushButton>(w, name))
        b->click();
}

// Runs action once a modal window of class className is up; gives up
// after a while so the tour never hangs.
void whenModal(const char* className, std::function<void(QDialog*)> action)
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && dialog->inherits(className)) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
            return;
        }
        if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            g_problems << QStringLiteral("%1 did not come up").arg(QString::fromLatin1(className));
            // Whatever window is in the way closes; the login's own exit
            // result also ends the start-up rather than asking again.
            if (dialog)
                dialog->done(TLoginFrm::Exit);
        }
    });
    timer->start(20);
}

void keepPdf(const QString& target)
{
    if (QFileInfo::exists(target))
        g_saved << target;
    else
        g_problems << QStringLiteral("no PDF ") + target;
}

// Prints through the window's button and its preview, whose "导出PDF…"
// writes pdfName into the output folder; pictures the preview.
void printToPdf(QWidget* w, const char* button, const QString& pdfName, const QString& picture)
{
    const QString target = QDir(g_outDir).filePath(pdfName);
    QFile::remove(target);
    g_dialogs->setNextFileName(target);
    whenModal("PrintPreviewDialog", [picture](QDialog* preview) {
        if (!picture.isEmpty())
            save(preview, picture);
        if (auto* pdf = preview->findChild<QAction*>(QStringLiteral("actExportPdf")))
            pdf->trigger();
        preview->close();
    });
    click(w, button);
    keepPdf(target);
}

// The list window's "导出PDF…" of the rows listed.
void tourListPdf(QDialog* w)
{
    const QString target = QDir(g_outDir).filePath(QStringLiteral("发票列表.pdf"));
    QFile::remove(target);
    g_dialogs->setNextFileName(target);
    if (auto* pdf = w->findChild<QAction*>(QStringLiteral("actExportListPdf")))
        pdf->trigger();
    keepPdf(target);
}

// The invoice windows: query, tick the first rows, take the picture, close.
void tourListWindow(QDialog* w, const QString& picture)
{
    click(w, "BitBtn4");
    if (auto* view = find<QTableView>(w, "lv_Fp")) {
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount() && row < 4; row += 1 + row % 2)
            model->setData(model->index(row, colSelect), Qt::Checked, Qt::CheckStateRole);
    }
    save(w, picture);
    w->close();
}

// The settings window: its tab sheets.
void tourSettings(QDialog* w)
{
    save(w, "07-settings.png");
    if (auto* tabs = find<QTabWidget>(w, "PageControl1")) {
        tabs->setCurrentIndex(1);
        save(w, "08-users.png");
        if (tabs->count() > 2) {
            tabs->setCurrentIndex(2);
            save(w, "20-backup.png");
        }
    }
    w->close();
}

// The maintenance window: lists invoices of every status since 2000 until
// one with an item list turns up, opens its detail window by a double
// click and from there its item list.
void tourDetail(QDialog* w)
{
    auto* frame = qobject_cast<TInvoiceBrowseFrame*>(w);
    auto* view = find<QTableView>(w, "lv_Fp");
    auto* from = find<QDateEdit>(w, "DateTimePicker1");
    if (!frame || !view || !from) {
        w->close();
        return;
    }
    from->setDate(QDate(2000, 1, 1));
    int row = -1;
    for (QRadioButton* status : w->findChildren<QRadioButton*>()) {
        status->click();
        click(w, "BitBtn4");
        QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount() && row < 0; ++r)
            if (model->index(r, colItemsFlag).data().toString() == QStringLiteral("是"))
                row = r;
        if (row >= 0)
            break;
    }
    if (row < 0) {
        g_problems << QStringLiteral("no invoice with an item list to show");
        w->close();
        return;
    }
    whenModal("TInvoiceDetailfrm", [](QDialog* detail) {
        save(detail, "09-detail.png");
        whenModal("TInvoiceListFrm", [](QDialog* list) {
            save(list, "10-itemlist.png");
            list->close();
        });
        click(detail, "btnInvList");
        printToPdf(detail, "btnPrint", QStringLiteral("发票打印.pdf"), QStringLiteral("18-print-preview.png"));
        detail->close();
    });
    view->selectRow(row);
    frame->lv_FpDblClick();
    w->close();
}

// Lists the invoices of the status radio button `radio` and checks only the
// row of key (the first row when key is empty); returns that row's cells.
QStringList listAndCheck(QDialog* w, const char* radio, const QString& key)
{
    if (auto* rb = find<QRadioButton>(w, radio))
        rb->setChecked(true);
    click(w, "BitBtn4");
    QStringList cells;
    auto* view = find<QTableView>(w, "lv_Fp");
    if (!view)
        return cells;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString rowKey = model->index(row, colIndexId).data().toString();
        const bool pick = cells.isEmpty() && (key.isEmpty() || rowKey == key);
        model->setData(model->index(row, colSelect), pick ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        if (pick)
            for (int c = 0; c < model->columnCount(); ++c)
                cells << model->index(row, c).data().toString();
    }
    return cells;
}

// The receiving program imports the demo folder's e-invoices; the road
// then takes one of them.
void tourReceive(DbConnection& conn, const QString& einvoices)
{
    if (!QFileInfo(einvoices).isDir())
        return;
    TReceiveFrm receiver(conn, ReceivedFolder(conn), &ReadEInvoice);
    receiver.show();
    const ReceiveCounts counts = receiver.ImportPaths({einvoices});
    save(&receiver, "20-receive.png");
    if (counts.imported == 0 && counts.duplicate == 0)
        g_problems << QStringLiteral("the receiving program stored none of %1: %2").arg(einvoices, counts.text());
    try {
        DbQuery q(&conn);
        q.setSql(QStringLiteral("SELECT FIndexId FROM InvoiceMaster WHERE FStatus = 0 AND FInvCode <> '' "
                                "AND FMM1 <> '' ORDER BY FRecivetime DESC"));
        q.open();
        if (!q.eof())
            g_receivedKey = q.fieldAsString(QStringLiteral("FIndexId"));
    } catch (const std::exception&) {
        g_problems << QStringLiteral("the received invoices cannot be read");
    }
}

// The road of one invoice: a new one is matched, sent, certified in the
// stand-in certification program, fetched and listed as certified.
void tourRoad(QDialog* w)
{
    const QStringList picked = listAndCheck(w, "RadioButton1", g_receivedKey);
    if (picked.isEmpty()) {
        g_problems << QStringLiteral("no new invoice to take along the road");
        w->close();
        return;
    }
    const QString key = picked.value(colIndexId);
    click(w, "BitBtn1");  // match
    if (listAndCheck(w, "RadioButton2", key).isEmpty())
        g_problems << QStringLiteral("the matched invoice %1 is not listed").arg(key);
    save(w, "11-matched.png");
    click(w, "BitBtn2");  // send
    if (listAndCheck(w, "RadioButton3", key).isEmpty())
        g_problems << QStringLiteral("the sent invoice %1 is not listed as being certified").arg(key);
    save(w, "12-sent.png");
    {
        TCertStandIn standIn(BuyerInfo.RenZhenDb);
        standIn.show();
        if (!standIn.SelectInvoice(picked.value(colInvCode), picked.value(colInvNumber)))
            g_problems << QStringLiteral("the stand-in does not list %1").arg(key);
        save(&standIn, "13-standin.png");
        click(&standIn, "btnPass");
    }
    click(w, "BitBtn3");  // fetch
    if (listAndCheck(w, "RadioButton4", key).isEmpty())
        g_problems << QStringLiteral("the invoice %1 is not listed as certified").arg(key);
    save(w, "14-certified.png");
    g_roadKey = key;
    w->close();
}

// The maintenance window: the road invoice's history from its detail
// window, then "发票统计" of this year by certification month.
void tourHistoryAndStats(QDialog* w)
{
    auto* frame = qobject_cast<TInvoiceBrowseFrame*>(w);
    auto* view = find<QTableView>(w, "lv_Fp");
    const QStringList picked = listAndCheck(w, "RadioButton5", g_roadKey);
    if (!frame || !view || picked.isEmpty()) {
        g_problems << QStringLiteral("the invoice %1 is not listed for its history").arg(g_roadKey);
    } else {
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->index(row, colIndexId).data().toString() == g_roadKey)
                view->selectRow(row);
        whenModal("TInvoiceDetailfrm", [](QDialog* detail) {
            whenModal("TStatusHistoryFrm", [](QDialog* history) {
                save(history, "16-history.png");
                history->close();
            });
            click(detail, "btnHistory");
            detail->close();
        });
        frame->lv_FpDblClick();
    }
    whenModal("TInvoiceStatsFrm", [](QDialog* stats) {
        const QDate today = QDate::currentDate();
        if (auto* year = find<QSpinBox>(stats, "edtYear"))
            year->setValue(today.year());
        if (auto* from = find<QSpinBox>(stats, "edtFromMonth"))
            from->setValue(1);
        if (auto* to = find<QSpinBox>(stats, "edtToMonth"))
            to->setValue(today.month());
        if (auto* grouping = find<QComboBox>(stats, "cbGrouping"))
            grouping->setCurrentIndex(1);  // by receipt: the demo's invoices arrive all year
        click(stats, "btnStat");
        // Without its plugin the chart is a line of text saying why.
        if (auto* noChart = stats->findChild<QLabel*>(QStringLiteral("chartTax")))
            g_problems << QStringLiteral("the statistics window has no chart: ") + noChart->text();
        save(stats, "17-stats.png");
        printToPdf(stats, "btnPrint", QStringLiteral("发票统计.pdf"), QString());
        stats->close();
    });
    click(w, "btnStats");
    w->close();
}

// "发票查询" from the maintenance window's button: a word most sellers'
// names hold, so the picture shows invoices of every status and month.
void tourSearch(QDialog* w)
{
    whenModal("TInvoiceSearchFrm", [](QDialog* search) {
        auto* window = qobject_cast<TInvoiceSearchFrm*>(search);
        auto* edit = find<QLineEdit>(search, "edtSearch");
        auto* line = find<QLabel>(search, "lbResult");
        if (window && edit && line) {
            edit->setText(QStringLiteral("公司"));
            window->Search();
            QElapsedTimer waited;
            waited.start();
            while (line->text() == QString::fromUtf8(SearchRunningText) && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!line->text().startsWith(QStringLiteral("找到")))
                g_problems << QStringLiteral("the search found nothing: ") + line->text();
            save(search, "19-search.png");
        }
        search->close();
    });
    click(w, "btnSearch");
    w->close();
}

// The maintenance window exports every listed invoice into the output
// folder; the picture is taken while the progress panel shows.
void tourExport(QDialog* w)
{
    if (!QFileInfo::exists(ExcelTemplateFileName())) {
        out() << "no workbook template in the program folder: export not shown" << Qt::endl;
        return;
    }
    click(w, "BitBtn4");
    if (auto* all = find<QCheckBox>(w, "chkSelect"))
        all->click();
    const QString target = QDir(g_outDir).filePath(QStringLiteral("发票数据导出.xls"));
    QFile::remove(target);
    g_dialogs->setNextFileName(target);
    auto* panel = find<QWidget>(w, "jind_pnl");
    auto* gauge = find<QProgressBar>(w, "Gauge1");
    if (!panel || !gauge)
        return;
    bool pictured = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!pictured && panel->isVisible() && gauge->value() > gauge->maximum() / 2) {
            pictured = true;
            save(w, "15-export.png");
        }
    });
    probe.start(0);
    click(w, "btndataOut");
    probe.stop();
    if (!pictured)
        g_problems << QStringLiteral("the export's progress panel was not seen");
    if (!g_dialogs->texts().contains(QString::fromUtf8(ExportDoneText)))
        g_problems << QStringLiteral("the export did not finish");
    else
        out() << "exported " << gauge->maximum() << " invoices to " << target << Qt::endl;
}

// Start-up against a folder must not ask anyone: the data link windows
// are only pictured.
class NoDataLinkUi : public DataLinkUi {
public:
    void editFile(const QString&) override {}
    QString promptConnectionString(const QString& current) override { return current; }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        QTextStream(stderr) << "usage: fprz-tour PROGRAM_FOLDER [OUTPUT_FOLDER]" << Qt::endl;
        return 2;
    }
    const QString folder = QFileInfo(args[1]).absoluteFilePath();
    g_outDir = args.size() == 3 ? QFileInfo(args[2]).absoluteFilePath() : QDir(folder).filePath("tour");
    if (!QDir().mkpath(g_outDir)) {
        QTextStream(stderr) << "fprz-tour: cannot create " << g_outDir << Qt::endl;
        return 1;
    }
    SetProgramFolder(folder);
    ScriptedDialogService dialogs;
    DialogService::setInstance(&dialogs);
    g_dialogs = &dialogs;

    NoDataLinkUi noUi;
    TDataModule1 dataModule(&noUi);
    if (!dataModule.DataModuleCreate()) {
        QTextStream(stderr) << "fprz-tour: the invoice database of " << folder
                            << " cannot be opened: " << dialogs.texts().join(u' ') << Qt::endl;
        return 1;
    }

    {
        DataLinkDialog link(DataLinkDialog::Mode::Editor);
        link.loadFile(QDir(folder).filePath("DataConnect.udl"));
        link.show();
        save(&link, "01-datalink.png");
    }

    TInvoiceDetailfrm::RegisterWithInvoiceLists();
    TMainFrm mainFrm;
    whenModal("TLoginFrm", [](QDialog* login) {
        save(login, "02-login.png");
        whenModal("TPsdEditFrm", [](QDialog* psd) {
            save(psd, "03-password.png");
            click(psd, "BitBtn2");
        });
        click(login, "BitBtn3");
        if (auto* e = find<QLineEdit>(login, "Edit1"))
            e->setText("admin");
        if (auto* e = find<QLineEdit>(login, "Edit3"))
            e->clear();
        click(login, "BitBtn1");
    });
    if (!mainFrm.FormCreate()) {
        QTextStream(stderr) << "fprz-tour: the login as admin with the empty password failed; the tour needs "
                               "the user admin in the invoice database of "
                            << folder << " still to have the empty password. Messages: " << dialogs.texts().join(" / ")
                            << Qt::endl;
        return 1;
    }
    mainFrm.show();
    // The pointer over the certification button: its raised edge shows.
    if (auto* button = find<TWhiteCircleButton>(&mainFrm, "WhiteCircleButton3")) {
        const QPointF inside(button->width() / 2.0, button->height() / 2.0);
        QEnterEvent enter(inside, inside, button->mapToGlobal(inside));
        QCoreApplication::sendEvent(button, &enter);
    }
    save(&mainFrm, "04-main.png");

    whenModal("TInvoiceCheckfrm", [](QDialog* w) { tourListWindow(w, "05-certify.png"); });
    mainFrm.ShowChildForm(TMainFrm::CheckForm);
    whenModal("TInvoiceQueryfrm", [](QDialog* w) {
        tourExport(w);
        tourListPdf(w);
        tourListWindow(w, "06-maintain.png");
    });
    mainFrm.ShowChildForm(TMainFrm::QueryForm);
    whenModal("TSysSetFrm", [](QDialog* w) { tourSettings(w); });
    mainFrm.ShowChildForm(TMainFrm::SettingsForm);
    whenModal("TInvoiceQueryfrm", [](QDialog* w) { tourDetail(w); });
    mainFrm.ShowChildForm(TMainFrm::QueryForm);
    tourReceive(dataModule.Database()->connection(), QDir(folder).filePath(QStringLiteral("电子发票")));
    whenModal("TInvoiceCheckfrm", [](QDialog* w) { tourRoad(w); });
    mainFrm.ShowChildForm(TMainFrm::CheckForm);
    whenModal("TInvoiceQueryfrm", [](QDialog* w) { tourHistoryAndStats(w); });
    mainFrm.ShowChildForm(TMainFrm::QueryForm);
    whenModal("TInvoiceQueryfrm", [](QDialog* w) { tourSearch(w); });
    mainFrm.ShowChildForm(TMainFrm::QueryForm);

    for (const QString& p : std::as_const(g_saved))
        out() << "saved " << p << Qt::endl;
    for (const QString& t : dialogs.texts())
        out() << "message: " << t << Qt::endl;
    for (const QString& p : std::as_const(g_problems))
        QTextStream(stderr) << "fprz-tour: " << p << Qt::endl;
    out() << "pictures in " << g_outDir << Qt::endl;
    DialogService::setInstance(nullptr);
    return g_problems.isEmpty() ? 0 : 1;
}
