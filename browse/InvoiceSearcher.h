#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "browse/InvoiceSearchLogic.h"

class QThread;

// Runs invoice searches away from the window: on a thread of its own, over a
// connection of its own to the invoice database (opened from the connection
// string at the first search, closed with the searcher), so the window
// keeps working while a statement runs. A search supersedes every one
// started before it: a superseded search still queued never runs, and the
// result of one that was running is dropped; only the newest search
// reports. Reports arrive in the thread that made the searcher.
class InvoiceSearcher : public QObject {
    Q_OBJECT
public:
    explicit InvoiceSearcher(const QString& connectionString, QObject* parent = nullptr);
    // Waits for the search that is running, if any, then closes the connection.
    ~InvoiceSearcher() override;
    InvoiceSearcher(const InvoiceSearcher&) = delete;
    InvoiceSearcher& operator=(const InvoiceSearcher&) = delete;

    // Starts a search for text and returns its number.
    int search(const QString& text);
    // Supersedes every search started so far: none of them reports.
    void cancel();
    // The number of the newest search (or cancel).
    int latest() const;
    // How many searches the thread has ended, run or not: a test's way of
    // knowing that a result is on its way without letting it arrive.
    int ended() const;

signals:
    void found(int serial, const InvoiceSearchResult& result);
    // The statement that failed (also when its connection could not open).
    void failed(int serial, const QString& sql, const QString& error);

private:
    struct Shared;
    class Worker;
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
};
