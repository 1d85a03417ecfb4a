#pragma once

#include "ListQuery.h"

#include <QObject>
#include <QSqlRecord>
#include <functional>
#include <memory>

class Database;
class QThread;

// Runs one-row queries (a grid's footer sums over its whole result) on a connection of its own,
// in a thread of its own, so the window keeps painting and taking keys while they run. Each
// run() supersedes the one before: a superseded query not yet started is skipped, one running
// is cancelled where the engine allows it (else left to finish), and its result is dropped.
class BackgroundQuery : public QObject
{
public:
    using Done = std::function<void(const QSqlRecord& row)>;
    // `connected` is false when no second connection could be opened: the caller may then run
    // the query itself.
    using Failed = std::function<void(const QString& message, bool connected)>;

    explicit BackgroundQuery(QObject* parent = nullptr);
    // Waits for a running query to end (cancel() first to cut it short).
    ~BackgroundQuery() override;

    // Runs `sql` on a second connection opened like `db`'s. `done` or `failed` is called later
    // in this object's thread, unless a later run() or cancel() came first.
    void run(Database& db, const SqlPart& sql, Done done, Failed failed);
    // Drops the current query; a running one is cancelled through `db` where the engine allows.
    void cancel(Database& db);
    bool pending() const { return m_pending; }

    // The second connection closes after this long without a query.
    static constexpr int kIdleCloseMs = 60000;

private:
    struct Shared;
    class Worker;
    void stopRunning(Database& db);
    void deliver(int generation, const QSqlRecord& row, const QString& error, bool connected);

    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
    int m_generation = 0;
    bool m_pending = false;
    Done m_done;
    Failed m_failed;
};
