#include "Backup.h"

#include "Database.h"
#include "Money.h"
#include "Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Backup {

namespace {

using T = Schema::ColumnType;

const QString kManifestTable = QStringLiteral("karvel_backup");
const QString kTablesTable = QStringLiteral("karvel_backup_tables");
constexpr int kFormat = 1;
constexpr int kFetchRows = 5000;
// Tables whose rows a newly initialised database already has.
const QStringList kReferenceTables = {"SystemRight", "bianhao", "UserInfo", "UserRight",
                                      "LowFile",     "companyinfo", "GetFromAddr", "syslog"};

// A value as every engine hands it back: integers, cents, doubles, text, "yyyy-MM-dd HH:mm:ss".
using Row = QVariantList;

[[noreturn]] void failQuery(const QSqlQuery& q, const QString& sql)
{
    const QSqlError e = q.lastError();
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) t = e.driverText().trimmed();
    throw DbError(t, sql);
}

void check(const Progress& progress, const QString& step, const QString& table, qint64 done, qint64 total)
{
    if (progress && !progress(step, table, done, total)) throw Cancelled();
}

// 64-bit FNV-1a over a row's values, each tagged with its kind so NULL, 0 and "" differ.
class RowHash
{
public:
    void bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            m_h ^= p[i];
            m_h *= 0x100000001b3ULL;
        }
    }
    void tag(unsigned char t) { bytes(&t, 1); }
    void integer(qint64 v) { bytes(&v, sizeof v); }
    quint64 value() const
    {
        // Mixed before summing, so rows cannot cancel each other out.
        quint64 z = m_h + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    quint64 m_h = 0xcbf29ce484222325ULL;
};

bool isInteger(T t)
{
    return t == T::Key || t == T::Int || t == T::Flag || t == T::Bit || t == T::PlainId;
}

QString checksumText(quint64 v)
{
    return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0'));
}

// The columns of `t` that a table in a database has, in schema order.
QList<Schema::Column> presentColumns(Database& db, const Schema::Table& t, bool* tableExists)
{
    QSqlQuery q(db.qt());
    *tableExists = q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(t.name));
    QList<Schema::Column> out;
    if (!*tableExists) return out;
    const QSqlRecord rec = q.record();
    for (const Schema::Column& c : t.columns)
        if (rec.indexOf(c.name) >= 0) out << c;
    return out;
}

QString columnList(const QList<Schema::Column>& cols)
{
    QStringList names;
    for (const auto& c : cols) names << c.name;
    return names.join(u',');
}

// Reads the rows of one table as canonical values, however large, with bounded memory.
class TableReader
{
public:
    TableReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_db(db), m_table(table), m_cols(cols)
    {
        QStringList read;
        for (const Schema::Column& c : cols)
            read << (c.type == T::DateTime ? db.dialect().dateTimeAsText(c.name) : c.name);
        const QString select = QStringLiteral("SELECT %1 FROM %2").arg(read.join(u','), table.name);
        const QString declare = db.dialect().declareCursor();
        if (declare.isEmpty()) {
            m_query = QSqlQuery(db.qt());
            m_query.setForwardOnly(true);
            m_query.setNumericalPrecisionPolicy(QSql::HighPrecision);
            if (!m_query.exec(select)) failQuery(m_query, select);
        } else {
            m_cursor = QStringLiteral("kb_%1").arg(table.name.toLower());
            exec(declare.arg(m_cursor, select));
            fetch();
        }
    }
    ~TableReader()
    {
        if (!m_cursor.isEmpty()) {
            m_query = QSqlQuery();
            QSqlQuery close(m_db.qt());
            close.exec(QStringLiteral("CLOSE ") + m_cursor);
        }
    }

