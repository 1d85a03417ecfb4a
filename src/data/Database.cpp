#include "Database.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QAtomicInt>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <algorithm>
#include <list>
#include <vector>

namespace {
QAtomicInt g_connectionCounter;

QString driverText(const QSqlError& e)
{
    QString t = e.databaseText().trimmed();
    const QString d = e.driverText().trimmed();
    if (t.isEmpty()) return d;
    if (!d.isEmpty() && !t.contains(d)) t = d + QStringLiteral(": ") + t;
    return t;
}
// Failures that are the database's state rather than the statement's, read from the engine's codes
// and, where a driver gives no code, its words.
DbError::Kind faultKind(Dialect::Kind kind, const QSqlError& e, bool open)
{
    const QString code = e.nativeErrorCode();
    const QString text = e.databaseText() + u' ' + e.driverText();
    switch (kind) {
    case Dialect::Kind::SQLite: {
        // The driver reports every failed step as a connection error: only the result code counts.
        const int primary = code.toInt() & 0xff;
        if (primary == 13 || text.contains(QLatin1String("database or disk is full"))) return DbError::Kind::StorageFull;
        if (primary == 8 || text.contains(QLatin1String("readonly database"))) return DbError::Kind::ReadOnly;
        return DbError::Kind::Failed;
    }
    case Dialect::Kind::PostgreSQL:
        if (code == QLatin1String("53100")) return DbError::Kind::StorageFull;
        if (code == QLatin1String("25006")) return DbError::Kind::ReadOnly;
        // 08xxx: connection exceptions; 57P01..57P03: the server shutting down or starting.
        if (!open || e.type() == QSqlError::ConnectionError || code.startsWith(QLatin1String("08")) ||
            code == QLatin1String("57P01") || code == QLatin1String("57P02") || code == QLatin1String("57P03"))
            return DbError::Kind::ConnectionLost;
        // libpq fails without a code when the socket is already gone.
        for (const char* words : {"server closed the connection", "no connection to the server",
                                   "terminating connection", "could not receive data from server",
                                   "could not send data to server", "connection to server was lost",
                                   "SSL connection has been closed unexpectedly"})
            if (text.contains(QLatin1String(words), Qt::CaseInsensitive)) return DbError::Kind::ConnectionLost;
        return DbError::Kind::Failed;
    case Dialect::Kind::SqlServer: {
        // The ODBC driver joins the codes of its diagnostic records with ';'.
        const QStringList codes = code.split(u';', Qt::SkipEmptyParts);
        const auto has = [&](QLatin1String c) { return codes.contains(c); };
        if (has(QLatin1String("1105")) || has(QLatin1String("9002"))) return DbError::Kind::StorageFull;
        if (has(QLatin1String("3906"))) return DbError::Kind::ReadOnly;
        if (!open || std::any_of(codes.begin(), codes.end(), [](const QString& c) { return c.startsWith(QLatin1String("08")); }) ||
            text.contains(QLatin1String("Communication link failure"), Qt::CaseInsensitive))
            return DbError::Kind::ConnectionLost;
        return DbError::Kind::Failed;
    }
    }
    return DbError::Kind::Failed;
}

// libpq's connection options; values are quoted so a certificate path may hold spaces.
QString postgresOptions(const ConnectionString& cs, Database::Target target)
{
    const auto quoted = [](QString v) {
        v.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        return u'\'' + v + u'\'';
    };
    QStringList options{QStringLiteral("connect_timeout=10")};
    if (!cs.sslMode.isEmpty()) options << QStringLiteral("sslmode=") + quoted(cs.sslMode);
    if (!cs.sslRootCert.isEmpty()) options << QStringLiteral("sslrootcert=") + quoted(cs.sslRootCert);
    const QList<ConnectionString::Server> servers = cs.servers(5432);
    if (servers.size() > 1) {
        // libpq tries the hosts in turn and keeps the first that fits: the driver takes one port,
        // so the list of ports goes with the options (the host list goes as the host name).
        QStringList ports;
        for (const ConnectionString::Server& s : servers) ports << QString::number(s.port);
        options << QStringLiteral("port=") + quoted(ports.join(u','));
        options << QStringLiteral("target_session_attrs=") +
                       (target == Database::Target::PreferStandby && Database::libpqCanPreferStandby()
                            ? QStringLiteral("prefer-standby")
                            : target == Database::Target::PreferStandby ? QStringLiteral("any")
                                                                         : QStringLiteral("read-write"));
    }
    return options.join(u';');
}

// What a failed TLS connection means for the person at the dialog, before the driver's text.
QString tlsHint(const ConnectionString& cs, const QString& text)
{
    if (cs.kind() != Dialect::Kind::PostgreSQL) return text;
    QString hint;
    if (text.contains(QStringLiteral("certificate verify failed")))
        hint = QStringLiteral("服务器的证书不是由根证书 %1 签发的，连接已拒绝（可能连到了假冒的服务器，或根证书选错了）。")
                   .arg(cs.sslRootCert.isEmpty() ? QStringLiteral("~/.postgresql/root.crt") : cs.sslRootCert);
    else if (text.contains(QStringLiteral("does not match host name")))
        hint = QStringLiteral("服务器证书上的名称与服务器地址 %1 不符，连接已拒绝。").arg(cs.host());
    else if (text.contains(QStringLiteral("root certificate file"))) {
        // The file libpq looked for: the one given, else its default in the home folder.
        static const QRegularExpression named(QStringLiteral("root certificate file \"([^\"]*)\""));
        QString file = cs.sslRootCert;
        if (const QRegularExpressionMatch m = named.match(text); m.hasMatch()) file = m.captured(1);
        hint = file.isEmpty() ? QStringLiteral("连接要求验证服务器的证书（sslmode=%1），但找不到根证书文件。").arg(cs.sslMode)
                              : QStringLiteral("连接要求验证服务器的证书（sslmode=%1），但找不到或无法读取根证书文件 %2。")
                                    .arg(cs.sslMode, file);
        if (cs.sslRootCert.isEmpty())
            hint += QStringLiteral("请把签发服务器证书的根证书复制为程序文件夹中的 root.crt，或在连接设置中选择根证书文件。");
    }
    else if (text.contains(QStringLiteral("server does not support SSL")))
        hint = QStringLiteral("服务器没有开启 SSL/TLS 加密，而连接要求加密（sslmode=%1）。").arg(cs.sslMode);
    return hint.isEmpty() ? text : hint + u'\n' + text;
}
} // namespace

