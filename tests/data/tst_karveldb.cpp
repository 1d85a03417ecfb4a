/*
 * Runs the karvel-db tool as a separate process against test databases and checks what an
 * administrator or a script would see: the exit code, the printed words, and what the database
 * holds afterwards. The static run helper starts the binary named by KARVEL_DB_BIN and hands back
 * the exit code with all output, so each test can first set up a database through TestDb, pass its
 * connection string from TestDb::lastConnection() to the tool, and then look at the database
 * directly. One test also runs the tool under strace to check the order in which a backup reaches
 * the disk.
 */
#include "TestDb.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

// The schema tool as an administrator runs it.
class TestKarvelDb : public QObject
{
    Q_OBJECT

    struct Run
    {
        int code;
        // Standard output followed by standard error, both decoded as UTF-8; matches look only at
        // what is contained, since the two streams are joined without keeping their interleaving.
        QString out;
    };
    // Arguments go to the process as a list, with no shell, so a connection string holding spaces
    // or semicolons stays one argument; the wait is bounded at 120 seconds.
    static Run run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(KARVEL_DB_BIN), args);
        p.waitForFinished(120000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }

private slots:
    void initCheckUpgrade()
    {
        // The empty database's handle is dropped once its connection string is taken, so this
        // process holds no connection while the tool works on it.
        auto empty = TestDb::empty();
        const QString cs = TestDb::lastConnection().toString();
        empty.reset();

        // On an empty database check exits 1 and names a missing table.
        Run r = run({"check", "--connection", cs});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains("SaleOrder"));

        r = run({"init", "--connection", cs});
        QCOMPARE(r.code, 2); // no administrator password

        // Once init has succeeded, check exits 0; the tool's output is printed if either fails.
        r = run({"init", "--connection", cs, "--admin-password", "pw", "--no-phone-prefixes"});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        r = run({"check", "--connection", cs});
        QVERIFY2(r.code == 0, qPrintable(r.out));

        // A second init is refused with exit code 1 because the tables are already there.
        r = run({"init", "--connection", cs, "--admin-password", "pw", "--no-phone-prefixes"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains("已有表"));

        r = run({"upgrade", "--connection", cs});
        QCOMPARE(r.code, 0);

        auto db = Database::open(ConnectionString::parse(cs));
        // Losing a single table is enough for check to fail again and name that table.
        db->execRaw("DROP TABLE custman");
        r = run({"check", "--connection", cs});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains("custman"));
    }

    // A failure after the tables leaves nothing behind: init can be run again once the cause is gone.
    void failedInitLeavesNothing()
    {
        // The table is created through this connection, which stays open and is used afterwards to
        // see what init left behind.
        auto db = TestDb::empty();
        const QString cs = TestDb::lastConnection().toString();
        // A table in the way of one of the views makes init fail after the tables.
        db->execRaw("CREATE TABLE OrderMoney (x INTEGER)");

        Run r = run({"init", "--connection", cs, "--admin-password", "pw", "--no-phone-prefixes"});
        // Init fails, and none of the tables it makes are there, schema_version included, so check
        // still reports the schema missing.
        QCOMPARE(r.code, 1);
        QVERIFY(!db->hasTable("SaleOrder"));
        QVERIFY(!db->hasTable("UserInfo"));
        QVERIFY(!db->hasTable("schema_version"));
        r = run({"check", "--connection", cs});
        QCOMPARE(r.code, 1);

        db->execRaw("DROP TABLE OrderMoney");
        // With the blocking table gone, the same init succeeds and leaves one admin user and at
        // least one right.
        r = run({"init", "--connection", cs, "--admin-password", "pw", "--no-phone-prefixes"});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QCOMPARE(db->value("SELECT COUNT(*) FROM UserInfo WHERE Name='admin'").toInt(), 1);
        QVERIFY(db->value("SELECT COUNT(*) FROM UserRight").toInt() > 0);
        r = run({"check", "--connection", cs});
        QVERIFY2(r.code == 0, qPrintable(r.out));
    }

    void badConnection()
    {
        // An unknown Provider ends with exit code 1 and a message in words.
        const Run r = run({"check", "--connection", "Provider=Nothing;Data Source=x"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains("不支持的数据库驱动"));
    }

    // backup, restore and copy as a script runs them: help, progress per table and exit codes.
    void backupRestoreCopy()
    {
        QTemporaryDir dir;
        auto source = TestDb::fresh();
        source->exec("INSERT INTO customer (公司名称) VALUES ('南方贸易')");
        const QString from = TestDb::lastConnection().toString();
        const QString file = dir.filePath("k.bak");
        // Each command's help exits 0, names the command and explains its exit codes (退出码).
        for (const QString c : {"backup", "restore", "copy"}) {
            const Run h = run({c, "--help"});
            QCOMPARE(h.code, 0);
            QVERIFY2(h.out.contains("karvel-db " + c) && h.out.contains("退出码"), qPrintable(h.out));
        }
        // Backup without --to is a usage error, exit code 2, like init without a password.
        QCOMPARE(run({"backup", "--connection", from}).code, 2);
        Run r = run({"backup", "--connection", from, "--to", file});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QVERIFY2(r.out.contains("备份 customer：1 / 1 行"), qPrintable(r.out));

        auto target = TestDb::fresh();
        target->exec("INSERT INTO customer (公司名称) VALUES ('已有客户')");
        const QString to = TestDb::lastConnection().toString();
        // Restore onto a database that already holds data exits 4 unless --replace is given.
        QCOMPARE(run({"restore", "--from", file, "--connection", to}).code, 4);
        r = run({"restore", "--from", file, "--connection", to, "--replace"});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QCOMPARE(target->value("SELECT 公司名称 FROM customer").toString(), QString("南方贸易"));

        // The folder new/ does not exist in the fresh temporary directory before this copy.
        const QString copy = "Provider=SQLite;Data Source=" + dir.filePath("new/copy.db");
        r = run({"copy", "--from", from, "--to", copy});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QCOMPARE(Database::open(ConnectionString::parse(copy))->value("SELECT COUNT(*) FROM customer").toInt(), 1);
        // Copying again onto the now non-empty target exits 4.
        QCOMPARE(run({"copy", "--from", from, "--to", copy}).code, 4);

        {
            auto bak = Database::open(ConnectionString::parse("Provider=SQLite;Data Source=" + file));
            bak->exec("UPDATE customer SET 公司名称='改过的'");
            // Leaving write-ahead logging puts the edit in the backup file itself; the handle
            // closes at the end of the block, before the tool reads the file.
            bak->execRaw("PRAGMA journal_mode=DELETE");
        }
        r = run({"restore", "--from", file, "--connection", to, "--replace"});
        // The edited backup is refused with 5 and names the table, and the target keeps the data
        // of the earlier restore.
        QCOMPARE(r.code, 5);
        QVERIFY(r.out.contains("customer"));
        QCOMPARE(target->value("SELECT 公司名称 FROM customer").toString(), QString("南方贸易"));
        QCOMPARE(run({"restore", "--from", dir.filePath("none.bak"), "--connection", to}).code, 1);
    }

    // Where a backup cannot go, the tool says why in words and leaves the database as it was.
    void backupTargetRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("says");
        QTest::newRow("the database through a linked folder") << "link/DB" << "就是正在使用的数据库文件";
        QTest::newRow("a folder that does not exist") << "missing/k.bak" << "备份文件夹";
        QTest::newRow("a read-only folder") << "READONLY/k.bak" << "是只读的（没有写入权限）";
    }
    void backupTargetRefused()
    {
        QFETCH(QString, target);
        QFETCH(QString, says);
        // Only the embedded engine keeps the database in a file that a linked folder can reach.
        if (target.startsWith("link") && TestDb::backend() != TestDb::Backend::SQLite) QSKIP("the embedded database only");
        auto db = TestDb::fresh();
        db->exec("INSERT INTO customer (公司名称) VALUES ('南方贸易')");
        const QString cs = TestDb::lastConnection().toString();
        QTemporaryDir dir;
        const QString path = QFileInfo(TestDb::lastConnection().dataSource).absoluteFilePath();
        if (target.startsWith("link")) {
            // The link points at the folder of the live database, so link/<its file name> is that
            // same file under another path.
            QVERIFY(QFile::link(QFileInfo(path).absolutePath(), dir.filePath("link")));
            target.replace("DB", QFileInfo(path).fileName());
        }
        if (target.startsWith("READONLY")) {
            // An account that may write anywhere still may not write into /sys.
            QDir().mkpath(dir.filePath("ro"));
            QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
            QFile probe(dir.filePath("ro/probe"));
            target.replace("READONLY", probe.open(QIODevice::WriteOnly) ? "/sys/kernel" : dir.filePath("ro"));
        }
        // Relative targets go inside the temporary directory; /sys/kernel is absolute and kept as
        // it is.
        const QString to = QDir::isAbsolutePath(target) ? target : dir.filePath(target);
        const Run r = run({"backup", "--connection", cs, "--to", to});
        QCOMPARE(r.code, 1);
        // The reason must come in the tool's own words and not as the raw driver text.
        QVERIFY2(r.out.contains(says) && !r.out.contains("unable to open"), qPrintable(r.out));
        db->exec("INSERT INTO customer (公司名称) VALUES ('之后')");
        auto other = Database::open(TestDb::lastConnection());
        // A second connection sees both rows, so the refused backup left the database taking
        // writes.
        QCOMPARE(other->value("SELECT COUNT(*) FROM customer").toInt(), 2);
        // Write permission is given back so the temporary directory can be removed.
        QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // What the exit code of a restore tells a script: 5 damaged, 4 target in use, 1 no backup.
    void restoreExitCodes_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("targetChange");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        // damage is SQL run on the backup, or "truncate" or "text" for damage to the file itself;
        // targetChange is SQL run on the fresh target.
        QTest::newRow("goods lines missing") << "DROP TABLE SaleOrderDetail" << "" << 5 << "缺少表 SaleOrderDetail";
        QTest::newRow("journal missing") << "DROP TABLE FinanceOut" << "" << 5 << "缺少表 FinanceOut";
        QTest::newRow("cut short") << "truncate" << "" << 5 << "已损坏（不完整或被截断）";
        QTest::newRow("no backup at all") << "text" << "" << 1 << "不是 Karvel 的备份文件";
        QTest::newRow("company profile set up") << "" << "UPDATE companyinfo SET CompanyName='华丰物流'" << 4
                                                << "companyinfo";
        QTest::newRow("as init left it") << "" << "" << 0 << "已恢复到";
    }
    void restoreExitCodes()
    {
        QFETCH(QString, damage);
        QFETCH(QString, targetChange);
        QFETCH(int, code);
        QFETCH(QString, says);
        QTemporaryDir dir;
        auto source = TestDb::fresh();
        source->exec("INSERT INTO SaleOrder (id, 运单号) VALUES (7, '0007')");
        source->exec("INSERT INTO SaleOrderDetail (orderid, 货物名称) VALUES (7, '旧货')");
        const QString file = dir.filePath("k.bak");
        // The source holds one order, id 7, with one goods line.
        QCOMPARE(run({"backup", "--connection", TestDb::lastConnection().toString(), "--to", file, "--quiet"}).code, 0);
        QFile raw(file);
        if (damage == u"truncate") {
            // The file keeps two thirds of its size, e.g. 30000 bytes become 20000.
            QVERIFY(raw.resize(raw.size() * 2 / 3));
        } else if (damage == u"text") {
            QVERIFY(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
            raw.write("not a backup\n");
            raw.close();
        } else if (!damage.isEmpty()) {
            auto bak = Database::open(ConnectionString::parse("Provider=SQLite;Data Source=" + file));
            bak->execRaw(damage);
            bak->execRaw("PRAGMA journal_mode=DELETE");
        }
        auto target = TestDb::fresh();
        // Each change must touch exactly one row of the target.
        if (!targetChange.isEmpty()) QCOMPARE(target->exec(targetChange), 1);
        const Run r = run({"restore", "--from", file, "--connection", TestDb::lastConnection().toString(), "--quiet"});
        QVERIFY2(r.code == code && r.out.contains(says), qPrintable(QString::number(r.code) + ": " + r.out));
        // A SaleOrder row is in the target only after a restore that exits 0; every refusal or
        // failure leaves it with none.
        QCOMPARE(target->value("SELECT COUNT(*) FROM SaleOrder").toInt(), code == 0 ? 1 : 0);
    }

    // "已备份到" comes only once the file is on the disk: its last write synced, then the rename,
    // then the folder synced (watched by strace, system call by system call).
    void backupIsOnDiskBeforeItIsReported()
    {
        // A missing strace fails the test rather than skipping it, so the check cannot pass
        // unseen.
        if (QStandardPaths::findExecutable("strace").isEmpty()) QFAIL("strace is missing (scripts/setup.sh installs it)");
        auto db = TestDb::fresh();
        db->exec("INSERT INTO customer (公司名称) VALUES ('南方贸易')");
        QTemporaryDir dir;
        // Canonical, since strace -y prints the resolved path of each descriptor and the folder
        // sync is matched against it.
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        const QString file = folder + "/k.bak";
        const QString log = folder + "/strace.log";
        QProcess p;
        // LeakSanitizer cannot run under ptrace and fails the traced program in the sanitizer build.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        p.setProcessEnvironment(env);
        // -f follows threads and child processes; only writes, syncs and renames are logged.
        p.start("strace", {"-f", "-y", "-qq", "-o", log, "-e", "trace=write,pwrite64,fsync,fdatasync,rename,renameat,renameat2",
                           QStringLiteral(KARVEL_DB_BIN), "backup", "--connection", TestDb::lastConnection().toString(),
                           "--to", file, "--quiet"});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // Each holds the index of a log line, -1 while no such call has been seen; all but
        // reported keep the last match.
        int lastWrite = -1, fileSync = -1, rename = -1, folderSync = -1, reported = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const QString& l = lines[i];
            // The backup is written to a .part file, with its journal beside it, and only then
            // renamed to k.bak.
            const bool onTemporary = l.contains(".part>") || l.contains(".part-journal>");
            if ((l.contains("write(") || l.contains("pwrite64(")) && onTemporary) lastWrite = i;
            if ((l.contains("fsync(") || l.contains("fdatasync(")) && l.contains(".part>")) fileSync = i;
            if (l.contains("rename") && l.contains(".part\"") && l.contains("k.bak\"")) rename = i;
            if (l.contains("fsync(") && l.contains("<" + folder + ">")) folderSync = i;
            // The report is the first write to descriptor 1, standard output.
            if (reported < 0 && QRegularExpression("write\\(1<").match(l).hasMatch()) reported = i;
        }
        const QString where = QStringLiteral("write %1, sync %2, rename %3, folder sync %4, report %5")
                                  .arg(lastWrite).arg(fileSync).arg(rename).arg(folderSync).arg(reported);
        // Any call never seen keeps -1 and breaks the chain; e.g. no sync of the .part file leaves
        // fileSync at -1, below lastWrite.
        QVERIFY2(lastWrite >= 0 && lastWrite < fileSync && fileSync < rename && rename < folderSync && folderSync < reported,
                 qPrintable(where));
    }
};

KARVEL_DB_TEST_MAIN(TestKarvelDb)
#include "tst_karveldb.moc"
