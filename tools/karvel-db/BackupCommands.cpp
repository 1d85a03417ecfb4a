/*
 * Runs the backup, restore and copy subcommands of karvel-db. run() builds a parser whose options
 * and help text depend on the command, checks that the required options are present, opens the
 * databases and hands them to Backup::backup, Backup::restore or Backup::copy with one progress
 * callback. The manifest each returns is printed by summary(). Failures arrive as exceptions,
 * which run() turns into Exit values.
 */
#include "BackupCommands.h"
#include "Console.h"

#include "backup/Backup.h"
#include "data/Database.h"
#include "session/AppPaths.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>
#include <unistd.h>

namespace BackupCommands {

namespace {

// These are the process exit codes returned by run(). The handlers at its end choose Cancelled,
// NotEmpty and Damaged, and any other DbError gives Failed.
enum Exit { Done = 0, Failed = 1, Usage = 2, Cancelled = 3, NotEmpty = 4, Damaged = 5 };

const char* kExitCodes = "\n退出码：0 完成；1 失败（目标数据库未改动）；2 用法错误；4 目标数据库不是空的；"
                         "5 备份文件已损坏（校验和不符）。";

// One line per table on the terminal: rewritten in place while it runs, kept when it is done.
Backup::Progress terminalProgress()
{
    // This is checked once, when the callback is built. On a terminal each update overwrites the
    // current line, while a redirected stderr gets only finished lines, one per table.
    const bool tty = ::isatty(STDERR_FILENO);
    // last holds the previous finished line, so a non-terminal stream never prints the same
    // completed step twice in a row.
    return [tty, last = QString()](const QString& step, const QString& table, qint64 done, qint64 total) mutable {
        const QString line = QStringLiteral("%1 %2：%3 / %4 行").arg(step, table).arg(done).arg(total);
        // A table counts as done once done reaches total, so an empty table (done 0, total 0) is
        // finished on its first call.
        const bool finished = done >= total;
        if (tty) {
            // The carriage return goes back to column 0, and the escape sequence erases whatever a
            // longer earlier line left to the right.
            err() << '\r' << line << "\x1b[K";
            if (finished) err() << '\n';
            err().flush();
        } else if (finished && line != last) {
            err() << line << '\n';
            err().flush();
        }
        if (finished) last = line;
        return true;
    };
}

std::unique_ptr<Database> openExisting(const QString& text)
{
    // Relative paths are resolved first. A missing database file is then refused with a DbError
    // before Database::open is tried, so the backup and copy sources must already exist.
    const ConnectionString cs = AppPaths::resolve(ConnectionString::parse(text));
    if (const QString missing = AppPaths::missingDatabaseFile(cs); !missing.isEmpty())
        throw DbError(QStringLiteral("找不到数据库文件 %1").arg(missing));
    auto db = Database::open(cs);
    db->setCommandTimeout(0); // maintenance runs as long as it needs
    return db;
}

// A restore target may be a new SQLite file; a server database must exist already.
std::unique_ptr<Database> openTarget(const QString& text)
{
    const ConnectionString cs = AppPaths::resolve(ConnectionString::parse(text));
    // For a SQLite target the file's parent folder is created, so a restore or copy into a new
    // folder works. A blank data source skips this.
    if (cs.kind() == Dialect::Kind::SQLite && !cs.dataSource.trimmed().isEmpty())
        QDir().mkpath(QFileInfo(cs.dataSource.trimmed()).absolutePath());
    auto db = Database::open(cs);
    db->setCommandTimeout(0);
    return db;
}

void summary(const Backup::Manifest& m)
{
    // Prints one tab-separated line per table (name, row count, checksum), then the table count
    // and the total number of rows.
    for (const Backup::TableSum& t : m.tables)
        out() << "  " << t.table << "\t" << t.rows << "\t" << t.checksum << "\n";
    out() << "共 " << m.tables.size() << " 个表，" << m.totalRows() << " 行\n";
}

} // namespace

bool handles(const QString& command)
{
    // main() calls this with the first argument before its own parser runs, so these three
    // commands never reach that parser.
    return command == u"backup" || command == u"restore" || command == u"copy";
}

int run(const QStringList& arguments)
{
    const QString command = arguments.value(1);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption connection("connection", "数据库的连接字符串", "string");
    // For copy, --to and --from name databases. For backup and restore they name the backup file,
    // so their help text and value name change.
    QCommandLineOption to("to", command == u"copy" ? "目标数据库的连接字符串" : "备份文件", command == u"copy" ? "string" : "file");
    QCommandLineOption from("from", command == u"copy" ? "源数据库的连接字符串" : "备份文件", command == u"copy" ? "string" : "file");
    QCommandLineOption replace("replace", "目标数据库已有数据时，用备份替换其中的全部数据");
    QCommandLineOption quiet("quiet", "不显示每个表的进度");
    if (command == u"backup") {
        parser.setApplicationDescription(
            QStringLiteral("karvel-db backup --connection \"<连接字符串>\" --to <文件>\n"
                           "把数据库的每个表逐行写入一个备份文件（与数据库种类无关的 SQLite 文件，含清单：结构版本、"
                           "时间、来源、每个表的行数和校验和）。读取时使用一个一致的快照，其他电脑可以照常工作。"
                           "先写入同一文件夹中的临时文件，写入磁盘后才换成目标文件名；不能备份到数据库文件本身。") +
            QString::fromUtf8(kExitCodes));
        parser.addOptions({connection, to, quiet});
    } else if (command == u"restore") {
        parser.setApplicationDescription(
            QStringLiteral("karvel-db restore --from <文件> --connection \"<连接字符串>\" [--replace]\n"
                           "先校验备份文件，再在一个事务中把它恢复到空的或刚初始化的数据库：保留编号，把运单计数器和"
                           "自增编号移到最大值之后，提交前与清单核对。中途失败或中断时数据库保持原样。"
                           "没有表的数据库会先建表；已有数据的数据库只有加 --replace 才会被替换（公司信息、参数、权限、"
                           "用户、操作日志或运单计数器与 init 建立时不同，也算已有数据）。备份清单中的每个表都必须在文件中"
                           "且行数和校验和相符，否则不写入任何数据（退出码 5）。") +
            QString::fromUtf8(kExitCodes));
        parser.addOptions({from, connection, replace, quiet});
    } else {
        parser.setApplicationDescription(
            QStringLiteral("karvel-db copy --from \"<源连接字符串>\" --to \"<目标连接字符串>\" [--replace]\n"
                           "把一个数据库整个复制到另一个（如从内置 SQLite 数据库或旧的 SQL Server 数据库迁到 "
                           "PostgreSQL 服务器）：先备份到临时文件，再恢复到目标。") +
            QString::fromUtf8(kExitCodes));
        parser.addOptions({from, to, replace, quiet});
    }
    QStringList args = arguments;
    // Dropping the command leaves the program name first, as QCommandLineParser::parse expects,
    // followed only by options.
    args.removeAt(1); // the command itself
    if (!parser.parse(args)) {
        err() << parser.errorText() << "\n\n" << parser.helpText();
        return Usage;
    }
    if (parser.isSet("help")) {
        out() << parser.helpText();
        return Done;
    }
    const bool needsConnection = command != u"copy";
    // backup needs --connection and --to, restore needs --connection and --from, and copy needs
    // --from and --to. Any stray positional argument is also a usage error.
    if (!parser.positionalArguments().isEmpty() || (needsConnection && !parser.isSet(connection)) ||
        (command != u"restore" && !parser.isSet(to)) || (command != u"backup" && !parser.isSet(from))) {
        err() << parser.helpText();
        return Usage;
    }
    const Backup::Progress progress = parser.isSet(quiet) ? Backup::Progress() : terminalProgress();
    try {
        if (command == u"backup") {
            auto db = openExisting(parser.value(connection));
            // The path is made absolute so the closing message shows it in full even when a
            // relative name was given.
            const QString file = QFileInfo(parser.value(to)).absoluteFilePath();
            const Backup::Manifest m = Backup::backup(*db, file, progress);
            summary(m);
            out() << "已备份到 " << QDir::toNativeSeparators(file) << "\n";
        } else if (command == u"restore") {
            auto db = openTarget(parser.value(connection));
            const Backup::Manifest m = Backup::restore(parser.value(from), *db, parser.isSet(replace), progress);
            summary(m);
            out() << "已恢复到 " << Backup::describe(db->connectionString()) << "（备份时间 "
                  << Db::dateTimeText(m.created) << "，来自 " << m.source << "）\n";
        } else {
            auto source = openExisting(parser.value(from));
            auto target = openTarget(parser.value(to));
            const Backup::Manifest m = Backup::copy(*source, *target, parser.isSet(replace), progress);
            summary(m);
            out() << "已复制到 " << Backup::describe(target->connectionString()) << "\n";
        }
        return Done;
    } catch (const Backup::Cancelled&) {
        err() << "\n已取消\n";
        return Cancelled;
    } catch (const Backup::TargetNotEmpty& e) {
        err() << "\n错误：" << e.message() << "\n";
        return NotEmpty;
    } catch (const Backup::Damaged& e) {
        err() << "\n错误：" << e.message() << "\n";
        return Damaged;
    } catch (const DbError& e) {
        err() << "\n错误：" << e.message() << "\n";
        return Failed;
    }
}

} // namespace BackupCommands
