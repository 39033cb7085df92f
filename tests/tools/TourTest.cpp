/*
 * Builds a fresh demo folder with the demo tools, runs the tour program on it under the offscreen
 * platform and checks what it leaves behind: the export message and workbook, twenty window
 * pictures and three print PDFs. The folder name is Chinese, so paths outside ASCII pass through
 * every tool. The tools must already be built; the test stops at once when either program file is
 * absent.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/PdfReadBack.h"

namespace {

// True when the picture holds more than one colour: something was drawn.
bool hasContent(const QImage& image)
{
    // The top-left pixel is the reference; the scan stops at the first pixel that differs, so only
    // a picture of one flat colour is read to the end.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

}  // namespace

TEST(TourTool, PicturesEveryWindowOfAFreshDemoFolder)
{
    const QString demodb = QStringLiteral(FPRZ_BINARY_DIR "/tools/demodb/fprz-demodb");
    const QString tour = QStringLiteral(FPRZ_BINARY_DIR "/tools/tour/fprz-tour");
    ASSERT_TRUE(QFile::exists(demodb)) << "build the fprz-demodb target first";
    ASSERT_TRUE(QFile::exists(tour)) << "build the fprz-tour target first";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("演示"));
    const QString pictures = dir.filePath(QStringLiteral("tour"));

    QProcess make;
    // Asks the demo database tool for sixty invoices in the new folder; a non-zero exit ends the
    // test with the tool's error output.
    make.start(demodb, {QStringLiteral("--folder"), folder, QStringLiteral("--invoices"), QStringLiteral("60")});
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    // With the workbook template in place the tour exports the listed invoices.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/database")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FPRZ_BINARY_DIR "/database/发票数据.xls"),
                            folder + QStringLiteral("/database/发票数据.xls")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets each child process create and grab windows without a display;
    // the same environment goes to the e-invoice tool and to the tour.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // E-invoices for the receiving window to import, as the demo folder has them.
    QProcess einvoices;
    einvoices.setProcessEnvironment(env);
    einvoices.start(QStringLiteral(FPRZ_BINARY_DIR "/tools/demoeinvoices/fprz-demo-einvoices"),
                    {folder + QStringLiteral("/电子发票"), QStringLiteral("1")});
    ASSERT_TRUE(einvoices.waitForFinished(120000));
    ASSERT_EQ(einvoices.exitCode(), 0) << einvoices.readAllStandardError().toStdString();

    QProcess run;
    run.setProcessEnvironment(env);
    run.start(tour, {folder, pictures});
    ASSERT_TRUE(run.waitForFinished(180000));
    const QString output = QString::fromUtf8(run.readAllStandardOutput());
    // NormalExit tells a crash apart from a plain non-zero exit code, which the next check reports
    // with the tour's error output.
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // The tour names the folder it wrote its pictures to on standard output.
    EXPECT_TRUE(output.contains(QStringLiteral("pictures in ") + pictures)) << output.toStdString();

    EXPECT_TRUE(output.contains(QStringLiteral("message: 发票数据导出成功"))) << output.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(pictures).filePath(QStringLiteral("发票数据导出.xls"))));

    for (const char* name :
         {"01-datalink.png", "02-login.png",    "03-password.png",      "04-main.png",      "05-certify.png",
          "06-maintain.png", "07-settings.png", "08-users.png",         "09-detail.png",    "10-itemlist.png",
          "11-matched.png",  "12-sent.png",     "13-standin.png",       "14-certified.png", "15-export.png",
          "16-history.png",  "17-stats.png",    "18-print-preview.png", "19-search.png",    "20-receive.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(pictures).filePath(QString::fromLatin1(name)));
        // ASSERT here ends the whole test at the first missing or unreadable picture; SCOPED_TRACE
        // names which one.
        ASSERT_FALSE(image.isNull()) << "missing or not a picture";
        // The bounds only rule out empty or tiny grabs; no exact window size is expected.
        EXPECT_GT(image.width(), 100);
        EXPECT_GT(image.height(), 50);
        EXPECT_TRUE(hasContent(image)) << "a single colour";
    }

    // One PDF of each print beside the pictures.
    for (const char* name : {"发票打印.pdf", "发票列表.pdf", "发票统计.pdf"}) {
        SCOPED_TRACE(name);
        // PdfPages reads the file back; at least one page means the print reached the PDF.
        EXPECT_GE(PdfPages(QDir(pictures).filePath(QString::fromUtf8(name))), 1);
    }
}
