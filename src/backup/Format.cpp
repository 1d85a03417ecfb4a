#include "Format.h"

#include "data/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtEndian>
#include <cstring>
#include <sqlite3.h>
#include <type_traits>

// The state of a streamed hash on the stack rather than allocated per row.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace Backup {

namespace {

using T = Schema::ColumnType;

const QString kManifestTable = QStringLiteral("karvel_backup");
const QString kTablesTable = QStringLiteral("karvel_backup_tables");

quint64 mixRow(quint64 h)
{
    // Mixed before summing, so rows cannot cancel each other out.
    quint64 z = h + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// 64-bit FNV-1a over a row's values, each tagged with its kind so NULL, 0 and "" differ.
class FnvHash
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
    quint64 value() const { return mixRow(m_h); }

private:
    quint64 m_h = 0xcbf29ce484222325ULL;
};

// A row's values as little-endian 64-bit words, each taken in with one multiply-rotate-multiply
// round (the accumulator step of XXH64); text is preceded by its length, so the zeros padding its
// last word cannot be mistaken for more text.
class WordHash
{
public:
    void word(quint64 w)
    {
        m_h += w * 0xc2b2ae3d27d4eb4fULL;
        m_h = (m_h << 31) | (m_h >> 33);
        m_h *= 0x9e3779b185ebca87ULL;
    }
    void tag(unsigned char t) { word(t); }
    void integer(qint64 v) { word(quint64(v)); }
    void text(unsigned char t, const char* p, size_t n)
    {
        word(quint64(t) | quint64(n) << 8);
        for (; n >= 8; p += 8, n -= 8) word(qFromLittleEndian<quint64>(p));
        if (n) {
            unsigned char last[8] = {};
            std::memcpy(last, p, n);
            word(qFromLittleEndian<quint64>(last));
        }
    }
    quint64 value() const { return mixRow(m_h); }

private:
    quint64 m_h = 0x27d4eb2f165667c5ULL;
};

// Format 3: XXH3-64 over the same tagged values, streamed into one state per row.
class Xxh3Hash
{
public:
    Xxh3Hash() { XXH3_64bits_reset(&m_state); }
    void tag(unsigned char t) { XXH3_64bits_update(&m_state, &t, 1); }
    void integer(qint64 v)
    {
        const quint64 le = qToLittleEndian(quint64(v));
        XXH3_64bits_update(&m_state, &le, sizeof le);
    }
    // The length first, so that text ending where the next value starts cannot be mistaken for it.
    void text(unsigned char t, const char* p, size_t n)
    {
        tag(t);
        integer(qint64(n));
        XXH3_64bits_update(&m_state, p, n);
    }
    quint64 value() { return XXH3_64bits_digest(&m_state); }

private:
    XXH3_state_t m_state;
};

// The hash of a row as the given backup format takes it.
template <class Hash>
quint64 hashRowWith(const Cells& row, const QList<Schema::Column>& cols)
{
    Hash h;
    for (size_t i = 0; i < row.size(); ++i) {
        const Cell& v = row[i];
        const T t = cols[int(i)].type;
        switch (v.kind) {
        case Cell::Null:
            h.tag(0);
            break;
        case Cell::Int:
            h.tag(t == T::Money ? 2 : 1);
            h.integer(v.i);
            break;
        case Cell::Real: {
            h.tag(3);
            double d = v.d;
            if (d == 0) d = 0; // -0.0 and 0.0 are the same amount
            qint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            h.integer(bits);
            break;
        }
        case Cell::Text:
            if constexpr (std::is_same_v<Hash, FnvHash>) {
                h.tag(t == T::DateTime ? 5 : 4);
                h.integer(v.n);
                h.bytes(v.p, size_t(v.n));
            } else {
                h.text(t == T::DateTime ? 5 : 4, v.p, size_t(v.n));
            }
            break;
        }
    }
    return h.value();
}

} // namespace

quint64 hashRow(const Cells& row, const QList<Schema::Column>& cols, int format)
{
    switch (format) {
    case kFnvFormat:
        return hashRowWith<FnvHash>(row, cols);
    case kWordFormat:
        return hashRowWith<WordHash>(row, cols);
    default:
        return hashRowWith<Xxh3Hash>(row, cols);
    }
}

QString checksumText(quint64 v)
{
    return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0'));
}

ConnectionString sqliteFile(const QString& path, bool readOnly)
{
    ConnectionString cs;
    cs.provider = ConnectionString::SQLiteProvider;
    cs.dataSource = path;
    cs.readOnly = readOnly;
    return cs;
}

QString shown(const QString& file)
{
    return QDir::toNativeSeparators(file);
}

[[noreturn]] void damagedFile(const QString& file, const QString& detail)
{
    throw Damaged(QStringLiteral("备份文件 %1 已损坏（不完整或被截断），不能使用。%2").arg(shown(file), detail));
}

