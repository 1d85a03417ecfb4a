#include "Backup.h"

#include "BackupFile.h"
#include "Format.h"
#include "Rows.h"
#include "data/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>

namespace Backup {

namespace {

QString sameFileProblem(Database& source, const QString& file)
{
    if (source.kind() != Dialect::Kind::SQLite) return {};
    // Compared by the real files: a link to the database's folder names the same file.
    if (BackupFile::isDatabaseFile(source.connectionString().dataSource, file))
        return QStringLiteral("备份文件 %1 就是正在使用的数据库文件（或它旁边的文件），不能覆盖，请另选位置。")
            .arg(QDir::toNativeSeparators(file));
    return {};
}

} // namespace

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
    BackupFile::Target target(file);
    const QString part = target.temporary();
    Manifest m;
    m.format = kFormat;
    m.schemaVersion = Schema::currentVersion(source);
    m.sourceEngine = source.connectionString().provider;
    m.source = describe(source.connectionString());
    {
        auto out = Database::open(sqliteFile(part, false));
        // A half-written file is thrown away, so it needs no journal.
        out->execRaw(QStringLiteral("PRAGMA journal_mode=OFF"));
        out->execRaw(QStringLiteral("PRAGMA synchronous=OFF"));
        // Large pages: a tenth of the writes to the file and of the page splits for millions of
        // rows. The connection was opened in WAL mode, which fixed the page size: VACUUM applies
        // the new one to the still empty file.
        out->execRaw(QStringLiteral("PRAGMA page_size=65536"));
        out->execRaw(QStringLiteral("VACUUM"));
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
                        const auto reader = openReader(source, t, cols);
                        const auto writer = openWriter(*out, t, t.columns);
                        Cells row, full(size_t(t.columns.size()));
                        while (reader->next(row)) {
                            if (!complete)
                                for (int j = 0; j < at.size(); ++j)
                                    full[size_t(j)] = at[j] < 0 ? missingValue(t.columns[j]) : row[size_t(at[j])];
                            const Cells& r = complete ? row : full;
                            sum += hashRow(r, t.columns, m.format);
                            writer->add(r);
                            if (++n % 10000 == 0) check(progress, step, t.name, n, totals[ti]);
                        }
                        writer->finish();
                    }
                    m.tables.append({t.name, n, checksumText(sum)});
                    check(progress, step, t.name, n, n);
                }
            } catch (...) {
                QSqlQuery(source.qt()).exec(QStringLiteral("ROLLBACK"));
                throw;
            }
            QSqlQuery(source.qt()).exec(QStringLiteral("ROLLBACK"));
            writeManifest(*out, m);
            out->execRaw(QStringLiteral("COMMIT"));
        } catch (...) {
            out.reset();
            throw;
        }
    }
    // The finished file takes the place of an older one in one step, and is on the disk before
    // anyone is told it is done.
    target.commit();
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
            throw TargetNotEmpty(QStringLiteral("目标数据库不是空的（表 %1 中已有数据或与初始化时不同），没有复制。"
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
    const QString pattern = QStringLiteral("KAVO-\?\?\?\?\?\?\?\?.bak");
    try {
        if (!dir.mkpath(QStringLiteral("."))) {
            const QFileInfo in(folder);
            throw DbError(in.exists() && !in.isDir()
                              ? QStringLiteral("备份位置 %1 不是文件夹，无法建立备份文件夹。").arg(shown(folder))
                              : QStringLiteral("无法建立备份文件夹 %1（上一级文件夹只读或没有写入权限）。").arg(shown(folder)));
        }
        backup(db, r.file);
    } catch (const DbError& e) {
        r.error = e.message();
    }
    if (!dir.exists()) return r;
    // Backups killed half-way (power cut, program ended) leave their temporary files behind.
    r.leftovers = BackupFile::removeLeftovers(folder, pattern);
    if (!r.error.isEmpty()) return r;
    // The newest by the time they were written, whatever their names say (a clock that once ran
    // ahead names files after later days); the file just written always stays.
    QFileInfoList old = dir.entryInfoList({pattern}, QDir::Files);
    std::sort(old.begin(), old.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() != b.lastModified() ? a.lastModified() > b.lastModified() : a.fileName() > b.fileName();
    });
    const QString written = QFileInfo(r.file).fileName();
    int kept = 1;
    for (const QFileInfo& f : old) {
        if (f.fileName() == written) continue;
        if (kept < keep) {
            ++kept;
            continue;
        }
        if (QFile::remove(f.filePath())) r.removed << f.fileName();
    }
    return r;
}

} // namespace Backup