    // The next row, false at the end.
    bool next(Row& row)
    {
        for (;;) {
            if (m_query.next()) break;
            if (m_query.lastError().isValid()) failQuery(m_query, m_query.lastQuery());
            if (m_cursor.isEmpty() || m_fetched < kFetchRows) return false;
            fetch();
        }
        ++m_fetched;
        ++m_row;
        row.resize(m_cols.size());
        for (int i = 0; i < m_cols.size(); ++i) row[i] = canonical(m_query.value(i), m_cols[i]);
        return true;
    }

private:
    void exec(const QString& sql)
    {
        QSqlQuery q(m_db.qt());
        if (!q.exec(sql)) failQuery(q, sql);
    }
    void fetch()
    {
        const QString sql = m_db.dialect().fetchCursor().arg(m_cursor).arg(kFetchRows);
        m_query = QSqlQuery(m_db.qt());
        m_query.setForwardOnly(true);
        m_query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!m_query.exec(sql)) failQuery(m_query, sql);
        m_fetched = 0;
    }

    [[noreturn]] void bad(const Schema::Column& c, const QVariant& v) const
    {
        throw DbError(QStringLiteral("表 %1 第 %2 行的字段 %3 的值“%4”无法读取。")
                          .arg(m_table.name)
                          .arg(m_row)
                          .arg(c.name, v.toString().left(40)));
    }

    QVariant canonical(const QVariant& v, const Schema::Column& c) const
    {
        if (v.isNull()) return {};
        bool ok = true;
        if (isInteger(c.type)) {
            if (v.typeId() == QMetaType::Bool) return qlonglong(v.toBool());
            const qlonglong n = v.toLongLong(&ok);
            if (!ok) {
                const double d = v.toDouble(&ok);
                if (!ok || d != std::floor(d)) bad(c, v);
                return qlonglong(d);
            }
            return n;
        }
        switch (c.type) {
        case T::Money: {
            if (v.typeId() == QMetaType::QString) {
                Money m;
                if (!Money::tryParse(v.toString().trimmed(), &m)) {
                    const double d = v.toString().toDouble(&ok);
                    if (!ok) bad(c, v);
                    return qlonglong(std::llround(d * 100.0));
                }
                return qlonglong(m.cents());
            }
            const double d = v.toDouble(&ok);
            if (!ok) bad(c, v);
            return qlonglong(std::llround(d * 100.0));
        }
        case T::Real: {
            const double d = v.toDouble(&ok);
            if (!ok) bad(c, v);
            return d;
        }
        case T::DateTime: {
            if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString();
                if (s.trimmed().isEmpty()) return {};
                // The stored form already: kept as it is, without a trip through QDateTime.
                if (s.size() == 19 && s[4] == u'-' && s[7] == u'-' && s[10] == u' ' && s[13] == u':' && s[16] == u':')
                    return s;
            }
            const QDateTime dt = Db::toDateTime(v);
            if (!dt.isValid()) bad(c, v);
            return Db::dateTimeText(dt);
        }
        default:
            return v.typeId() == QMetaType::QString ? v : QVariant(v.toString());
        }
    }

    Database& m_db;
    const Schema::Table& m_table;
    QList<Schema::Column> m_cols;
    QSqlQuery m_query;
    QString m_cursor;
    int m_fetched = 0;
    qint64 m_row = 0;
};

quint64 hashRow(const Row& row, const QList<Schema::Column>& cols)
{
    RowHash h;
    for (int i = 0; i < row.size(); ++i) {
        const QVariant& v = row[i];
        if (v.isNull()) {
            h.tag(0);
            continue;
        }
        const T t = cols[i].type;
        if (isInteger(t) || t == T::Money) {
            h.tag(t == T::Money ? 2 : 1);
            h.integer(v.toLongLong());
        } else if (t == T::Real) {
            h.tag(3);
            double d = v.toDouble();
            if (d == 0) d = 0; // -0.0 and 0.0 are the same amount
            h.bytes(&d, sizeof d);
        } else {
            h.tag(t == T::DateTime ? 5 : 4);
            const QByteArray u = v.toString().toUtf8();
            h.integer(u.size());
            h.bytes(u.constData(), size_t(u.size()));
        }
    }
    return h.value();
}

QString moneyText(qint64 cents)
{
    const qint64 a = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3").arg(cents < 0 ? QStringLiteral("-") : QString()).arg(a / 100).arg(a % 100, 2, 10,
                                                                                                        QLatin1Char('0'));
}

