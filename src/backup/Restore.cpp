/*
 * Checks a backup file against its manifest and restores it into a target database. verifyOpen
 * reads every table of the file and compares row counts and order-independent checksums with the
 * manifest before anything is written. restore refuses newer backups, targets at an older schema,
 * and targets holding data unless replace is set. In one transaction it then clears and reloads
 * each table with secondary indexes dropped and key insertion enabled, rebuilds list totals and
 * lifts the waybill counter. Finally it reads everything back against the manifest. tablesWithData
 * judges emptiness by comparing reference tables with what a fresh initialisation lays down.
 */
#include "Backup.h"

#include "BackupFile.h"
#include "Format.h"
#include "Rows.h"
#include "data/Database.h"
#include "data/ListTotals.h"
#include "data/ReferenceData.h"

#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSqlRecord>
#include <algorithm>
#include <cstring>

namespace Backup {

namespace {

using T = Schema::ColumnType;

// Tables whose rows a newly initialised database already has.
const QStringList kReferenceTables = {"SystemRight", "bianhao", "UserInfo", "UserRight",
                                      "LowFile",     "companyinfo", "GetFromAddr", "syslog"};

// Reads every table the manifest lists and compares it with the manifest: a table missing from the
// file, or one the manifest does not list, makes the file damaged as much as a changed row does.
void verifyOpen(Database& db, const Manifest& m, const Progress& progress)
{
    const QString step = QStringLiteral("校验备份");
    const QList<BackupTable> present = backupTables(db);
    // In this first pass, a table in the file that the manifest does not list counts as damage.
    for (const BackupTable& bt : present)
        if (!m.table(bt.table->name))
            throw Damaged(QStringLiteral("备份文件已损坏：清单中没有表 %1。没有写入任何数据。").arg(bt.table->name));
    for (const TableSum& expected : m.tables) {
        const BackupTable* bt = nullptr;
        // Names are matched case-insensitively; if several tables match, the last one wins.
        for (const BackupTable& p : present)
            if (p.table->name.compare(expected.table, Qt::CaseInsensitive) == 0) bt = &p;
        if (!bt)
            throw Damaged(QStringLiteral("备份文件已损坏：缺少表 %1（清单中有 %2 行）。没有写入任何数据。")
                              .arg(expected.table)
                              .arg(expected.rows));
        Cells row;
        // The checksum is a wrapping sum of per-row hashes, so the order rows come back in does
        // not change it.
        quint64 sum = 0;
        qint64 n = 0;
        check(progress, step, bt->table->name, 0, expected.rows);
        try {
            const auto reader = openReader(db, *bt->table, bt->columns);
            while (reader->next(row)) {
                sum += hashRow(row, bt->columns, m.format);
                if (++n % 10000 == 0) check(progress, step, bt->table->name, n, expected.rows);
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const Damaged&) {
            throw;
        } catch (const DbError& e) {
            throw Damaged(QStringLiteral("备份文件已损坏：读取表 %1 时出错（%2）。没有写入任何数据。")
                              .arg(bt->table->name, e.message()));
        }
        if (n != expected.rows || checksumText(sum) != expected.checksum)
            throw Damaged(QStringLiteral("备份文件已损坏：表 %1 的内容与备份清单不符（清单 %2 行，文件中 %3 行，校验和不同）。"
                                         "没有写入任何数据。")
                              .arg(bt->table->name)
                              .arg(expected.rows)
                              .arg(n));
        check(progress, step, bt->table->name, n, expected.rows);
    }
}

// The waybill numbers the counter hands out are "000" followed by the counter: the counter, or 0
// for a number typed by hand.
qint64 drawnNumber(const Cell& number)
{
    // Only Text of 4 to 18 bytes starting with "000" qualifies, leaving at most 15 digits, which
    // fits qint64. "000123" gives 123, while "0001A3" and "ABC123" give 0, and "000" alone is too
    // short.
    if (number.kind != Cell::Text || number.n < 4 || number.n > 18 || std::strncmp(number.p, "000", 3) != 0) return 0;
    qint64 v = 0;
    for (qsizetype k = 3; k < number.n; ++k) {
        if (number.p[k] < '0' || number.p[k] > '9') return 0;
        v = v * 10 + (number.p[k] - '0');
    }
    return v;
}

} // namespace

Manifest readManifest(const QString& file)
{
    auto db = openBackupFile(file);
    return readManifestFrom(*db, file);
}

void verifyFile(const QString& file, const Progress& progress)
{
    auto db = openBackupFile(file);
    verifyOpen(*db, readManifestFrom(*db, file), progress);
}

namespace {

// Rows and checksum of a table as `init` leaves it, over the columns that do not depend on when or
// with which password it ran (generated keys, the administrator's password).
struct Content
{
    qint64 rows = 0;
    quint64 sum = 0;
    // Rows and checksum must both match; equal counts with different content are different.
    bool operator==(const Content& o) const { return rows == o.rows && sum == o.sum; }
};

QList<Schema::Column> comparedColumns(const Schema::Table& t)
{
    QList<Schema::Column> out;
    for (const Schema::Column& c : t.columns)
        if (c.type != T::Key && !(t.name == u"UserInfo" && c.name == u"PW")) out << c;
    return out;
}

Content contentOf(Database& db, const Schema::Table& t)
{
    Content c;
    const QList<Schema::Column> cols = comparedColumns(t);
    const auto reader = openReader(db, t, cols);
    Cells row;
    while (reader->next(row)) {
        c.sum += hashRow(row, cols, kFormat);
        ++c.rows;
    }
    return c;
}

// The reference tables as a newly initialised database holds them, made once in memory.
const QHash<QString, Content>& initialContent()
{
    // The content is built once, on first call, in a throwaway in-memory SQLite database seeded
    // with "-" as the password. GetFromAddr is not recorded because tablesWithData never compares
    // it.
    static const QHash<QString, Content> content = [] {
        QHash<QString, Content> out;
        ConnectionString cs = sqliteFile(QStringLiteral(":memory:"), false);
        auto db = Database::open(cs, QStringLiteral("karvel-initial-content"));
        Schema::create(*db, [&] { ReferenceData::seed(*db, QStringLiteral("-")); });
        for (const Schema::Table& t : Schema::tables())
            if (kReferenceTables.contains(t.name) && t.name != u"GetFromAddr") out.insert(t.name, contentOf(*db, t));
        return out;
    }();
    return content;
}

} // namespace

QStringList tablesWithData(Database& db)
{
    QStringList out;
    for (const Schema::Table& t : Schema::tables()) {
        // The phone prefixes are reference data from outside, whichever way init ran.
        if (t.name == u"GetFromAddr" || !db.hasTable(t.name)) continue;
        if (kReferenceTables.contains(t.name)) {
            // Settings, users, rights and the log count too: only what init laid down is empty.
            if (!(contentOf(db, t) == initialContent().value(t.name))) out << t.name;
            continue;
        }
        // Any other table counts as soon as one row exists. The query is limited to one row so a
        // large table is not scanned.
        if (db.value(db.dialect().limit(QStringLiteral("SELECT 1 FROM ") + t.name, 1)).toLongLong() > 0) out << t.name;
    }
    return out;
}

Manifest restore(const QString& file, Database& target, bool replace, const Progress& progress)
{
    const Database::Unbounded longWork(target);
    if (!QFileInfo::exists(file)) throw DbError(QStringLiteral("找不到备份文件 %1。").arg(shown(file)));
    // With SQLite, the target's data source is compared with the backup path, so a file is not
    // restored onto itself.
    if (target.kind() == Dialect::Kind::SQLite &&
        BackupFile::isDatabaseFile(target.connectionString().dataSource, file))
        throw DbError(QStringLiteral("备份文件不能是要恢复的数据库本身。"));
    auto in = openBackupFile(file);
    const Manifest m = readManifestFrom(*in, file);
    if (m.schemaVersion > Schema::latestVersion())
        throw DbError(QStringLiteral("备份的数据库结构版本为 %1，本程序只认识到版本 %2：请先升级 Karvel。")
                          .arg(m.schemaVersion)
                          .arg(Schema::latestVersion()));
    // The file is fully verified before the target is touched, so a damaged backup leaves the
    // target as it was.
    verifyOpen(*in, m, progress);

    // A missing SaleOrder table is taken to mean a blank database, which gets the whole schema. An
    // existing one must already be at the latest version and, without replace, hold nothing that
    // tablesWithData reports.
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
            throw TargetNotEmpty(QStringLiteral("目标数据库不是空的（表 %1 中已有数据或与初始化时不同），没有恢复。"
                                         "若要用备份替换其中的全部数据，请加 --replace。")
                              .arg(busy.join(QStringLiteral("、"))));
    }

