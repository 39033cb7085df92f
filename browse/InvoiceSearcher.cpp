#include "browse/InvoiceSearcher.h"

#include <QDir>
#include <QThread>

#include <atomic>

#include "browse/InvoiceSearchIndex.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

struct InvoiceSearcher::Shared {
    std::atomic<int> latest{0};
    std::atomic<int> ended{0};
};

// Lives in the search thread: the connection and the query are made, used
// and closed there only, as the SQL drivers require.
class InvoiceSearcher::Worker : public QObject {
public:
    Worker(const QString& connectionString, std::shared_ptr<Shared> shared)
        : m_connectionString(connectionString), m_shared(std::move(shared))
    {
    }

    void run(InvoiceSearcher* owner, int serial, const QString& text)
    {
        if (serial != m_shared->latest.load()) {
            ++m_shared->ended;
            return;
        }
        if (!m_conn) {
            m_conn = std::make_unique<DbConnection>();
            m_conn->setConnectionString(m_connectionString);
            m_query = std::make_unique<DbQuery>(m_conn.get());
            m_index = std::make_unique<InvoiceSearchIndex>(*m_conn);
        }
        InvoiceQueryStatement statement;
        InvoiceSearchResult result;
        QString error;
        bool ok = false;
        try {
            // Opened first: the engine decides the statement's last clause.
            if (!m_conn->isOpen() && !m_conn->open())
                throw DbError(m_conn->lastError());
            m_index->prepare();
            statement = m_index->statement(text, m_conn->driverName() != u"QODBC");
            result = RunInvoiceSearch(*m_query, statement);
            result.note = m_index->takeNote();
            ok = true;
        } catch (const AppError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (!ok) {
            if (statement.sql.isEmpty())
                statement = BuildInvoiceSearch(text);
            // The next search opens it again: a server that went away may be back.
            m_query->close();
            m_conn->close();
            m_index->forgetSync();
        }
        ++m_shared->ended;
        if (serial != m_shared->latest.load())
            return;
        // Queued to the owner, which drops it when the owner is gone or a
        // newer search started meanwhile.
        QMetaObject::invokeMethod(
            owner,
            [owner, serial, ok, result = std::move(result), sql = statement.sql, error] {
                if (serial != owner->latest())
                    return;
                if (ok)
                    emit owner->found(serial, result);
                else
                    emit owner->failed(serial, sql, error);
            },
            Qt::QueuedConnection);
    }

    void close()
    {
        m_index.reset();
        m_query.reset();
        m_conn.reset();
    }

private:
    QString m_connectionString;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<DbConnection> m_conn;
    std::unique_ptr<DbQuery> m_query;
    // What the connection learnt of its database's index lives as long as it.
    std::unique_ptr<InvoiceSearchIndex> m_index;
};

InvoiceSearcher::InvoiceSearcher(const QString& connectionString, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    // Nothing may depend on the current folder, which another window may
    // change before the first search opens the connection.
    QString resolved;
    QString error;
    if (!DataLinkFile::resolve(connectionString, QDir::currentPath(), &resolved, &error))
        resolved = connectionString;  // its open reports why it cannot
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("InvoiceSearch"));
    m_worker = new Worker(resolved, m_shared);
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

InvoiceSearcher::~InvoiceSearcher()
{
    cancel();
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

int InvoiceSearcher::search(const QString& text)
{
    const int serial = ++m_shared->latest;
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker, owner = this, serial, text] { worker->run(owner, serial, text); }, Qt::QueuedConnection);
    return serial;
}

void InvoiceSearcher::cancel()
{
    ++m_shared->latest;
}

int InvoiceSearcher::latest() const
{
    return m_shared->latest.load();
}

int InvoiceSearcher::ended() const
{
    return m_shared->ended.load();
}