// A canonical value as the target engine stores it.
QVariant storable(const QVariant& v, const Schema::Column& c, Dialect::Kind kind)
{
    if (isInteger(c.type)) return v.isNull() ? QVariant(QMetaType(QMetaType::LongLong)) : v;
    switch (c.type) {
    case T::Money:
        if (v.isNull()) return QVariant(QMetaType(QMetaType::Double));
        // SQLite keeps amounts as REAL; the servers take the exact decimal text.
        return kind == Dialect::Kind::SQLite ? QVariant(double(v.toLongLong()) / 100.0)
                                             : QVariant(moneyText(v.toLongLong()));
    case T::Real:
        return v.isNull() ? QVariant(QMetaType(QMetaType::Double)) : v;
    default:
        return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : v;
    }
}

// Inserts rows in multi-row statements, the prepared statement reused.
class TableWriter
{
public:
    TableWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_db(db), m_table(table), m_cols(cols)
    {
        m_batch = std::max(1, std::min(500, db.dialect().maxBindValues() / int(cols.size())));
        m_pending.reserve(m_batch * cols.size());
    }

    void add(const Row& row)
    {
        for (int i = 0; i < row.size(); ++i) m_pending << storable(row[i], m_cols[i], m_db.kind());
        ++m_rows;
        if (m_rows == m_batch) flush();
    }

    void flush()
    {
        if (m_rows == 0) return;
        QSqlQuery& q = m_rows == m_batch ? m_full : m_partial;
        if (m_rows != m_batch || !m_fullPrepared) {
            q = QSqlQuery(m_db.qt());
            if (!q.prepare(insertSql(m_rows))) failQuery(q, insertSql(m_rows));
            if (m_rows == m_batch) m_fullPrepared = true;
        }
        for (int i = 0; i < m_pending.size(); ++i) q.bindValue(i, m_pending[i]);
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            const QString text = e.databaseText().trimmed().isEmpty() ? e.driverText() : e.databaseText();
            throw DbError(QStringLiteral("写入表 %1 的第 %2–%3 行时出错：%4")
                              .arg(m_table.name)
                              .arg(m_written + 1)
                              .arg(m_written + m_rows)
                              .arg(text.trimmed()));
        }
        m_written += m_rows;
        m_rows = 0;
        m_pending.clear();
    }

    qint64 written() const { return m_written; }

private:
    QString insertSql(int rows) const
    {
        QString one = QStringLiteral("(");
        for (int i = 0; i < m_cols.size(); ++i) one += i ? QStringLiteral(",?") : QStringLiteral("?");
        one += u')';
        QStringList all;
        all.reserve(rows);
        for (int r = 0; r < rows; ++r) all << one;
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(m_table.name, columnList(m_cols), all.join(u','));
    }

    Database& m_db;
    const Schema::Table& m_table;
    QList<Schema::Column> m_cols;
    int m_batch = 1;
    int m_rows = 0;
    qint64 m_written = 0;
    QVariantList m_pending;
    QSqlQuery m_full;
    QSqlQuery m_partial;
    bool m_fullPrepared = false;
};

qint64 countRows(Database& db, const QString& table)
{
    return db.value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
}

void execAll(Database& db, const QStringList& statements)
{
    for (const QString& s : statements) db.execRaw(s);
}

// The value a column gets when the source has no such column (a database of an older program).
QVariant missingValue(const Schema::Column& c)
{
    switch (c.type) {
    case T::Text:
    case T::DateTime:
        return {};
    case T::Money:
    case T::Int:
    case T::Flag:
    case T::Bit:
        return qlonglong(0);
    case T::Real:
        return 0.0;
    default:
        return {};
    }
}

ConnectionString sqliteFile(const QString& path, bool readOnly)
{
    ConnectionString cs;
    cs.provider = ConnectionString::SQLiteProvider;
    cs.dataSource = path;
    cs.readOnly = readOnly;
    return cs;
}

QString sameFileProblem(Database& source, const QString& file)
{
    if (source.kind() != Dialect::Kind::SQLite) return {};
    const QString a = QFileInfo(source.connectionString().dataSource.trimmed()).absoluteFilePath();
    const QString b = QFileInfo(file).absoluteFilePath();
    if (b == a || b == a + QStringLiteral("-wal") || b == a + QStringLiteral("-shm") ||
        b == a + QStringLiteral("-journal"))
        return QStringLiteral("备份文件不能是数据库文件本身：%1").arg(file);
    return {};
}

struct BackupTable
{
    const Schema::Table* table;
    QList<Schema::Column> columns; // as the backup file holds them
};

