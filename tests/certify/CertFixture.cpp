/*
 * Sets up one temporary Firebird configuration folder per test process and exports its path
 * through environment variables, so child processes reuse it instead of making their own;
 * TestFirebirdFolder returns that path. ScratchMount mounts a tmpfs of a given size in a new
 * temporary folder, can remount it read-only or writable and fill it, and on destruction unmounts
 * it and removes the folder.
 */
#include "CertFixture.h"

#include <QTemporaryDir>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

class FirebirdEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A test's child process shares its parent's configuration: two lock
        // folders for one database file would let both write it at once.
        const QString inherited = qEnvironmentVariable("FPRZ_TEST_FIREBIRD");
        if (!inherited.isEmpty()) {
            // A child reuses the parent's folder and leaves m_dir null, so it writes no
            // configuration and deletes nothing.
            folder() = inherited;
            return;
        }
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        QString error;
        ASSERT_TRUE(FbEngine::writeConfig(m_dir->path(), &error)) << error.toStdString();
        qputenv("FIREBIRD", QFile::encodeName(m_dir->path()));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(m_dir->filePath(QStringLiteral("lock"))));
        qputenv("FPRZ_TEST_FIREBIRD", QFile::encodeName(m_dir->path()));
        folder() = m_dir->path();
    }
    static QString& folder()
    {
        static QString f;
        return f;
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Registering during static initialization installs the environment before any test runs.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new FirebirdEnvironment);

}  // namespace

QString TestFirebirdFolder()
{
    (void)registered;
    return FirebirdEnvironment::folder();
}

bool ScratchMount::mount(int sizeKb, QString* why)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fprz-mount-XXXXXX"));
    // The folder must outlive dir as the mount point; the destructor removes it.
    dir.setAutoRemove(false);
    if (!dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    m_path = dir.path();
    // For example, a sizeKb of 64 gives "size=64k".
    const QByteArray options = QStringLiteral("size=%1k").arg(sizeKb).toLatin1();
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) != 0) {
        *why = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        QDir().rmdir(m_path);
        return false;
    }
    m_mounted = true;
    return true;
}

bool ScratchMount::setReadOnly(bool readOnly)
{
    // Without MS_RDONLY, the remount makes the tmpfs writable again.
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", flags, nullptr) == 0;
}

bool ScratchMount::fill()
{
    QFile filler(m_path + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    // Stops at the first short or failed write, which is when the tmpfs is full.
    while (filler.write(block) == block.size()) {}
    return true;
}

ScratchMount::~ScratchMount()
{
    // MNT_DETACH unmounts lazily, even while files on the mount are still open.
    if (m_mounted && ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH) != 0)
        ADD_FAILURE() << "cannot unmount " << m_path.toStdString();
    if (!m_path.isEmpty())
        QDir().rmdir(m_path);
}
