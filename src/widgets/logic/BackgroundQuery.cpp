#include "BackgroundQuery.h"

#include "data/Database.h"

#include <QAtomicInteger>
#include <QMutex>
#include <QThread>
#include <QTimer>

struct BackgroundQuery::Shared
{
    QAtomicInt wanted{0};          // generation whose result is still wanted (0: none)
    QAtomicInt running{0};         // generation running on the second connection (0: none)
    QAtomicInt cancels{0};         // cancel requests sent so far
    QAtomicInteger<qint64> backend{0}; // the second connection's server process, where it can be cancelled
    // Or what interrupts it (SQLite), set and cleared with the connection under the lock.
    QMutex interruptLock;
    std::function<void()> interrupt;
};

class BackgroundQuery::Worker : public QObject
{
public:
    explicit Worker(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    void handle(BackgroundQuery* owner, const ConnectionString& cs, const SqlPart& sql, int generation)
    {
        if (m_shared->wanted.loadAcquire() != generation) return; // superseded before it began
        m_shared->running.storeRelease(generation);
        QSqlRecord row;
        QString error;
        bool connected = true;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                openFor(cs);
            } catch (const DbError& e) {
                error = e.message();
                connected = false;
                break;
            }
            const int cancels = m_shared->cancels.loadAcquire();
            try {
                row = m_db->row(sql.sql, sql.params);
                error.clear();
                break;
            } catch (const DbError& e) {
                error = e.message();
                // A cancel meant for the query before this one may have hit it: it runs once more.
                if (m_shared->cancels.loadAcquire() == cancels || m_shared->wanted.loadAcquire() != generation) break;
            }
        }
        m_shared->running.storeRelease(0);
        if (!m_idle) {
            m_idle = new QTimer(this);
            m_idle->setSingleShot(true);
            m_idle->setInterval(kIdleCloseMs);
            QObject::connect(m_idle, &QTimer::timeout, this, [this] { close(); });
        }
        m_idle->start();
        if (m_shared->wanted.loadAcquire() != generation) return;
        QMetaObject::invokeMethod(
            owner, [owner, generation, row, error, connected] { owner->deliver(generation, row, error, connected); },
            Qt::QueuedConnection);
    }

    void close()
    {
        m_shared->backend.storeRelease(0);
        const QMutexLocker lock(&m_shared->interruptLock);
        m_shared->interrupt = {};
        m_db.reset();
    }

    // Before the thread ends: nothing of the worker may outlive it.
    void shutdown()
    {
        if (m_idle) m_idle->stop();
        close();
    }

private:
    void openFor(const ConnectionString& cs)
    {
        const QString key = cs.toString() + (cs.readOnly ? QStringLiteral(";ro") : QString());
        if (m_db && key == m_key) return;
        close();
        m_db = Database::open(cs);
        m_key = key;
        {
            const QMutexLocker lock(&m_shared->interruptLock);
            m_shared->interrupt = m_db->interrupter();
        }
        if (const QString sql = m_db->dialect().backendId(); !sql.isEmpty())
            m_shared->backend.storeRelease(m_db->value(sql).toLongLong());
    }

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Database> m_db;
    QString m_key;
    QTimer* m_idle = nullptr;
};

BackgroundQuery::BackgroundQuery(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {}

BackgroundQuery::~BackgroundQuery()
{
    if (!m_thread) return;
    m_shared->wanted.storeRelease(0);
    {
        // A window closed during a long sum is not held open by it.
        const QMutexLocker lock(&m_shared->interruptLock);
        if (m_shared->running.loadAcquire() != 0 && m_shared->interrupt) m_shared->interrupt();
    }
    // The connection belongs to the worker's thread: it is closed there, after any running query.
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->shutdown(); }, Qt::QueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

void BackgroundQuery::run(Database& db, const SqlPart& sql, Done done, Failed failed)
{
    stopRunning(db);
    const int generation = ++m_generation;
    m_shared->wanted.storeRelease(generation);
    m_done = std::move(done);
    m_failed = std::move(failed);
    m_pending = true;
    if (!m_thread) {
        m_thread = new QThread(this);
        m_thread->setObjectName(QStringLiteral("karvel-sums"));
        m_worker = new Worker(m_shared);
        m_worker->moveToThread(m_thread);
        m_thread->start(QThread::LowPriority);
    }
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker, owner = this, cs = db.connectionString(), sql, generation] { w->handle(owner, cs, sql, generation); },
        Qt::QueuedConnection);
}

void BackgroundQuery::cancel(Database& db)
{
    m_shared->wanted.storeRelease(0);
    m_pending = false;
    m_done = {};
    m_failed = {};
    stopRunning(db);
}

void BackgroundQuery::stopRunning(Database& db)
{
    if (m_shared->running.loadAcquire() == 0) return;
    {
        // SQLite: the sum superseded would otherwise read on beside the new one.
        const QMutexLocker lock(&m_shared->interruptLock);
        if (m_shared->interrupt) {
            m_shared->cancels.fetchAndAddOrdered(1);
            m_shared->interrupt();
            return;
        }
    }
    const qint64 backend = m_shared->backend.loadAcquire();
    const QString sql = db.dialect().cancelBackend();
    if (backend == 0 || sql.isEmpty()) return; // it runs to its end; its result is dropped
    m_shared->cancels.fetchAndAddOrdered(1);
    try {
        db.value(sql, {backend});
    } catch (const DbError&) {
        // Not cancelled: the query ends by itself and its result is dropped all the same.
    }
}

void BackgroundQuery::deliver(int generation, const QSqlRecord& row, const QString& error, bool connected)
{
    if (generation != m_generation || !m_pending) return;
    m_pending = false;
    const Done done = std::move(m_done);
    const Failed failed = std::move(m_failed);
    m_done = {};
    m_failed = {};
    if (error.isEmpty()) {
        if (done) done(row);
    } else if (failed) {
        failed(error, connected);
    }
}