// The statements kept prepared on the connection, by their text, the most recently used first.
class Database::Statements
{
public:
    // Enough for the statements of every window a clerk keeps open; each kept one holds a prepared
    // statement on the server.
    static constexpr int kCapacity = 64;

    struct Kept
    {
        QString sql;
        QSqlQuery query;
        qsizetype params; // bound values it was prepared for
    };

    // The kept statement for `sql`, now the most recently used; nullptr when there is none.
    Kept* find(const QString& sql)
    {
        const auto it = m_index.constFind(sql);
        if (it == m_index.constEnd()) return nullptr;
        m_lru.splice(m_lru.begin(), m_lru, *it);
        return &m_lru.front();
    }

    Kept& add(const QString& sql, QSqlQuery query, qsizetype params, bool inTransaction)
    {
        if (m_lru.size() >= kCapacity) {
            const QString oldest = m_lru.back().sql;
            drop(oldest, inTransaction);
        }
        m_lru.push_front({sql, std::move(query), params});
        m_index.insert(sql, m_lru.begin());
        return m_lru.front();
    }

    void drop(const QString& sql, bool inTransaction)
    {
        const auto it = m_index.constFind(sql);
        if (it == m_index.constEnd()) return;
        retire(std::move((*it)->query), inTransaction);
        m_lru.erase(*it);
        m_index.erase(it);
    }

    void clear(bool inTransaction)
    {
        for (Kept& k : m_lru)
            retire(std::move(k.query), inTransaction);
        m_lru.clear();
        m_index.clear();
    }

