// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class ArchiveDatabase;

// Where the server's database work runs. A database that stops answering
// (a stopped or overloaded PostgreSQL, a network that swallows packets)
// blocks whatever waits for it, for as long as it likes: so the work runs on
// a thread of its own with a connection of its own, and the thread that
// serves the connections only hands it work and takes the results, giving
// up on any piece of work that has not finished within the timeout. The
// lists, built from the database before, are served from memory meanwhile.
//
// For answers without an event loop (answering one request on its own) the
// work can also run at once on the caller's thread, on a database the
// caller holds.
class DatabaseWorker : public QObject
{
    Q_OBJECT

public:
    using Work = std::function<void(ArchiveDatabase& database)>;
    // ran: false when the work timed out or was never started because the
    // database did not answer; what it would have set is then unknown.
    using Done = std::function<void(bool ran)>;

    // Runs each piece of work at once, on this thread, with the database.
    explicit DatabaseWorker(ArchiveDatabase* database, QObject* parent = nullptr);
    // A thread of its own with its own connection to the archive at address,
    // on which no statement may run longer than the timeout. Returns
    // nothing, with the reason, when the archive cannot be opened.
    static std::unique_ptr<DatabaseWorker> start(
        const QString& address, int timeoutMs, QString* error, QObject* parent = nullptr);
    ~DatabaseWorker() override;

    // Runs work on the database, then done(true) on this object's thread.
    // When the work has not finished timeoutMs after it was handed over,
    // done(false) at that moment instead (a piece that has not started yet
    // is then dropped). While the database is stuck in earlier work beyond
    // the timeout, new work is refused at once: done(false).
    void run(Work work, Done done);

    // Whether a piece of work has been running for longer than the timeout.
    bool isStuck() const;
    // Pieces handed over and not yet done.
    int pending() const { return int(m_pending.size()); }

    // Stops the thread once the work handed over is done, waiting at most
    // waitMs for it; false when the database still holds it (the thread
    // then ends with the process, and this object must live until then).
    bool stop(int waitMs);

private:
    enum TaskState : int { Queued, Running, Dropped };
    struct Task
    {
        quint64 id = 0;
        Work work;
        std::shared_ptr<std::atomic<int>> state;
    };
    struct Pending
    {
        Done done;
        qint64 deadline = 0;
        std::shared_ptr<std::atomic<int>> state;
    };

    DatabaseWorker(int timeoutMs, QObject* parent);
    void loop();
    void finished(quint64 id);
    void expire();
    void armTimer();

    ArchiveDatabase* m_inline = nullptr;
    int m_timeoutMs = 0;
    QElapsedTimer m_clock;
    std::map<quint64, Pending> m_pending; // in the order handed over, so of their deadlines
    quint64 m_nextId = 1;
    // A piece of work that outlived its timeout and still runs: the
    // database is stuck until it ends.
    quint64 m_overrunning = 0;
    QTimer m_timer;

    // Shared with the thread.
    std::unique_ptr<ArchiveDatabase> m_database;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    bool m_stopping = false;
    std::atomic<qint64> m_runningSince { -1 };
    std::atomic<int> m_queued { 0 };
    std::atomic<bool> m_threadEnded { false };
};