namespace {

// Whether the file starts like an SQLite database. Only read once SQLite has refused the file: a
// descriptor on a database SQLite has open, closed again, would drop its locks.
bool looksLikeSqlite(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray magic("SQLite format 3");
    return f.read(magic.size()) == magic;
}

// Tells a damaged backup (exit 5) from a file that is no backup at all, before the file is used:
// SQLite's own look at the file, with the codes it gives.
void probeBackupFile(const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists()) throw DbError(QStringLiteral("找不到备份文件 %1。").arg(shown(file)));
    if (info.isDir()) throw DbError(QStringLiteral("%1 是一个文件夹，不是备份文件。").arg(shown(file)));
    if (info.size() == 0) throw Damaged(QStringLiteral("备份文件 %1 是空的（0 字节）：它没有写完或已损坏。").arg(shown(file)));
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    int manifest = 0, tables = 0, objects = 0;
    QString error;
    if (rc == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(h,
                                "SELECT SUM(name='karvel_backup'), SUM(name='karvel_backup_tables'), COUNT(*) "
                                "FROM sqlite_master",
                                -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                manifest = sqlite3_column_int(st, 0);
                tables = sqlite3_column_int(st, 1);
                objects = sqlite3_column_int(st, 2);
                rc = SQLITE_OK;
            }
        }
        if (rc != SQLITE_OK) error = QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_finalize(st);
    } else if (h) {
        error = QString::fromUtf8(sqlite3_errmsg(h));
    }
    sqlite3_close(h);
    const int primary = rc & 0xff;
    if (primary == SQLITE_CORRUPT) damagedFile(file);
    if (primary == SQLITE_NOTADB) {
        if (looksLikeSqlite(file)) damagedFile(file);
        throw DbError(QStringLiteral("%1 不是 Karvel 的备份文件。").arg(shown(file)));
    }
    if (primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_AUTH)
        throw DbError(QStringLiteral("无法打开备份文件 %1（没有读取权限或文件无法访问）：%2").arg(shown(file), error));
    if (rc != SQLITE_OK) throw DbError(QStringLiteral("无法读取备份文件 %1：%2").arg(shown(file), error));
    // Cut inside its first page, a backup reads as a database without tables (a database in use
    // has them, so the file may be read here).
    if (!objects && looksLikeSqlite(file)) damagedFile(file);
    if (!manifest) throw DbError(QStringLiteral("%1 不是 Karvel 的备份文件。").arg(shown(file)));
    if (!tables)
        throw Damaged(
            QStringLiteral("备份文件 %1 已损坏：缺少表清单（每个表的行数和校验和），无法核对，不能使用。").arg(shown(file)));
}

} // namespace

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
    try {
        QSqlQuery probe(db.qt());
        if (!probe.exec(QStringLiteral("SELECT name, value FROM %1").arg(kManifestTable))) failQuery(probe, probe.lastQuery());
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
        if (probe.lastError().isValid()) failQuery(probe, probe.lastQuery());
        for (const QSqlRecord& r : db.rows(QStringLiteral("SELECT name, row_count, checksum FROM %1").arg(kTablesTable)))
            m.tables.append({r.value(0).toString(), r.value(1).toLongLong(), r.value(2).toString()});
    } catch (const Damaged&) {
        throw;
    } catch (const DbError& e) {
        // The probe found both tables: failing to read them is damage.
        damagedFile(file, QStringLiteral("（读取备份清单时出错：%1）").arg(e.message()));
    }
    if (m.format < kFnvFormat)
        throw Damaged(QStringLiteral("备份文件 %1 已损坏：备份清单中没有有效的格式编号。").arg(shown(file)));
    if (m.format > kFormat)
        throw DbError(QStringLiteral("备份文件 %1 由较新版本的 Karvel 制作，请先升级本程序。").arg(shown(file)));
    if (m.tables.isEmpty())
        throw Damaged(QStringLiteral("备份文件 %1 已损坏：表清单是空的。").arg(shown(file)));
    return m;
}

void writeManifest(Database& out, const Manifest& m)
{
    out.execRaw(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY, value TEXT)").arg(kManifestTable));
    out.execRaw(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY, row_count INTEGER, checksum TEXT)")
                    .arg(kTablesTable));
    const QList<QPair<QString, QString>> info = {
        {"format", QString::number(m.format)},
        {"schema_version", QString::number(m.schemaVersion)},
        {"created", Db::dateTimeText(m.created)},
        {"source_engine", m.sourceEngine},
        {"source", m.source},
    };
    for (const auto& [k, v] : info)
        out.exec(QStringLiteral("INSERT INTO %1 (name, value) VALUES (?, ?)").arg(kManifestTable), {k, v});
    for (const TableSum& s : m.tables)
        out.exec(QStringLiteral("INSERT INTO %1 (name, row_count, checksum) VALUES (?, ?, ?)").arg(kTablesTable),
                 {s.table, s.rows, s.checksum});
}

std::unique_ptr<Database> openBackupFile(const QString& file)
{
    probeBackupFile(file);
    try {
        return Database::open(sqliteFile(file, true));
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("无法打开备份文件 %1：%2").arg(shown(file), e.message()));
    }
}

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

} // namespace Backup