    // Frees the statements dropped while a transaction was open.
    void transactionEnded() { m_retired.clear(); }

private:
    // Freeing a statement is a statement of its own, which PostgreSQL refuses in a transaction that
    // has failed: one dropped there is freed once the transaction has ended.
    void retire(QSqlQuery query, bool inTransaction)
    {
        if (inTransaction) m_retired.push_back(std::move(query));
    }

    std::list<Kept> m_lru;
    QHash<QString, std::list<Kept>::iterator> m_index;
    std::vector<QSqlQuery> m_retired;
};

Database::Database(const ConnectionString& cs, std::unique_ptr<Dialect> dialect, const QString& name)
    : m_cs(cs), m_dialect(std::move(dialect)), m_name(name), m_statements(std::make_unique<Statements>())
{
}

Database::~Database()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        // Kept statements are freed while their connection is still open, unless it was lost.
        if (m_broken && db.isValid()) db.close();
        m_statements.reset();
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool Database::libpqCanPreferStandby()
{
    // target_session_attrs=prefer-standby came with libpq 14.
    return PQlibVersion() >= 140000;
}

std::unique_ptr<Database> Database::open(const ConnectionString& cs, const QString& connectionName, Target target)
{
    const auto kind = cs.kind();
    if (!kind) throw DbError(QStringLiteral("不支持的数据库驱动：") + cs.provider);
    auto dialect = Dialect::create(*kind);
    if (!QSqlDatabase::isDriverAvailable(dialect->qtDriver()))
        throw DbError(QStringLiteral("未安装数据库驱动 ") + dialect->qtDriver());

    const QString name = connectionName.isEmpty()
                             ? QStringLiteral("karvel-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1))
                             : connectionName;
    std::unique_ptr<Database> result(new Database(cs, std::move(dialect), name));
    QSqlDatabase db = QSqlDatabase::addDatabase(result->m_dialect->qtDriver(), name);
    switch (*kind) {
    case Dialect::Kind::SQLite:
        if (cs.dataSource.trimmed().isEmpty()) throw DbError(QStringLiteral("未指定数据库文件"));
        db.setDatabaseName(cs.dataSource.trimmed());
        db.setConnectOptions(cs.readOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000;QSQLITE_OPEN_READONLY")
                                         : QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
        break;
    case Dialect::Kind::PostgreSQL: {
        const QList<ConnectionString::Server> servers = cs.servers(5432);
        if (servers.size() > 1) {
            QStringList hosts;
            for (const ConnectionString::Server& s : servers) hosts << s.host;
            db.setHostName(hosts.join(u','));
        } else {
            db.setHostName(cs.host().isEmpty() ? QStringLiteral("127.0.0.1") : cs.host());
            db.setPort(cs.port(5432));
        }
        db.setDatabaseName(cs.catalog.isEmpty() ? QStringLiteral("postgres") : cs.catalog);
        db.setUserName(cs.user);
        db.setPassword(cs.password);
        db.setConnectOptions(postgresOptions(cs, target));
        result->m_timeout = kCommandTimeoutSeconds;
        break;
    }
    case Dialect::Kind::SqlServer: {
        // DSN-less connection through FreeTDS; the password goes through the driver, not a file.
        QString odbc = QStringLiteral("DRIVER={FreeTDS};SERVER=%1;PORT=%2;TDS_Version=7.4;ClientCharset=UTF-8;")
                           .arg(cs.host().isEmpty() ? QStringLiteral("127.0.0.1") : cs.host())
                           .arg(cs.port(1433));
        if (!cs.catalog.isEmpty()) odbc += QStringLiteral("DATABASE=%1;").arg(cs.catalog);
        db.setDatabaseName(odbc);
        db.setUserName(cs.user);
        db.setPassword(cs.password);
        // The ODBC driver's bound on any request of the connection is its command time-out.
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=10;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                                 .arg(kCommandTimeoutSeconds));
        result->m_timeout = kCommandTimeoutSeconds;
        break;
    }
    }
    if (!db.open()) {
        // A cluster between primaries: no server takes writes yet.
        if (cs.isCluster())
            throw DbError(switchingText() + u'\n' + driverText(db.lastError()), {}, DbError::Kind::ConnectionLost);
        throw DbError(QStringLiteral("无法连接数据库：") + tlsHint(cs, driverText(db.lastError())));
    }
    result->applySessionSettings();
    return result;
}

void Database::applySessionSettings()
{
    if (kind() == Dialect::Kind::SQLite && !m_cs.readOnly) {
        // WAL lets several clients on one machine read while one writes.
        runRaw(QStringLiteral("PRAGMA journal_mode=WAL"));
        runRaw(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // LIKE on Chinese text must be case-insensitive only where case exists: SQLite's default.
    }
    for (const QString& statement : m_dialect->sessionSettings())
        runRaw(statement);
    // Where the time-out is a setting of the session (PostgreSQL), not an option of the driver.
    if (!m_dialect->commandTimeout(m_timeout).isEmpty()) setCommandTimeout(m_timeout);
}

QString Database::connectionLostText()
{
    return QStringLiteral("数据库连接已断开，请检查网络或服务器后重试。本次操作没有完成，下一次操作时将重新连接。");
}

QString Database::switchingText()
{
    return QStringLiteral("数据库服务器正在切换，请稍后重试。本次操作没有完成，下一次操作时将连接新的主服务器。");
}

QString Database::commitUnknownText()
{
    return QStringLiteral("提交时与数据库服务器的连接中断，无法确定本次操作是否已经保存。"
                          "请先查看（刷新）结果，确认没有保存后再重做。");
}

QString Database::lostText() const
{
    return m_cs.isCluster() ? switchingText() : connectionLostText();
}

void Database::ensureConnected()
{
    if (!m_broken) return;
    // A transaction does not outlive its connection: what it did is gone, so it must fail to its end
    // rather than go on half on a new connection.
    if (m_depth > 0)
        throw DbError(lostText() + QStringLiteral("\n进行中的事务已放弃。"), {}, DbError::Kind::ConnectionLost);
    QSqlDatabase db = qt();
    db.close();
    // Statements prepared on the lost session do not exist on the new one. Dropped only once it is
    // closed: freeing them on a connection that went silent could wait for the network's time-out.
    m_statements->clear(false);
    if (!db.open())
        throw DbError(lostText() + u'\n' + driverText(db.lastError()), {}, DbError::Kind::ConnectionLost);
    m_broken = false;
    applySessionSettings();
}

QSqlDatabase Database::qt() const
{
    return QSqlDatabase::database(m_name, false);
}

QVariant Database::bindable(const QVariant& v) const
{
    if (v.typeId() == QMetaType::QString) {
        // NUL ends text on PostgreSQL (an error) and half a surrogate pair is no text on either
        // engine: what pasted text holds of them is dropped or replaced, the same everywhere.
        const QString s = v.toString();
        if (s.contains(QChar(0)) || !s.isValidUtf16()) {
            QString t = s;
            t.remove(QChar(0));
            return QString::fromUtf8(t.toUtf8());
        }
        return v;
    }
    if (m_dialect->kind() != Dialect::Kind::SQLite) return v;
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(Db::dateTimeText(v.toDateTime()));
    case QMetaType::QDate:
        return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v.toDate().toString(u"yyyy-MM-dd"));
    default:
        return v;
    }
}