    const QList<BackupTable> tables = backupTables(*in);
    // Bulk-load settings are switched on for the load. The scope guard switches them off on every
    // exit, exceptions included, and ignores a failure there.
    execAll(target, target.dialect().bulkLoad(true));
    const auto settle = qScopeGuard([&] {
        try {
            execAll(target, target.dialect().bulkLoad(false));
        } catch (const DbError&) {
            // only a cache size: the next connection starts with the default again
        }
    });
    // Everything from here runs in one transaction, so an exception from any step, the read-back
    // check included, leaves nothing committed.
    target.transaction([&] {
        // The saleorder counter row is inserted as highestNumber + 1 when missing. Otherwise it is
        // raised only when it does not already exceed the highest number: with highest 120, tno 50
        // becomes 121 while tno 200 stays.
        qint64 highestNumber = 0;
        for (const BackupTable& bt : tables) {
            const Schema::Table& t = *bt.table;
            // verifyOpen guaranteed every table in the file has a manifest entry, so this lookup
            // is not null.
            const qint64 total = m.table(t.name)->rows;
            const QString step = QStringLiteral("恢复");
            check(progress, step, t.name, 0, total);
            QList<QPair<QString, QString>> indexes;
            // Where the dialect can list them, secondary indexes are dropped before the load and
            // recreated afterwards. Each record holds the index name and its creating statement.
            if (const QString list = target.dialect().secondaryIndexes(); !list.isEmpty())
                for (const QSqlRecord& r : target.rows(list, {t.name}))
                    indexes.append({r.value(0).toString(), r.value(1).toString()});
            for (const auto& index : indexes) target.execRaw(target.dialect().dropIndex(index.first));
            // This clears rows left in place when replace was given.
            target.exec(QStringLiteral("DELETE FROM %1").arg(t.name));
            // When a table's first column is a generated key, explicit key insertion is enabled,
            // where the dialect needs a statement for it, so backed-up key values are kept.
            const bool generated = !bt.columns.isEmpty() && bt.columns.first().type == T::Key;
            if (generated && !target.dialect().keyInsert(t.name, true).isEmpty())
                target.execRaw(target.dialect().keyInsert(t.name, true));
            const bool waybills = t.name == u"SaleOrder";
            int numberAt = -1;
            for (int i = 0; waybills && i < bt.columns.size(); ++i)
                if (bt.columns[i].name == u"运单号") numberAt = i;
            {
                const auto reader = openReader(*in, t, bt.columns);
                const auto writer = openWriter(target, t, bt.columns);
                Cells row;
                qint64 n = 0;
                while (reader->next(row)) {
                    // Only in SaleOrder, and only if the 运单号 column exists, is the largest
                    // counter-drawn number tracked; hand-typed numbers count as 0.
                    if (numberAt >= 0) highestNumber = std::max(highestNumber, drawnNumber(row[size_t(numberAt)]));
                    writer->add(row);
                    if (++n % 10000 == 0) check(progress, step, t.name, n, total);
                }
                writer->finish();
            }
            for (const auto& index : indexes) target.execRaw(index.second);
            if (generated) {
                if (!target.dialect().keyInsert(t.name, false).isEmpty())
                    target.execRaw(target.dialect().keyInsert(t.name, false));
                const QString key = bt.columns.first().name;
                // The key generator is moved past the largest restored key so new rows don't
                // collide. For an empty table MAX is NULL, which is read as 0.
                const qint64 highest = target.value(QStringLiteral("SELECT MAX(%1) FROM %2").arg(key, t.name)).toLongLong();
                const QString move = target.dialect().moveKeyPast(t.name, key, highest);
                if (!move.isEmpty()) target.value(move);
            }
            check(progress, step, t.name, total, total);
        }
        // The rows went in without the list sums' triggers.
        ListTotals::rebuild(target);
        // New waybills must get numbers above every number already handed out.
        if (target.value(QStringLiteral("SELECT COUNT(*) FROM bianhao WHERE BH='saleorder'")).toLongLong() == 0)
            target.exec(QStringLiteral("INSERT INTO bianhao (BH, tno) VALUES ('saleorder', ?)"), {highestNumber + 1});
        else
            target.exec(QStringLiteral("UPDATE bianhao SET tno=? WHERE BH='saleorder' AND tno<=?"),
                        {highestNumber + 1, highestNumber});

        // What was written is read back and compared before it is committed.
        const QString step = QStringLiteral("核对");
        // bianhao is compared by row count alone; every other table must match both count and
        // checksum, or the error aborts the transaction.
        for (const BackupTable& bt : tables) {
            const TableSum* expected = m.table(bt.table->name);
            const auto reader = openReader(target, *bt.table, bt.columns);
            Cells row;
            quint64 sum = 0;
            qint64 n = 0;
            check(progress, step, bt.table->name, 0, expected->rows);
            while (reader->next(row)) {
                sum += hashRow(row, bt.columns, m.format);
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

} // namespace Backup