// The tables of an open backup file, with the columns it holds.
QList<BackupTable> backupTables(Database& file)
{
    QList<BackupTable> out;
    for (const Schema::Table& t : Schema::tables()) {
        bool exists = false;
        QList<Schema::Column> cols = presentColumns(file, t, &exists);
        if (exists) out.append({&t, cols});
    }
    return out;
}

Manifest readManifestFrom(Database& db, const QString& file)
{
    Manifest m;
    QSqlQuery probe(db.qt());
    if (!probe.exec(QStringLiteral("SELECT name, value FROM %1").arg(kManifestTable)))
        throw DbError(QStringLiteral("%1 不是 Karvel 的备份文件。").arg(QDir::toNativeSeparators(file)));
    while (probe.next()) {
        const QString key = probe.value(0).toString();
        const QString value = probe.value(1).toString();
        if (key == u"format")
            m.format = value.toInt();
        else if (key == u"schema_version")
            m.schemaVersion = value.toInt();
        else if (key == u"created")
            m.created = Db::toDateTime(value);
        else if (key == u"source_engine")
            m.sourceEngine = value;
        else if (key == u"source")
            m.source = value;
    }
    for (const QSqlRecord& r : db.rows(QStringLiteral("SELECT name, row_count, checksum FROM %1").arg(kTablesTable)))
        m.tables.append({r.value(0).toString(), r.value(1).toLongLong(), r.value(2).toString()});
    if (m.format > kFormat)
        throw DbError(QStringLiteral("备份文件 %1 由较新版本的 Karvel 制作，请先升级本程序。").arg(file));
    return m;
}

// Reads every table of an open backup and compares it with its manifest.
void verifyOpen(Database& db, const Manifest& m, const Progress& progress)
{
    const QString step = QStringLiteral("校验备份");
    for (const BackupTable& bt : backupTables(db)) {
        const TableSum* expected = m.table(bt.table->name);
        if (!expected)
            throw Damaged(QStringLiteral("备份文件已损坏：清单中没有表 %1。").arg(bt.table->name));
        TableReader reader(db, *bt.table, bt.columns);
        Row row;
        quint64 sum = 0;
        qint64 n = 0;
        check(progress, step, bt.table->name, 0, expected->rows);
        while (reader.next(row)) {
            sum += hashRow(row, bt.columns);
            if (++n % 10000 == 0) check(progress, step, bt.table->name, n, expected->rows);
        }
        if (n != expected->rows || checksumText(sum) != expected->checksum)
            throw Damaged(QStringLiteral("备份文件已损坏：表 %1 的内容与备份清单不符（清单 %2 行，文件中 %3 行，校验和不同）。"
                                         "没有写入任何数据。")
                              .arg(bt.table->name)
                              .arg(expected->rows)
                              .arg(n));
        check(progress, step, bt.table->name, n, expected->rows);
    }
}

// The waybill numbers the counter hands out are "000" followed by the counter.
const QRegularExpression& drawnNumber()
{
    static const QRegularExpression re(QStringLiteral("^000(\\d{1,15})$"));
    return re;
}

} // namespace

qint64 Manifest::totalRows() const
{
    qint64 n = 0;
    for (const TableSum& t : tables) n += t.rows;
    return n;
}