void Database::setCommandTimeout(int seconds)
{
    for (const QString& statement : m_dialect->commandTimeout(seconds))
        runRaw(statement);
    m_timeout = seconds;
}

void Database::fail(const QSqlError& e, const QString& sql)
{
    // Cancelled for running too long (PostgreSQL 57014, ODBC HYT00/HYT01): say so before the driver's words.
    const QString code = e.nativeErrorCode();
    if (m_timeout > 0 && (code == QLatin1String("57014") || code == QLatin1String("HYT00") ||
                          code == QLatin1String("HYT01")))
        throw DbError(QStringLiteral("数据库操作超时（超过 %1 秒），已取消：").arg(m_timeout) + driverText(e), sql);
    DbError::Kind fault = faultKind(kind(), e, qt().isOpen());
    // A cluster's server that takes no writes is a primary turned standby under this connection:
    // the next action connects to the new primary.
    if (fault == DbError::Kind::ReadOnly && m_cs.isCluster()) fault = DbError::Kind::ConnectionLost;
    switch (fault) {
    case DbError::Kind::ConnectionLost:
        m_broken = true;
        throw DbError(lostText() + u'\n' + driverText(e), sql, DbError::Kind::ConnectionLost);
    case DbError::Kind::CommitUnknown:
        break;
    case DbError::Kind::StorageFull:
        throw DbError(QStringLiteral("数据库磁盘空间已满，未能保存。请清理数据库所在的磁盘后重试。\n") + driverText(e), sql,
                      DbError::Kind::StorageFull);
    case DbError::Kind::ReadOnly:
        throw DbError((kind() == Dialect::Kind::SQLite
                           ? QStringLiteral("数据库文件是只读的，未能保存。请检查数据库文件及其文件夹是否允许写入。\n")
                           : QStringLiteral("数据库只允许读取，未能保存。请与数据库管理员联系。\n")) +
                          driverText(e),
                      sql, DbError::Kind::ReadOnly);
    case DbError::Kind::Failed:
        break;
    }
    throw DbError(driverText(e), sql);
}

