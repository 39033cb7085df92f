/*
 * Drives the receiving window on a test database with a ScriptedReader, so each outcome depends
 * only on the file name, never on the file's contents. SetUp registers three names, two of which
 * carry the same old-style invoice. It writes four files, three of them under a subfolder, so one
 * import gives imported, duplicate and refused results. Tests choose files through the scripted
 * dialog service, by drag and drop, or through ImportPaths, then read the result table, summary,
 * progress widgets and database.
 */
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "ReceiveTestSupport.h"
#include "common/ReceivedFiles.h"
#include "platform/desktop/DialogService.h"
#include "receive/ReceiveFrmU.h"
#include "support/TestDb.h"
#include "support/WithDialogs.h"

namespace {

class ReceiveFrmTest : public WithDialogs {
protected:
    void SetUp() override
    {
        WithDialogs::SetUp();
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(inbox.isValid());
        reader.add(QStringLiteral("old.ofd"), SampleOldStyleInvoice());
        reader.add(QStringLiteral("again.pdf"), SampleOldStyleInvoice());
        reader.add(QStringLiteral("digital.xml"), SampleFullyDigitalInvoice());
        for (const char* name : {"old.ofd", "deep/again.pdf", "deep/digital.xml", "deep/readme.txt"})
            ASSERT_TRUE(WriteFile(QDir(inbox.path()).filePath(QString::fromUtf8(name)), "bytes"));
    }
    // Returns the text in column of the first row whose file column equals file, or <no line> when
    // no row matches.
    QString cell(QTableWidget* list, const QString& file, int column)
    {
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->item(row, TReceiveFrm::colFile)->text() == file)
                return list->item(row, column)->text();
        return QStringLiteral("<no line>");
    }

    TestDb db;
    QTemporaryDir inbox;
    ScriptedReader reader;
};

TEST_F(ReceiveFrmTest, ImportsAFolderChosenInTheDialogAndListsTheResults)
{
    // The window takes the connection, the folder that stored files go to, and the reader.
    TReceiveFrm frm(db.conn(), ReceivedFolder(db.conn()), reader.reader());
    frm.show();
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Email发票接收"));
    // The scripted dialog answers the folder choice with the inbox.
    dialogs.setNextFileName(inbox.path());
    QTest::mouseClick(frm.findChild<QPushButton*>(QStringLiteral("ImportFolderButton")), Qt::LeftButton);

    auto* list = frm.findChild<QTableWidget*>(QStringLiteral("ResultList"));
    ASSERT_NE(list, nullptr);
    // Four rows, because the files under deep are read as well as old.ofd.
    ASSERT_EQ(list->rowCount(), 4);
    // A folder is read in name order: deep/again.pdf comes before old.ofd.
    EXPECT_EQ(cell(list, QStringLiteral("again.pdf"), TReceiveFrm::colResult), QStringLiteral("已导入"));
    // old.ofd holds the same invoice as again.pdf, which was read first.
    EXPECT_EQ(cell(list, QStringLiteral("old.ofd"), TReceiveFrm::colResult), QStringLiteral("重复"));
    EXPECT_EQ(cell(list, QStringLiteral("digital.xml"), TReceiveFrm::colNumber),
              QStringLiteral("26442000000012345678"));
    EXPECT_EQ(cell(list, QStringLiteral("digital.xml"), TReceiveFrm::colSeller), QStringLiteral("数电销售有限公司"));
    EXPECT_EQ(cell(list, QStringLiteral("digital.xml"), TReceiveFrm::colAmount), QStringLiteral("250.50"));
    EXPECT_EQ(cell(list, QStringLiteral("readme.txt"), TReceiveFrm::colResult),
              QStringLiteral("无法识别：不是电子发票文件"));
    EXPECT_EQ(cell(list, QStringLiteral("old.ofd"), TReceiveFrm::colSource), QDir::toNativeSeparators(inbox.path()));
    // Two stored invoices, one duplicate and the refused readme.txt; this agrees with the two
    // master rows counted below.
    EXPECT_EQ(frm.findChild<QLabel*>(QStringLiteral("Summary"))->text(),
              QStringLiteral("已导入 2，重复 1，无法识别 1"));
    EXPECT_FALSE(frm.findChild<QProgressBar*>(QStringLiteral("Progress"))->isVisible());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(), 2);
}

