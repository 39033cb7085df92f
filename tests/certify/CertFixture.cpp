#include "CertFixture.h"

#include <QTemporaryDir>

namespace {

class FirebirdEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        QString error;
        ASSERT_TRUE(FbEngine::writeConfig(m_dir->path(), &error)) << error.toStdString();
        qputenv("FIREBIRD", QFile::encodeName(m_dir->path()));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(m_dir->filePath(QStringLiteral("lock"))));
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

const auto* const registered = ::testing::AddGlobalTestEnvironment(new FirebirdEnvironment);

}  // namespace

QString TestFirebirdFolder()
{
    (void)registered;
    return FirebirdEnvironment::folder();
}