QSqlQuery Database::prepare(const QString& sql, const QVariantList& params)
{
    ensureConnected();
    QSqlQuery q(qt());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) fail(q.lastError(), sql);
    for (const QVariant& p : params) q.addBindValue(bindable(p));
    if (!q.exec()) fail(q.lastError(), sql);
    return q;
}

QSqlQuery& Database::run(const QString& sql, const QVariantList& params)
{
    ensureConnected();
    Statements::Kept* kept = m_statements->find(sql);
    // Values left bound from the last run must not stand in for missing ones.
    if (kept && kept->params != params.size()) {
        m_statements->drop(sql, inTransaction());
        kept = nullptr;
    }
    const bool reused = kept != nullptr;
    if (!kept) {
        QSqlQuery q(qt());
        q.setForwardOnly(true);
        if (!q.prepare(sql)) fail(q.lastError(), sql);
        kept = &m_statements->add(sql, std::move(q), params.size(), inTransaction());
    }
    QSqlQuery& q = kept->query;
    for (qsizetype i = 0; i < params.size(); ++i)
        q.bindValue(int(i), bindable(params[i]));
    if (q.exec()) return q;
    // Another connection changed a table under a kept statement whose columns it reads
    // (PostgreSQL: "cached plan must not change result type"). Outside a transaction the failed run
    // did nothing, so it runs once more, prepared anew.
    if (reused && !inTransaction() && kind() == Dialect::Kind::PostgreSQL &&
        q.lastError().nativeErrorCode() == QLatin1String("0A000")) {
        m_statements->drop(sql, false);
        return run(sql, params);
    }
    failKept(q, sql);
}

void Database::release(QSqlQuery& q)
{
    // What the statement left unread is read and the statement reset, as destroying it would: a kept
    // statement holds no rows pending on the connection (PostgreSQL) and no read lock (SQLite).
    while (q.nextResult()) {
    }
    q.finish();
}

void Database::failKept(QSqlQuery& q, const QString& sql)
{
    // A statement that failed is prepared anew for its next run: one whose table changed under it
    // (PostgreSQL) would fail again every time.
    const QSqlError e = q.lastError();
    m_statements->drop(sql, inTransaction());
    fail(e, sql);
}

QList<QSqlRecord> Database::rows(const QString& sql, const QVariantList& params)
{
    QSqlQuery& q = run(sql, params);
    QList<QSqlRecord> out;
    while (q.next()) out.append(q.record());
    if (q.lastError().isValid()) failKept(q, sql);
    release(q);
    return out;
}

QSqlRecord Database::row(const QString& sql, const QVariantList& params)
{
    QSqlQuery& q = run(sql, params);
    QSqlRecord out;
    if (q.next()) out = q.record();
    else if (q.lastError().isValid()) failKept(q, sql);
    release(q);
    return out;
}