const TableSum* Manifest::table(const QString& name) const
{
    for (const TableSum& t : tables)
        if (t.table.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

QString describe(const ConnectionString& cs)
{
    switch (cs.kind().value_or(Dialect::Kind::SQLite)) {
    case Dialect::Kind::SQLite:
        return QStringLiteral("SQLite 数据库文件 %1").arg(QDir::toNativeSeparators(cs.dataSource.trimmed()));
    case Dialect::Kind::PostgreSQL:
        return QStringLiteral("PostgreSQL 数据库 %1（服务器 %2）")
            .arg(cs.catalog.isEmpty() ? QStringLiteral("postgres") : cs.catalog, cs.dataSource);
    case Dialect::Kind::SqlServer:
        return QStringLiteral("SQL Server 数据库 %1（服务器 %2）").arg(cs.catalog, cs.dataSource);
    }
    return cs.dataSource;
}

Manifest backup(Database& source, const QString& file, const Progress& progress)
{
    if (const QString p = sameFileProblem(source, file); !p.isEmpty()) throw DbError(p);
    if (source.inTransaction()) throw DbError(QStringLiteral("正在进行其他数据库操作，请稍后再备份。"));
    const Database::Unbounded longWork(source);
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    Manifest m;
    m.schemaVersion = Schema::currentVersion(source);
    m.sourceEngine = source.connectionString().provider;
    m.source = describe(source.connectionString());
    {
        auto out = Database::open(sqliteFile(part, false));
        // A half-written file is thrown away, so it needs no journal.
        out->execRaw(QStringLiteral("PRAGMA journal_mode=OFF"));
        out->execRaw(QStringLiteral("PRAGMA synchronous=OFF"));
        out->execRaw(QStringLiteral("BEGIN"));
        try {
            // Looked up before the snapshot: on PostgreSQL a failed look-up would end the transaction.
            QList<QPair<const Schema::Table*, QList<Schema::Column>>> present;
            for (const Schema::Table& t : Schema::tables()) {
                bool exists = false;
                present.append({&t, presentColumns(source, t, &exists)});
            }
            execAll(source, source.dialect().beginSnapshot());
            try {
                m.created = source.serverNow();
                QList<qint64> totals;
                for (const auto& p : present) totals << (p.second.isEmpty() ? 0 : countRows(source, p.first->name));
                for (int ti = 0; ti < present.size(); ++ti) {
                    const Schema::Table& t = *present[ti].first;
                    const QList<Schema::Column>& cols = present[ti].second;
                    out->execRaw(Schema::createTableSql(out->dialect(), t));
                    const QString step = QStringLiteral("备份");
                    check(progress, step, t.name, 0, totals[ti]);
                    quint64 sum = 0;
                    qint64 n = 0;
                    if (!cols.isEmpty()) {
                        // Columns the source lacks get the value the table would default to.
                        QList<int> at;
                        for (const Schema::Column& c : t.columns) {
                            int k = -1;
                            for (int j = 0; j < cols.size(); ++j)
                                if (cols[j].name == c.name) k = j;
                            at << k;
                        }
                        const bool complete = cols.size() == t.columns.size();
                        TableReader reader(source, t, cols);
                        TableWriter writer(*out, t, t.columns);
                        Row row, full(t.columns.size());
                        while (reader.next(row)) {
                            if (!complete)
                                for (int j = 0; j < at.size(); ++j)
                                    full[j] = at[j] < 0 ? missingValue(t.columns[j]) : row[at[j]];
                            const Row& r = complete ? row : full;
                            sum += hashRow(r, t.columns);
                            writer.add(r);
                            if (++n % 10000 == 0) check(progress, step, t.name, n, totals[ti]);
                        }
                        writer.flush();
                    }
                    m.tables.append({t.name, n, checksumText(sum)});
                    check(progress, step, t.name, n, n);
                }
            } catch (...) {
                QSqlQuery(source.qt()).exec(QStringLiteral("ROLLBACK"));
                throw;
            }
            QSqlQuery(source.qt()).exec(QStringLiteral("ROLLBACK"));
            out->execRaw(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY, value TEXT)").arg(kManifestTable));
            out->execRaw(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY, row_count INTEGER, checksum TEXT)")
                             .arg(kTablesTable));
            const QList<QPair<QString, QString>> info = {
                {"format", QString::number(kFormat)},
                {"schema_version", QString::number(m.schemaVersion)},
                {"created", Db::dateTimeText(m.created)},
                {"source_engine", m.sourceEngine},
                {"source", m.source},
            };
            for (const auto& [k, v] : info)
                out->exec(QStringLiteral("INSERT INTO %1 (name, value) VALUES (?, ?)").arg(kManifestTable), {k, v});
            for (const TableSum& s : m.tables)
                out->exec(QStringLiteral("INSERT INTO %1 (name, row_count, checksum) VALUES (?, ?, ?)").arg(kTablesTable),
                          {s.table, s.rows, s.checksum});
            out->execRaw(QStringLiteral("COMMIT"));
        } catch (...) {
            out.reset();
            QFile::remove(part);
            throw;
        }
    }
    // The finished file takes the place of an older one in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(part);
        throw DbError(QStringLiteral("无法写入备份文件 %1。").arg(QDir::toNativeSeparators(file)));
    }
    return m;
}