TEST_F(ReceiveFrmTest, ImportsSeveralFilesChosenAndDroppedFiles)
{
    TReceiveFrm frm(db.conn(), ReceivedFolder(db.conn()), reader.reader());
    frm.show();
    // Two paths in one string, split by a newline, are taken as two chosen files.
    dialogs.setNextFileName(QDir(inbox.path()).filePath(QStringLiteral("old.ofd")) + u'\n'
                            + QDir(inbox.path()).filePath(QStringLiteral("deep/digital.xml")));
    QTest::mouseClick(frm.findChild<QPushButton*>(QStringLiteral("ImportFilesButton")), Qt::LeftButton);
    auto* list = frm.findChild<QTableWidget*>(QStringLiteral("ResultList"));
    EXPECT_EQ(list->rowCount(), 2);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QDir(inbox.path()).filePath(QStringLiteral("deep/again.pdf")))});
    // The drag carries a local file URL and must be accepted before the drop is sent.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&frm, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&frm, &drop);
    ASSERT_EQ(list->rowCount(), 3);
    // Totals add up across batches: the dropped file repeats old.ofd from the first batch, giving
    // 2 imported and 1 duplicate.
    EXPECT_EQ(cell(list, QStringLiteral("again.pdf"), TReceiveFrm::colResult), QStringLiteral("重复"));
    EXPECT_EQ(frm.totals().imported, 2);
    EXPECT_EQ(frm.totals().duplicate, 1);
}

TEST_F(ReceiveFrmTest, CancelStopsTheBatchBetweenTwoFiles)
{
    // The reader reaches the window through frm, which is set only after construction; this works
    // because the reader is first called inside ImportPaths.
    TReceiveFrm* frm = nullptr;
    int read = 0;
    // The user presses "取消" while the second file is being read.
    const EInvoiceReader inner = reader.reader();
    TReceiveFrm window(db.conn(), ReceivedFolder(db.conn()), [&](const QString& name, const QByteArray& bytes) {
        // On the second read, the cancel button and progress bar must be showing, and the click
        // lands while the batch is still running.
        if (++read == 2) {
            auto* cancel = frm->findChild<QPushButton*>(QStringLiteral("CancelButton"));
            EXPECT_TRUE(cancel->isVisible());
            EXPECT_TRUE(frm->findChild<QProgressBar*>(QStringLiteral("Progress"))->isVisible());
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        return inner(name, bytes);
    });
    frm = &window;
    window.show();
    const ReceiveCounts counts = window.ImportPaths({inbox.path()});
    // The file being read when cancel was pressed still finishes and is listed, so two of the four
    // files are counted and the summary reports the other two.
    EXPECT_EQ(read, 2);
    EXPECT_EQ(counts.total(), 2);
    EXPECT_EQ(window.findChild<QTableWidget*>(QStringLiteral("ResultList"))->rowCount(), 2);
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("Summary"))
                    ->text()
                    .endsWith(QStringLiteral("（已取消，余下 2 个文件未导入）")))
        << window.findChild<QLabel*>(QStringLiteral("Summary"))->text().toStdString();
    // Once the batch ends, the cancel button hides and importing is enabled again.
    EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("CancelButton"))->isVisible());
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("ImportFolderButton"))->isEnabled());
}

TEST_F(ReceiveFrmTest, CancelledDialogImportsNothing)
{
    TReceiveFrm frm(db.conn(), ReceivedFolder(db.conn()), reader.reader());
    // No file name is scripted, so the open dialog is shown once and gives nothing to import.
    QTest::mouseClick(frm.findChild<QPushButton*>(QStringLiteral("ImportFolderButton")), Qt::LeftButton);
    EXPECT_EQ(frm.findChild<QTableWidget*>(QStringLiteral("ResultList"))->rowCount(), 0);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown().first().kind, ScriptedDialogService::Shown::OpenFile);
}

TEST_F(ReceiveFrmTest, EveryControlHasAnAccessibleName)
{
    TReceiveFrm frm(db.conn(), ReceivedFolder(db.conn()), reader.reader());
    // Only direct children that have an object name are checked.
    for (QWidget* w : frm.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->objectName().isEmpty())
            continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

}  // namespace