QVariant Database::value(const QString& sql, const QVariantList& params)
{
    QSqlQuery& q = run(sql, params);
    QVariant out;
    if (q.next()) out = q.value(0);
    else if (q.lastError().isValid()) failKept(q, sql);
    release(q);
    return out;
}

int Database::exec(const QString& sql, const QVariantList& params)
{
    QSqlQuery& q = run(sql, params);
    const int changed = q.numRowsAffected();
    release(q);
    return changed;
}

qint64 Database::insert(const QString& insertSql, const QVariantList& params, const QString& idColumn)
{
    const QString sql = m_dialect->insertReturning(insertSql, idColumn);
    QSqlQuery& q = run(sql, params);
    if (!q.next()) {
        if (q.lastError().isValid()) failKept(q, sql);
        release(q);
        throw DbError(QStringLiteral("插入记录后未取得编号"), sql);
    }
    const qint64 id = q.value(0).toLongLong();
    release(q);
    return id;
}

QSqlQuery Database::query(const QString& sql, const QVariantList& params)
{
    return prepare(sql, params);
}

void Database::execRaw(const QString& sql)
{
    m_statements->clear(inTransaction());
    runRaw(sql);
}

void Database::runRaw(const QString& sql)
{
    ensureConnected();
    QSqlQuery q(qt());
    if (!q.exec(sql)) fail(q.lastError(), sql);
}

void Database::transaction(const std::function<void()>& work)
{
    if (m_depth > 0) {
        ++m_depth;
        try {
            work();
        } catch (...) {
            --m_depth;
            throw;
        }
        --m_depth;
        return;
    }
    try {
        runRaw(m_dialect->beginWrite());
    } catch (const DbError& e) {
        // Found gone only now (a server restarted while the client sat idle): nothing has run yet,
        // so one new connection may carry the whole transaction.
        if (e.kind() != DbError::Kind::ConnectionLost) throw;
        runRaw(m_dialect->beginWrite());
    }
    m_depth = 1;
    try {
        work();
    } catch (...) {
        m_depth = 0;
        rollback();
        m_statements->transactionEnded();
        throw;
    }
    m_depth = 0;
    try {
        runRaw(QStringLiteral("COMMIT"));
    } catch (const DbError& e) {
        rollback();
        m_statements->transactionEnded();
        // The server may have committed before the connection went: neither done nor undone.
        if (e.kind() == DbError::Kind::ConnectionLost)
            throw DbError(commitUnknownText() + u'\n' + e.message().section(u'\n', 1), e.sql(),
                          DbError::Kind::CommitUnknown);
        throw;
    } catch (...) {
        rollback();
        m_statements->transactionEnded();
        throw;
    }
    m_statements->transactionEnded();
}

void Database::rollback()
{
    // A lost connection took its transaction with it.
    if (m_broken) return;
    QSqlQuery q(qt());
    q.exec(QStringLiteral("ROLLBACK"));
}

QDateTime Database::serverNow()
{
    return Db::toDateTime(value(QStringLiteral("SELECT ") + m_dialect->now()));
}

bool Database::hasTable(const QString& table)
{
    const QStringList tables = qt().tables(QSql::AllTables);
    for (const QString& t : tables)
        if (t.compare(table, Qt::CaseInsensitive) == 0) return true;
    return false;
}

namespace Db {

QDateTime toDateTime(const QVariant& v)
{
    if (v.isNull() || !v.isValid()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    if (s.isEmpty()) return {};
    for (const auto* fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                            "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(fmt));
        if (dt.isValid()) return dt;
    }
    return QDateTime::fromString(s, Qt::ISODate);
}

QDate toDate(const QVariant& v)
{
    return toDateTime(v).date();
}

QString dateTimeText(const QDateTime& dt)
{
    return dt.toString(u"yyyy-MM-dd HH:mm:ss");
}

} // namespace Db

std::function<void()> Database::interrupter() const
{
    if (kind() != Dialect::Kind::SQLite) return {};
    const QVariant h = qt().driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return {};
    sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
    if (!handle) return {};
    return [handle] { sqlite3_interrupt(handle); };
}