Manifest readManifest(const QString& file)
{
    if (!QFileInfo::exists(file))
        throw DbError(QStringLiteral("找不到备份文件 %1。").arg(QDir::toNativeSeparators(file)));
    auto db = Database::open(sqliteFile(file, true));
    return readManifestFrom(*db, file);
}

void verifyFile(const QString& file, const Progress& progress)
{
    if (!QFileInfo::exists(file))
        throw DbError(QStringLiteral("找不到备份文件 %1。").arg(QDir::toNativeSeparators(file)));
    auto db = Database::open(sqliteFile(file, true));
    verifyOpen(*db, readManifestFrom(*db, file), progress);
}

QStringList tablesWithData(Database& db)
{
    QStringList out;
    for (const Schema::Table& t : Schema::tables()) {
        if (kReferenceTables.contains(t.name) && t.name != u"UserInfo") continue;
        if (!db.hasTable(t.name)) continue;
        const qint64 n = t.name == u"UserInfo"
                             ? countRows(db, t.name) - 1
                             : db.value(db.dialect().limit(QStringLiteral("SELECT 1 FROM ") + t.name, 1)).toLongLong();
        if (n > 0) out << t.name;
    }
    return out;
}

Manifest restore(const QString& file, Database& target, bool replace, const Progress& progress)
{
    const Database::Unbounded longWork(target);
    if (!QFileInfo::exists(file))
        throw DbError(QStringLiteral("找不到备份文件 %1。").arg(QDir::toNativeSeparators(file)));
    if (target.kind() == Dialect::Kind::SQLite &&
        QFileInfo(target.connectionString().dataSource.trimmed()).absoluteFilePath() ==
            QFileInfo(file).absoluteFilePath())
        throw DbError(QStringLiteral("备份文件不能是要恢复的数据库本身。"));
    auto in = Database::open(sqliteFile(file, true));
    const Manifest m = readManifestFrom(*in, file);
    if (m.schemaVersion > Schema::latestVersion())
        throw DbError(QStringLiteral("备份的数据库结构版本为 %1，本程序只认识到版本 %2：请先升级 Karvel。")
                          .arg(m.schemaVersion)
                          .arg(Schema::latestVersion()));
    verifyOpen(*in, m, progress);

    if (!target.hasTable(QStringLiteral("SaleOrder"))) {
        Schema::create(target);
    } else {
        const int v = Schema::currentVersion(target);
        if (v < Schema::latestVersion())
            throw DbError(QStringLiteral("目标数据库的结构版本为 %1，请先运行 karvel-db upgrade 升级到版本 %2。")
                              .arg(v)
                              .arg(Schema::latestVersion()));
        const QStringList busy = tablesWithData(target);
        if (!busy.isEmpty() && !replace)
            throw TargetNotEmpty(QStringLiteral("目标数据库不是空的（表 %1 中已有数据），没有恢复。"
                                         "若要用备份替换其中的全部数据，请加 --replace。")
                              .arg(busy.join(QStringLiteral("、"))));
    }

    const QList<BackupTable> tables = backupTables(*in);
    target.transaction([&] {
        qint64 highestNumber = 0;
        for (const BackupTable& bt : tables) {
            const Schema::Table& t = *bt.table;
            const qint64 total = m.table(t.name)->rows;
            const QString step = QStringLiteral("恢复");
            check(progress, step, t.name, 0, total);
            target.exec(QStringLiteral("DELETE FROM %1").arg(t.name));
            const bool generated = !bt.columns.isEmpty() && bt.columns.first().type == T::Key;
            if (generated && !target.dialect().keyInsert(t.name, true).isEmpty())
                target.execRaw(target.dialect().keyInsert(t.name, true));
            const bool waybills = t.name == u"SaleOrder";
            int numberAt = -1;
            for (int i = 0; waybills && i < bt.columns.size(); ++i)
                if (bt.columns[i].name == u"运单号") numberAt = i;
            {
                TableReader reader(*in, t, bt.columns);
                TableWriter writer(target, t, bt.columns);
                Row row;
                qint64 n = 0;
                while (reader.next(row)) {
                    if (numberAt >= 0) {
                        const auto match = drawnNumber().match(row[numberAt].toString());
                        if (match.hasMatch()) highestNumber = std::max(highestNumber, match.captured(1).toLongLong());
                    }
                    writer.add(row);
                    if (++n % 10000 == 0) check(progress, step, t.name, n, total);
                }
                writer.flush();
            }
            if (generated) {
                if (!target.dialect().keyInsert(t.name, false).isEmpty())
                    target.execRaw(target.dialect().keyInsert(t.name, false));
                const QString key = bt.columns.first().name;
                const qint64 highest = target.value(QStringLiteral("SELECT MAX(%1) FROM %2").arg(key, t.name)).toLongLong();
                const QString move = target.dialect().moveKeyPast(t.name, key, highest);
                if (!move.isEmpty()) target.value(move);
            }
            check(progress, step, t.name, total, total);
        }
        // New waybills must get numbers above every number already handed out.
        if (target.value(QStringLiteral("SELECT COUNT(*) FROM bianhao WHERE BH='saleorder'")).toLongLong() == 0)
            target.exec(QStringLiteral("INSERT INTO bianhao (BH, tno) VALUES ('saleorder', ?)"), {highestNumber + 1});
        else
            target.exec(QStringLiteral("UPDATE bianhao SET tno=? WHERE BH='saleorder' AND tno<=?"),
                        {highestNumber + 1, highestNumber});

        // What was written is read back and compared before it is committed.
        const QString step = QStringLiteral("核对");
        for (const BackupTable& bt : tables) {
            const TableSum* expected = m.table(bt.table->name);
            TableReader reader(target, *bt.table, bt.columns);
            Row row;
            quint64 sum = 0;
            qint64 n = 0;
            check(progress, step, bt.table->name, 0, expected->rows);
            while (reader.next(row)) {
                sum += hashRow(row, bt.columns);
                if (++n % 10000 == 0) check(progress, step, bt.table->name, n, expected->rows);
            }
            // The counter may have moved on purpose.
            if (bt.table->name == u"bianhao" ? n != expected->rows
                                              : (n != expected->rows || checksumText(sum) != expected->checksum))
                throw DbError(QStringLiteral("恢复后表 %1 与备份不符（备份 %2 行，数据库中 %3 行），已撤销恢复。")
                                  .arg(bt.table->name)
                                  .arg(expected->rows)
                                  .arg(n));
            check(progress, step, bt.table->name, n, expected->rows);
        }
    });
    return m;
}

