// karvel-db: creates, checks and upgrades a Karvel database.
#include "BackupCommands.h"
#include "Console.h"
#include "data/Database.h"
#include "data/PasswordHash.h"
#include "data/ReferenceData.h"
#include "data/Schema.h"
#include "session/AppPaths.h"
#include "session/ConnectionSetup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlRecord>
#include <QTextStream>
#include <cstdio>

namespace {
// Each server of a cluster on its own: its role, and how far behind the primary its standbys are.
void reportCluster(const ConnectionString& cs)
{
    out() << "集群服务器：\n";
    for (const ConnectionString::Server& server : cs.servers(5432)) {
        const QString name = QStringLiteral("%1,%2").arg(server.host).arg(server.port);
        // This copy of the connection string has as its data source only this one host,port pair,
        // so the open below reaches just this server.
        ConnectionString one = cs;
        one.dataSource = name;
        try {
            auto db = Database::open(one, QStringLiteral("check-") + name);
            const Dialect& d = db->dialect();
            // On a standby, standbyLag() gives the bytes still to replay in column 0 and the
            // seconds since the last replayed transaction in column 1, printed with one decimal.
            if (db->value(d.isStandby()).toBool()) {
                const QSqlRecord lag = db->row(d.standbyLag());
                out() << "  " << name << "  备用服务器  待重放 " << lag.value(0).toLongLong() << " 字节，最后重放的事务在 "
                      << QString::number(lag.value(1).toDouble(), 'f', 1) << " 秒前\n";
            } else {
                out() << "  " << name << "  主服务器\n";
                // On the primary, one line is printed per standby from standbys(), using six
                // columns; the last column is appended only when it is non-empty.
                for (const QSqlRecord& r : db->rows(d.standbys()))
                    out() << "      复制到 " << r.value(0).toString() << " (" << r.value(1).toString() << ")  "
                          << r.value(2).toString() << "  " << r.value(3).toString() << "  落后 "
                          << r.value(4).toLongLong() << " 字节" << (r.value(5).toString().isEmpty() ? QString()
                                                                      : QStringLiteral("，") + r.value(5).toString())
                          << "\n";
            }
        } catch (const DbError& e) {
            // The error is caught per server, so an unreachable server is reported and the loop
            // goes on to the next one.
            out() << "  " << name << "  无法连接：" << e.message().simplified() << "\n";
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("karvel-db");
    // The backup commands have options of their own, so they are dispatched before this parser
    // runs; process() would otherwise stop on options it does not know.
    if (argc > 1 && BackupCommands::handles(QString::fromLocal8Bit(argv[1])))
        return BackupCommands::run(app.arguments());
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Karvel 数据库工具\n"
        "  init     在空数据库中建立全部表、视图和基础数据\n"
        "  check    检查表和字段是否齐全（齐全时返回 0）\n"
        "  upgrade  把数据库结构升级到最新版本\n"
        "  connect  把此数据库保存为本机客户端的连接\n"
        "  backup   把数据库备份到一个文件（karvel-db backup --help）\n"
        "  restore  从备份文件恢复数据库（karvel-db restore --help）\n"
        "  copy     把数据库整个复制到另一个数据库（karvel-db copy --help）"));
    parser.addHelpOption();
    parser.addPositionalArgument("command", "init | check | upgrade | connect");
    QCommandLineOption connection("connection", "连接字符串，如 \"Provider=SQLite;Data Source=/path/KAVO.db\"",
                                  "string");
    QCommandLineOption adminPassword("admin-password", "管理员 admin 的初始密码（init）", "password");
    QCommandLineOption noPrefixes("no-phone-prefixes", "init 时不写入手机号码归属地");
    parser.addOptions({connection, adminPassword, noPrefixes});
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    // Exactly one command and --connection are required. Anything else prints the help and exits
    // with 2, the usage code.
    if (args.size() != 1 || !parser.isSet(connection)) {
        err() << parser.helpText();
        return 2;
    }
    const QString command = args.first();
    try {
        // A relative SQLite file is found where the client finds it; only init may create one.
        const ConnectionString cs = AppPaths::resolve(ConnectionString::parse(parser.value(connection)));
        // For check, upgrade and connect, a missing file is reported with exit code 1 before
        // anything is opened.
        if (command != "init") {
            if (const QString missing = AppPaths::missingDatabaseFile(cs); !missing.isEmpty()) {
                err() << "错误：找不到数据库文件 " << missing << "\n";
                return 1;
            }
        }
        if (command == "init" && cs.kind() == Dialect::Kind::SQLite)
            QDir().mkpath(QFileInfo(cs.dataSource.trimmed()).absolutePath());
        auto db = Database::open(cs);
        // Maintenance runs as long as it needs.
        db->setCommandTimeout(0);
        if (command == "connect") {
            // Makes the database the client's stored connection on this machine, as the
            // connection dialog would (for installing workstations by script).
            if (!db->hasTable("SaleOrder")) {
                err() << "数据库是空的：请先运行 init\n";
                return 1;
            }
            // The saved text is the option as typed, trimmed, not the resolved cs used to open the
            // database. SQLite connections are saved without a host, and server connections with
            // parsed.host().
            const QString stored = parser.value(connection).trimmed();
            const QString file = AppPaths::filePath(AppPaths::connectionFileName(QStringLiteral("karvel")));
            const ConnectionString parsed = ConnectionString::parse(stored);
            if (!ConnectionSetup::writeConnectionFile(file, stored,
                                                      parsed.kind() == Dialect::Kind::SQLite ? QString() : parsed.host())) {
                err() << "错误：无法保存连接（过长或无法写入 " << file << "）\n";
                return 1;
            }
            out() << "已保存客户端连接：" << file << "\n";
            return 0;
        }
        if (command == "init") {
            // init refuses an absent or empty admin password with exit 2, before anything is
            // written.
            if (!parser.isSet(adminPassword) || parser.value(adminPassword).isEmpty()) {
                err() << "init 需要 --admin-password\n";
                return 2;
            }
            // Tables, reference data and phone prefixes in one transaction: a failure anywhere
            // leaves an empty database that init can fill once the cause is gone.
            int prefixes = -1;
            // The lambda runs inside Schema::create. It seeds reference data with the hashed admin
            // password, then the phone prefixes unless --no-phone-prefixes is set. In that case
            // prefixes stays -1 and no count is printed.
            Schema::create(*db, [&] {
                ReferenceData::seed(*db, PasswordHash::hash(parser.value(adminPassword)));
                if (parser.isSet(noPrefixes)) return;
                int last = -1;
                prefixes = ReferenceData::seedPhonePrefixes(*db, [&](int done, int total) {
                    // With a total of 0 the percentage is taken as 100, which avoids a division by
                    // zero.
                    const int pct = total ? done * 100 / total : 100;
                    // A line is written only when the tens digit changes. last starts at -1, and
                    // -1 / 10 is 0 in C++, so 0 to 9 percent print nothing; the first line is 10%,
                    // then 20%, and so on, each overwriting the last through \r.
                    if (pct / 10 != last / 10) {
                        last = pct;
                        err() << "手机号码归属地 " << pct << "%\r";
                        err().flush();
                    }
                    return true;
                });
                err() << "\n";
            });
            out() << "已建立表、视图和基础数据\n";
            if (prefixes >= 0) out() << "已写入 " << prefixes << " 个手机号码段\n";
            out() << "数据库初始化完成\n";
            return 0;
        }
        if (command == "check") {
            // Cluster roles and lag are reported before the schema check. Its warnings go to
            // stderr whatever the result, and any missing items give exit code 1.
            if (cs.isCluster()) reportCluster(cs);
            const Schema::CheckResult r = Schema::check(*db);
            for (const QString& w : r.warnings) err() << "警告：" << w << "\n";
            if (r.ok()) {
                out() << "数据库结构完整\n";
                return 0;
            }
            out() << "缺少：\n";
            for (const QString& m : r.missing) out() << "  " << m << "\n";
            return 1;
        }
        if (command == "upgrade") {
            // Like connect, upgrade refuses a database without a SaleOrder table and asks for init
            // first.
            if (!db->hasTable("SaleOrder")) {
                err() << "数据库是空的：请先运行 init\n";
                return 1;
            }
            QElapsedTimer clock;
            clock.start();
            const int ran = Schema::upgrade(*db, [&](const QString& what) {
                // Each step is printed with the seconds since the upgrade began, to one decimal:
                // 2500 ms shows as 2.5.
                err() << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " 秒  " << what << "\n";
                err().flush();
            });
            out() << "已执行 " << ran << " 个升级步骤，当前版本 " << Schema::currentVersion(*db) << "\n";
            return 0;
        }
        // An unrecognised command is only noticed after the database has been opened, and it exits
        // with 2.
        err() << "未知命令：" << command << "\n";
        return 2;
    } catch (const DbError& e) {
        err() << "错误：" << e.message() << "\n";
        return 1;
    }
}
