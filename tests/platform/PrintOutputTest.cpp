// The PDF file of a document: written whole under its name, or not at all.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

#include "platform/widgets/PrintOutput.h"
#include "platform/widgets/PrintPage.h"
#include "support/PdfReadBack.h"

namespace {

// Pages of text, enough of them to pass any small size limit.
class Pages : public PrintDocument {
public:
    // A document with a fixed number of pages, each filled with 40 lines of Chinese text, so the
    // page count sets the size of the PDF.
    explicit Pages(int count) : m_count(count) {}
    QString title() const override { return QStringLiteral("pages"); }
    // Keeps the page size it is handed but always reports the count given to the constructor.
    int paginate(const QSizeF& page) override
    {
        m_page = page;
        return m_count;
    }
    void paintPage(QPainter& painter, int page) override
    {
        painter.setFont(PrintFont(10));
        for (int line = 0; line < 40; ++line)
            painter.drawText(QPointF(0, 12 + line * 12),
                             QStringLiteral("第%1页 第%2行 增值税发票").arg(page + 1).arg(line));
    }

private:
    int m_count;
    QSizeF m_page;
};

// Progress hook that returns true while the number of pages painted stays below its count, and
// false from then on; WritePdfFile is expected to take false as a cancel.
class StopAfter : public PrintProgress {
public:
    explicit StopAfter(int pages) : m_pages(pages) {}
    bool pagePainted(int done) override { return done < m_pages; }

private:
    int m_pages;
};

// Lists plain and hidden files, sorted by name, so a leftover temporary file shows up in the
// comparisons whether or not its name starts with a dot.
QStringList Files(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(PrintOutput, WrittenFileReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    Pages doc(3);
    QString error;
    ASSERT_EQ(WritePdfFile(doc, path, nullptr, &error), PrintResult::Done) << error.toStdString();
    EXPECT_EQ(PdfPages(path), 3);
    // Checks the last of the 40 lines on the page painted with index 1, whose label prints page +
    // 1, that is 2.
    EXPECT_TRUE(Squeezed(PdfText(path, 2)).contains(QStringLiteral("第2页 第39行 增值税发票")));
    EXPECT_EQ(Files(dir), QStringList{"out.pdf"});
}

TEST(PrintOutput, UnwritableTargetFailsAndLeavesNothing)
{
    QTemporaryDir dir;
    QFile notAFolder(dir.filePath("file"));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // Three ways to fail: a parent that is a regular file, a target that is an existing folder,
    // and a parent that does not exist.
    const QString targets[] = {dir.filePath("file/out.pdf"), dir.filePath("folder"), dir.filePath("missing/out.pdf")};
    for (const QString& target : targets) {
        Pages doc(1);
        QString error;
        EXPECT_EQ(WritePdfFile(doc, target, nullptr, &error), PrintResult::Failed) << target.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(target))) << error.toStdString();
        EXPECT_EQ(Files(dir), QStringList{"file"}) << target.toStdString();
    }
}

// A full disk, as a limit on the size of the files this process writes:
// the write fails part way; the older file under the name stays as it was
// and no part of the new one is left beside it.
TEST(PrintOutput, FullDiskKeepsTheOlderFileAndLeavesNoPart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    QFile older(path);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();

    struct rlimit saved {};
    // The size limit is lowered to 20000 bytes for this process alone. SIGXFSZ is ignored, so
    // crossing the limit makes the write fail with an error instead of ending the process. Both
    // the limit and the handler are put back before any check that could return early.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Sixty pages of 40 lines each, so the output passes the 20000-byte limit part way through.
    Pages doc(60);
    QString error;
    const PrintResult result = WritePdfFile(doc, path, nullptr, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, PrintResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), "older");
    EXPECT_EQ(Files(dir), QStringList{"out.pdf"});
}

TEST(PrintOutput, CancelLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    Pages doc(10);
    StopAfter stop(2);
    QString error;
    EXPECT_EQ(WritePdfFile(doc, path, &stop, &error), PrintResult::Cancelled);
    // Cancelling after two of ten pages must remove even the part already written.
    EXPECT_EQ(Files(dir), QStringList());
}