Manifest copy(Database& from, Database& to, bool replace, const Progress& progress)
{
    QTemporaryDir dir;
    if (!dir.isValid()) throw DbError(QStringLiteral("无法建立临时文件夹。"));
    const QString file = dir.filePath(QStringLiteral("copy.bak"));
    // Refuse a busy target before reading anything.
    if (!replace && to.hasTable(QStringLiteral("SaleOrder"))) {
        const QStringList busy = tablesWithData(to);
        if (!busy.isEmpty())
            throw TargetNotEmpty(QStringLiteral("目标数据库不是空的（表 %1 中已有数据），没有复制。"
                                         "若要用源数据库替换其中的全部数据，请加 --replace。")
                              .arg(busy.join(QStringLiteral("、"))));
    }
    backup(from, file, progress);
    return restore(file, to, replace, progress);
}

QString dailyFileName(const QDate& day)
{
    return QStringLiteral("KAVO-%1.bak").arg(day.toString(u"yyyyMMdd"));
}

DailyResult runDaily(Database& db, const QString& folder, const QDate& today, int keep)
{
    DailyResult r;
    QDir dir(folder);
    r.file = dir.filePath(dailyFileName(today));
    if (QFileInfo::exists(r.file)) return r;
    r.ran = true;
    try {
        if (!dir.mkpath(QStringLiteral(".")))
            throw DbError(QStringLiteral("无法建立备份文件夹 %1。").arg(QDir::toNativeSeparators(folder)));
        backup(db, r.file);
        const QStringList old = dir.entryList({QStringLiteral("KAVO-\?\?\?\?\?\?\?\?.bak")}, QDir::Files, QDir::Name);
        for (int i = 0; i + keep < old.size(); ++i) dir.remove(old[i]);
    } catch (const DbError& e) {
        r.error = e.message();
    }
    return r;
}

} // namespace Backup
