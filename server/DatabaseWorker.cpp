// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatabaseWorker.h"

#include "ArchiveDatabase.h"

#include <QMetaObject>

#include <future>

// Runs database work on a thread of its own and reports back on the thread the worker lives on:
// done(true) when finished, done(false) when the deadline passes first. run() files the callback
// in m_pending and the work in m_queue; loop() takes the work, and finished() or expire() takes
// the callback, whichever comes first, so it is called at most once. An atomic state shared by
// both sides settles whether a piece is run or dropped. m_mutex guards the queue, while m_pending
// and the timer belong to the worker's own thread. Given a database, run() does the work at once
// instead.
DatabaseWorker::DatabaseWorker(ArchiveDatabase* database, QObject* parent)
    : QObject(parent)
    , m_inline(database)
{
    m_clock.start();
}

DatabaseWorker::DatabaseWorker(int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_timeoutMs(timeoutMs)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DatabaseWorker::expire);
}

std::unique_ptr<DatabaseWorker> DatabaseWorker::start(
    const QString& address, int timeoutMs, QString* error, QObject* parent)
{
    std::unique_ptr<DatabaseWorker> worker(new DatabaseWorker(timeoutMs, parent));
    auto opened = std::make_shared<std::promise<QString>>();
    std::future<QString> result = opened->get_future();
    DatabaseWorker* self = worker.get();
    // The connection belongs to the thread that opens it.
    worker->m_thread = std::thread([self, address, timeoutMs, opened] {
        auto database = std::make_unique<ArchiveDatabase>();
        QString failure;
        if (!database->open(address, ArchiveDatabase::Creation::CreateIfMissing, &failure)) {
            database.reset();
            self->m_threadEnded = true;
            // An empty text tells start() that the opening succeeded, so a failure without a
            // reason is given one.
            opened->set_value(failure.isEmpty() ? QStringLiteral("cannot open the archive") : failure);
            return;
        }
        database->setStatementTimeout(timeoutMs);
        self->m_database = std::move(database);
        opened->set_value(QString());
        self->loop();
        self->m_database.reset();
        self->m_threadEnded = true;
    });
    *error = result.get();
    if (!error->isEmpty()) {
        worker->m_thread.join();
        return {};
    }
    return worker;
}

DatabaseWorker::~DatabaseWorker()
{
    if (m_thread.joinable() && !stop(0)) {
        // The database holds the thread: it ends with the process.
        m_thread.detach();
    }
}

bool DatabaseWorker::stop(int waitMs)
{
    if (!m_thread.joinable())
        return true;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    QElapsedTimer waited;
    waited.start();
    // join() knows no time limit, so the flag is polled until the wait is over. After a false
    // return the thread is still joinable and a later call can wait again.
    while (!m_threadEnded && waited.elapsed() < waitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!m_threadEnded)
        return false;
    m_thread.join();
    return true;
}

void DatabaseWorker::run(Work work, Done done)
{
    if (m_inline) {
        work(*m_inline);
        done(true);
        return;
    }
    if (isStuck() || m_threadEnded) {
        // Answered after the caller has gone on, as any other answer is.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // Every piece gets the same timeout, so deadlines rise with the ids; expire() and armTimer()
    // rely on this and look only at the first entry. An id must not be 0, which m_overrunning uses
    // for none.
    const quint64 id = m_nextId++;
    auto state = std::make_shared<std::atomic<int>>(Queued);
    m_pending.emplace(id, Pending { std::move(done), m_clock.elapsed() + m_timeoutMs, state });
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(Task { id, std::move(work), std::move(state) });
        m_queued.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_one();
    armTimer();
}

bool DatabaseWorker::isStuck() const
{
    // The time is -1 between pieces. With a timeout of 3000 ms, a piece begun at 1000 makes this
    // true from 4001 on, even before expire() has marked it.
    const qint64 since = m_runningSince.load();
    return !m_inline && (m_overrunning != 0 || (since >= 0 && m_clock.elapsed() - since > m_timeoutMs));
}

void DatabaseWorker::loop()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and every piece handed over is done
            task = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued.fetch_sub(1, std::memory_order_release);
        }
        int expected = Queued;
        if (!task.state->compare_exchange_strong(expected, Running))
            continue; // given up on before it started
        m_runningSince = m_clock.elapsed();
        task.work(*m_database);
        m_runningSince = -1;
        QMetaObject::invokeMethod(
            this, [this, id = task.id] { finished(id); }, Qt::QueuedConnection);
    }
}

void DatabaseWorker::finished(quint64 id)
{
    // The late piece has ended at last, so run() may accept work again.
    if (id == m_overrunning)
        m_overrunning = 0;
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return; // answered already, at its timeout
    // The callback is moved out and its entry erased before the call, since done() may call run()
    // and change m_pending.
    const Done done = std::move(found->second.done);
    m_pending.erase(found);
    armTimer();
    done(true);
}

void DatabaseWorker::expire()
{
    const qint64 now = m_clock.elapsed();
    QList<Done> expired;
    while (!m_pending.empty() && m_pending.begin()->second.deadline <= now) {
        Pending& pending = m_pending.begin()->second;
        // Not started yet: it never will be. Running: its result comes too
        // late to be told.
        int expected = Queued;
        // A failed exchange leaves the state it found in expected. The state stays Running after
        // the work ends, so a piece whose finished() is still on its way is marked too; that call
        // then clears the mark.
        if (!pending.state->compare_exchange_strong(expected, Dropped) && expected == Running)
            m_overrunning = m_pending.begin()->first; // the database holds it
        expired.append(std::move(pending.done));
        m_pending.erase(m_pending.begin());
    }
    armTimer();
    // Called only after the loop and the timer are done with m_pending, as a callback may hand
    // over new work.
    for (const Done& done : expired)
        done(false);
}

void DatabaseWorker::armTimer()
{
    if (m_pending.empty()) {
        m_timer.stop();
        return;
    }
    // A deadline already past gives 0, so the timer fires at the next turn of the event loop.
    const qint64 wait = std::max<qint64>(0, m_pending.begin()->second.deadline - m_clock.elapsed());
    m_timer.start(int(wait));
}
