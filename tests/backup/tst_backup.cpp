/*
 * Checks Backup's backup, restore, verify, manifest reading and daily rotation on the engine
 * TestDb runs. Where possible it also goes through the other engine via otherEngine. Backup files
 * are SQLite databases: damage tests open them directly, change rows or drop tables, then set
 * journal_mode=DELETE so the edit lands in the file itself. fillBusiness seeds awkward rows, and
 * dump turns every table into sorted text for exact before-and-after comparison. main doubles as a
 * child process: with --writer it runs the endless writer that backupWhileAnotherProcessWrites
 * needs.
 */
#include "TestDb.h"

#include "backup/Backup.h"
#include "data/Money.h"
#include "data/Schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Rows every kind of column can hold: Chinese text, cents, dates with time, NULLs, empty text.
void fillBusiness(Database& db)
{
    // Boundary times: a leap day two seconds before midnight, and one second into a new year.
    const QDateTime t1(QDate(2024, 2, 29), QTime(23, 59, 58));
    const QDateTime t2(QDate(2025, 1, 1), QTime(0, 0, 1));
    db.transaction([&] {
        // Waybill 500 holds money at the edges (one cent, 99999999.99, minus half a unit, zero)
        // and a shipper text with quotes, a backslash, % and _.
        db.exec("INSERT INTO SaleOrder (id, 运单号, 接单日期, 开单日期, 开单人, 起运站, 目的网点, 发货方, 总金额, 现付, 到付, "
                "回付, 代收货款, 回扣, 备注, nowpay, topay, zxing) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                {500, "00012", t1, t2, "张三", "广州", "上海", "华丰物流/李四 'O''Brien' \\ %_", 1234.56, 0.01, 99999999.99,
                 -0.5, 0, 0.1, QString(), 1, 1, 2});
        // Waybill 501 leaves most columns NULL, including a typed NULL date-time. It also holds
        // empty text and a note with a newline, a tab and an emoji.
        db.exec("INSERT INTO SaleOrder (id, 运单号, 接单日期, 发货方, 备注) VALUES (?,?,?,?,?)",
                {501, "手写-7", QVariant(QMetaType(QMetaType::QDateTime)), "", "多行\n备注\t🚚"});
        for (int i = 0; i < 3; ++i)
            db.exec("INSERT INTO SaleOrderDetail (orderid, 货物名称, 件数, 重量, 体积, 运费, 货物保价) VALUES (?,?,?,?,?,?,?)",
                    {500, QStringLiteral("货物%1").arg(i), "2", 0.1 + i, 1.0 / 3.0, 50.05, QVariant()});
        db.exec("INSERT INTO FinanceOut (FName, Fdate, FMoney, OMoney, PayFs, FEmployee, orderid, ruz) "
                "VALUES (?,?,?,?,?,?,?,?)",
                {"现付收款", t1, 1165.5, 0, "现金", "admin", 500, 1});
        db.exec("INSERT INTO customer (公司名称, 联系人, 手机, 关键词) VALUES (?,?,?,?)",
                {"南方贸易有限公司", "王五", "13800138000", "广州"});
        db.exec("INSERT INTO custlink (custid, 客户名称, 日期, 事项) VALUES (?,?,?,?)", {1, "南方贸易有限公司", t2, "回访"});
        db.exec("INSERT INTO OrderHere (orderid, hdate, huser, here, issend) VALUES (?,?,?,?,?)",
                {500, t2, "admin", "已到达上海", 1});
        db.exec("INSERT INTO cargo_bj (shengfen, city, pinyin, QGoods, zxt) VALUES (?,?,?,?,?)",
                {"广东", "广州", "GZ", 0.35, 120});
        db.exec("INSERT INTO GetFromAddr (num, city) VALUES (?,?)", {1380013, "北京"});
        db.exec("INSERT INTO syslog (msg, logtime, username, readme) VALUES (?,?,?,?)", {"登录系统", t1, "admin", ""});
        db.exec("UPDATE bianhao SET tno=3 WHERE BH='saleorder'"); // behind the highest number handed out
    });
}

// Every row of every table as the driver hands it back, type included, sorted.
QStringList dump(Database& db)
{
    QStringList out;
    // Columns come from Schema rather than *, so every engine lists them in the same order.
    for (const Schema::Table& t : Schema::tables()) {
        QStringList cols;
        for (const auto& c : t.columns) cols << c.name;
        QSqlQuery q = db.query(QStringLiteral("SELECT %1 FROM %2").arg(cols.join(u','), t.name));
        while (q.next()) {
            QString line = t.name;
            for (int i = 0; i < cols.size(); ++i) {
                const QVariant v = q.value(i);
                // The driver's type name goes before each value, so a value whose type changed
                // shows as a difference. A NULL reads "NULL", while empty text reads as a type
                // name with nothing after the colon.
                line += u'|' + (v.isNull() ? QStringLiteral("NULL")
                                           : QString::fromLatin1(v.typeName()) + u':' + v.toString());
            }
            out << line;
        }
    }
    // Sorted because SELECT without ORDER BY gives no fixed row order.
    std::sort(out.begin(), out.end());
    return out;
}

qint64 count(Database& db, const QString& table)
{
    return db.value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

// Saves waybills with three lines each, one transaction per waybill, until killed.
int writer(const QString& connection)
{
    // Never returns; the test kills the process. Each waybill and its three lines share one
    // transaction, so any consistent snapshot holds exactly three lines per waybill.
    auto db = Database::open(ConnectionString::parse(connection));
    for (int i = 0;; ++i) {
        db->transaction([&] {
            const qint64 id = db->insert("INSERT INTO SaleOrder (运单号, 发货方) VALUES (?, ?)",
                                         {QStringLiteral("W%1").arg(i), QStringLiteral("并发")});
            for (int k = 0; k < 3; ++k)
                db->exec("INSERT INTO SaleOrderDetail (orderid, 货物名称) VALUES (?, ?)", {id, QStringLiteral("件%1").arg(k)});
        });
    }
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Databases created on the PostgreSQL server, dropped in cleanupTestCase.
    QStringList m_pgCreated;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // A new database without tables on the engine this run is NOT testing; nullptr without a server.
    std::unique_ptr<Database> otherEngine()
    {
        // Testing PostgreSQL, the other engine is a new SQLite file with a random name in the
        // temporary folder.
        ConnectionString cs;
        if (TestDb::backend() == TestDb::Backend::PostgreSQL) {
            cs.provider = ConnectionString::SQLiteProvider;
            cs.dataSource = file(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".db"));
            return Database::open(cs);
        }
        if (qEnvironmentVariableIsEmpty("KARVEL_TEST_PG")) return nullptr;
        cs = ConnectionString::parse(qEnvironmentVariable("KARVEL_TEST_PG"));
        // Testing SQLite, it is a new PostgreSQL database named kb_ plus 16 characters of a UUID.
        // It is created from template0 with UTF8 and C.UTF-8, so encoding and sort order do not
        // depend on server defaults.
        const QString name = QStringLiteral("kb_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        Database::open(cs)->execRaw(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                                   "LC_CTYPE 'C.UTF-8' LC_COLLATE 'C.UTF-8'")
                                        .arg(name));
        // Recorded before opening, so the database is dropped even if the open fails.
        m_pgCreated << name;
        cs.catalog = name;
        return Database::open(cs);
    }

private slots:
    void cleanupTestCase()
    {
        if (m_pgCreated.isEmpty()) return;
        auto admin = Database::open(ConnectionString::parse(qEnvironmentVariable("KARVEL_TEST_PG")));
        // WITH (FORCE) drops a database even while sessions are still connected to it.
        for (const QString& name : m_pgCreated) admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        m_pgCreated.clear();
    }

    // This engine -> backup -> the other engine -> backup -> this engine again.
    void roundTripThroughOtherEngine()
    {
        auto source = TestDb::fresh();
        fillBusiness(*source);
        auto middle = otherEngine();
        if (!middle) QSKIP("no PostgreSQL server");
        const Backup::Manifest first = Backup::backup(*source, file("first.bak"));
        Backup::restore(file("first.bak"), *middle, false);
        const Backup::Manifest second = Backup::backup(*middle, file("second.bak"));
        // Both manifests list the same tables with the same row counts. Checksums must match too,
        // except for bianhao, whose counter the restore moves.
        QCOMPARE(second.tables.size(), first.tables.size());
        for (const Backup::TableSum& t : first.tables) {
            QVERIFY2(second.table(t.table), qPrintable(t.table));
            QCOMPARE(second.table(t.table)->rows, t.rows);
            if (t.table != u"bianhao") QCOMPARE(second.table(t.table)->checksum, t.checksum);
        }
        auto back = TestDb::empty();
        Backup::restore(file("second.bak"), *back, false);
        source->exec("UPDATE bianhao SET tno=13 WHERE BH='saleorder'"); // what the restore moved it to
        const QStringList before = dump(*source);
        const QStringList after = dump(*back);
        QCOMPARE(after.size(), before.size());
        // Compared row by row, so a failure names the first line that differs.
        for (int i = 0; i < before.size(); ++i) QCOMPARE(after[i], before[i]);
    }

    // Text that the engines' bulk copy must escape, and numbers at the edges: through the other
    // engine and back, every value as it was.
    void awkwardValuesRoundTrip()
    {
        // QVariant fields, so a case can give NULL for text, weight or freight.
        struct Case
        {
            const char* name;
            QVariant text, weight, freight;
        };
        // Weights include -0.0, 1e-300, 1e20 and a double with more digits than it can hold.
        // Freights include one cent either side of zero and 99999999.99.
        const QList<Case> cases = {
            {"backslashes", "C:\\路径\\新建\\", 0.1, 0.01},
            {"escape look-alikes", "\\N \\t \\n \\r \\\\ \\x41 \\101", 1.0 / 3.0, -0.01},
            {"only \\N", "\\N", -0.0, 0},
            {"end-of-data marker", "\\.", 1e-300, 99999999.99},
            {"tab, newline, return", "a\tb\nc\r\nd\r", 1e20, -12345678.9},
            {"control characters", QString::fromUtf8("\x01\x08\x0b\x0c\x1b\x7f"), 123456789.123456789, 0.5},
            {"empty text", QString(""), QVariant(), QVariant()},
            {"NULL", QVariant(), 2.5, 10},
            {"Chinese and emoji", "华丰物流（上海）有限公司 🚚", -7.25, 1000},
        };
        auto source = TestDb::fresh();
        auto middle = otherEngine();
        if (!middle) QSKIP("no PostgreSQL server");
        source->transaction([&] {
            for (int i = 0; i < cases.size(); ++i)
                source->exec("INSERT INTO SaleOrderDetail (id, orderid, 货物名称, 重量, 运费) VALUES (?,?,?,?,?)",
                             {i + 1, 1, cases[i].text, cases[i].weight, cases[i].freight});
        });
        Backup::backup(*source, file("awkward1.bak"));
        Backup::restore(file("awkward1.bak"), *middle, false);
        Backup::backup(*middle, file("awkward2.bak"));
        auto back = TestDb::empty();
        Backup::restore(file("awkward2.bak"), *back, false);
        for (int i = 0; i < cases.size(); ++i) {
            const QString sql = "SELECT 货物名称, 重量, 运费 FROM SaleOrderDetail WHERE id=?";
            const QSqlRecord want = source->row(sql, {i + 1});
            // Each value is checked on both the other engine and the final copy back on this
            // engine.
            for (Database* db : {middle.get(), back.get()}) {
                const QSqlRecord got = db->row(sql, {i + 1});
                const QString where = QStringLiteral("%1 on %2").arg(cases[i].name, db->connectionString().provider);
                QVERIFY2(!got.isEmpty(), qPrintable(where));
                QCOMPARE(got.isNull(0), want.isNull(0));
                // Text is compared as strings and weight by exact double equality. Freight goes
                // through Money, so a numeric column and a double column compare alike.
                QVERIFY2(got.value(0).toString() == want.value(0).toString(), qPrintable(where));
                QCOMPARE(got.isNull(1), want.isNull(1));
                QVERIFY2(got.value(1).toDouble() == want.value(1).toDouble(), qPrintable(where));
                QCOMPARE(got.isNull(2), want.isNull(2));
                QVERIFY2(Money::fromVariant(got.value(2)) == Money::fromVariant(want.value(2)), qPrintable(where));
            }
        }
    }

    // After a restore the counter and the key generators continue above what was restored.
    void numbersAndKeysContinue()
    {
        auto source = TestDb::fresh();
        fillBusiness(*source);
        Backup::backup(*source, file("n.bak"));
        auto target = TestDb::fresh();
        Backup::restore(file("n.bak"), *target, false);
        // The dialect's draw statement for saleorder yields 13 after the restore, the value
        // roundTripThroughOtherEngine writes into its source.
        QCOMPARE(target->value(target->dialect().drawNumber(), {"saleorder"}).toLongLong(), 13);
        const qint64 id = target->insert("INSERT INTO SaleOrder (运单号) VALUES ('x')", {});
        // Key generators continue past restored ids: a new waybill gets more than 501, and a new
        // goods line more than any existing id.
        QVERIFY2(id > 501, qPrintable(QString::number(id)));
        const qint64 line = target->insert("INSERT INTO SaleOrderDetail (orderid) VALUES (1)", {});
        QVERIFY(line > target->value("SELECT MAX(id) FROM SaleOrderDetail WHERE id <> ?", {line}).toLongLong());
    }

    void refusesNonEmptyTarget()
    {
        auto source = TestDb::fresh();
        fillBusiness(*source);
        Backup::backup(*source, file("ne.bak"));
        auto target = TestDb::fresh();
        target->exec("INSERT INTO customer (公司名称) VALUES ('已有客户')");
        // Without replace the restore refuses a target holding a customer and writes nothing; with
        // replace, that customer is gone.
        QVERIFY_THROWS_EXCEPTION(Backup::TargetNotEmpty, Backup::restore(file("ne.bak"), *target, false));
        QCOMPARE(count(*target, "SaleOrder"), 0);
        Backup::restore(file("ne.bak"), *target, true);
        QCOMPARE(count(*target, "SaleOrder"), 2);
        QCOMPARE(target->value("SELECT COUNT(*) FROM customer WHERE 公司名称='已有客户'").toInt(), 0);
    }

    void damagedBackupIsRefused_data()
    {
        QTest::addColumn<QString>("damage");
        // Each edit must touch exactly one row, which the exec result confirms. "manifest edited"
        // changes the stored row count for LowFile instead of any data.
        QTest::newRow("value changed") << "UPDATE customer SET 联系人='赵六'";
        QTest::newRow("amount changed by a cent") << "UPDATE SaleOrder SET 总金额=1234.57 WHERE id=500";
        QTest::newRow("row deleted") << "DELETE FROM SaleOrderDetail WHERE id=(SELECT MIN(id) FROM SaleOrderDetail)";
        QTest::newRow("row added") << "INSERT INTO syslog (msg) VALUES ('多出来的')";
        QTest::newRow("NULL made empty") << "UPDATE SaleOrder SET 备注='' WHERE id=500";
        QTest::newRow("manifest edited") << "UPDATE karvel_backup_tables SET row_count=row_count+1 WHERE name='LowFile'";
        // A table the manifest lists but the file lacks: restoring the rest would mix old and new rows.
        QTest::newRow("goods lines removed") << "DROP TABLE SaleOrderDetail";
        QTest::newRow("journal removed") << "DROP TABLE FinanceOut";
    }
    void damagedBackupIsRefused()
    {
        QFETCH(QString, damage);
        auto source = TestDb::fresh();
        fillBusiness(*source);
        const QString f = file("damaged.bak");
        // The backup is edited through its own SQLite connection, closed at the end of the block
        // before verification.
        Backup::backup(*source, f);
        {
            ConnectionString cs;
            cs.provider = ConnectionString::SQLiteProvider;
            cs.dataSource = f;
            auto bak = Database::open(cs);
            if (damage.startsWith("DROP"))
                bak->execRaw(damage);
            else
                QVERIFY(bak->exec(damage) == 1);
            bak->execRaw("PRAGMA journal_mode=DELETE");
        }
        // verifyFile alone detects the damage.
        QVERIFY_THROWS_EXCEPTION(Backup::Damaged, Backup::verifyFile(f));
        auto target = TestDb::fresh();
        // The target holds rows in three tables. dump proves a refused restore with replace
        // removed none of them.
        target->exec("INSERT INTO customer (公司名称) VALUES ('原有客户')");
        target->exec("INSERT INTO SaleOrder (id, 运单号) VALUES (900, '新单')");
        target->exec("INSERT INTO SaleOrderDetail (orderid, 货物名称) VALUES (900, '新货')");
        const QStringList before = dump(*target);
        QVERIFY_THROWS_EXCEPTION(Backup::Damaged, Backup::restore(f, *target, true));
        QCOMPARE(dump(*target), before);
    }

    // Files that cannot be used say which kind of trouble they are, in words: damaged (exit 5 in
    // karvel-db) or no backup at all.
    void unusableFileIsNamed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("says");
        // "half" cuts the file to half its size, "header" to 60 bytes, within SQLite's 100-byte
        // file header. "empty" leaves 0 bytes, and "text" overwrites it with CSV lines. Other
        // values are SQL run on the backup.
        QTest::newRow("cut in half") << "half" << true << "已损坏（不完整或被截断）";
        QTest::newRow("cut inside the header") << "header" << true << "已损坏（不完整或被截断）";
        QTest::newRow("empty") << "empty" << true << "是空的（0 字节）";
        QTest::newRow("table list removed") << "DROP TABLE karvel_backup_tables" << true << "缺少表清单";
        QTest::newRow("manifest removed") << "DROP TABLE karvel_backup" << false << "不是 Karvel 的备份文件";
        QTest::newRow("a text file") << "text" << false << "不是 Karvel 的备份文件";
    }
    void unusableFileIsNamed()
    {
        QFETCH(QString, how);
        QFETCH(bool, damaged);
        QFETCH(QString, says);
        auto source = TestDb::fresh();
        fillBusiness(*source);
        const QString f = file("unusable.bak");
        QFile::remove(f);
        Backup::backup(*source, f);
        QFile raw(f);
        if (how == u"half") {
            QVERIFY(raw.resize(raw.size() / 2));
        } else if (how == u"header") {
            QVERIFY(raw.resize(60));
        } else if (how == u"empty") {
            QVERIFY(raw.resize(0));
        } else if (how == u"text") {
            QVERIFY(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
            raw.write("运单号,发货方\n00012,南方贸易\n");
            raw.close();
        } else {
            ConnectionString cs;
            cs.provider = ConnectionString::SQLiteProvider;
            cs.dataSource = f;
            auto bak = Database::open(cs);
            bak->execRaw(how);
            bak->execRaw("PRAGMA journal_mode=DELETE");
        }
        auto target = TestDb::fresh();
        target->exec("INSERT INTO customer (公司名称) VALUES ('原有客户')");
        const QStringList before = dump(*target);
        // Restore, verify and manifest reading must each fail with the same kind of trouble.
        // Damaged marks damage, while any other DbError means the file is no backup at all.
        for (const char* what : {"restore", "verify", "manifest"}) {
            QString shown;
            bool wasDamaged = false;
            try {
                if (qstrcmp(what, "restore") == 0) Backup::restore(f, *target, true);
                else if (qstrcmp(what, "verify") == 0) Backup::verifyFile(f);
                else Backup::readManifest(f);
            } catch (const Backup::Damaged& e) {
                wasDamaged = true;
                shown = e.message();
            } catch (const DbError& e) {
                shown = e.message();
            }
            QVERIFY2(!shown.isEmpty(), what);
            QVERIFY2(wasDamaged == damaged && shown.contains(says), qPrintable(QStringLiteral("%1: %2").arg(what, shown)));
            // The wording must be the program's own, never the raw SQLite text such as "no such
            // table" or messages starting with "file is" or "database".
            QVERIFY2(!shown.contains("no such table") && !shown.startsWith("file is") && !shown.startsWith("database"),
                     qPrintable(shown));
        }
        QCOMPARE(dump(*target), before);
    }

    // A backup to the database's own file under another name (a link to its folder, a link to the
    // file, its -wal) is refused: the database in use is never replaced.
    void backupRefusesTheDatabaseItself_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("through a linked folder") << "link/DB";
        QTest::newRow("its -wal through a linked folder") << "link/DB-wal";
        QTest::newRow("a link to the file") << "file-link";
        QTest::newRow("a hard link to the file") << "hard-link";
    }
    void backupRefusesTheDatabaseItself()
    {
        // Needs a database file on disk, so SQLite only.
        if (TestDb::backend() != TestDb::Backend::SQLite) QSKIP("the embedded database only");
        QFETCH(QString, target);
        auto db = TestDb::fresh();
        fillBusiness(*db);
        const QString path = QFileInfo(TestDb::lastConnection().dataSource).absoluteFilePath();
        QTemporaryDir links;
        // Three other names for the same file: a symbolic link to its folder, a symbolic link to
        // the file, and a POSIX hard link.
        QVERIFY(QFile::link(QFileInfo(path).absolutePath(), links.filePath("link")));
        QVERIFY(QFile::link(path, links.filePath("file-link")));
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(links.filePath("hard-link")).constData()), 0);
        // "DB" in the row's target is replaced by the database's file name, so "link/DB-wal"
        // becomes its -wal through the linked folder.
        const QString to = links.filePath(QString(target).replace("DB", QFileInfo(path).fileName()));
        try {
            Backup::backup(*db, to);
            QFAIL("the backup was written onto the database");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains("就是正在使用的数据库文件"), qPrintable(e.message()));
        }
        // Saves go on into the same file that another client sees.
        db->exec("INSERT INTO customer (公司名称) VALUES ('备份之后')");
        auto other = Database::open(TestDb::lastConnection());
        QCOMPARE(other->value("SELECT COUNT(*) FROM customer WHERE 公司名称='备份之后'").toInt(), 1);
        // A second connection sees the new row, the integrity check reports ok, and both waybills
        // remain.
        QCOMPARE(other->value("PRAGMA integrity_check").toString(), QString("ok"));
        QCOMPARE(count(*other, "SaleOrder"), 2);
    }

    // Two backups to one file at once: the second is refused while the first runs, the first
    // finishes with a complete file.
    void twoBackupsToOneFile()
    {
        auto db = TestDb::fresh();
        fillBusiness(*db);
        auto second = Database::open(TestDb::lastConnection());
        const QString f = file("shared-" + TestDb::backendName() + ".bak");
        QString secondSaw;
        bool tried = false;
        // Progress callback (step, table, done, total). When the first backup reaches SaleOrder,
        // it starts a second backup to the same file once, from another connection. Returning true
        // lets the first backup continue.
        const auto meanwhile = [&](const QString&, const QString& table, qint64, qint64) {
            if (table == u"SaleOrder" && !tried) {
                tried = true;
                try {
                    Backup::backup(*second, f);
                    secondSaw = "完成";
                } catch (const DbError& e) {
                    secondSaw = e.message();
                }
            }
            return true;
        };
        const Backup::Manifest m = Backup::backup(*db, f, meanwhile);
        QVERIFY(tried);
        QVERIFY2(secondSaw.contains("另一个备份正在写入"), qPrintable(secondSaw));
        Backup::verifyFile(f);
        QCOMPARE(Backup::readManifest(f).table("SaleOrder")->rows, 2);
        // The first backup finishes with a complete file holding as many rows as its own manifest
        // reports.
        QCOMPARE(Backup::readManifest(f).totalRows(), m.totalRows());
        // Nothing is left beside it, and the next backup to the name goes through.
        QCOMPARE(QDir(m_dir.path()).entryList({QFileInfo(f).fileName() + "?*"}, QDir::Files | QDir::Hidden), QStringList());
        Backup::backup(*second, f);
    }

    // A new database is empty only while its settings, users, rights, log and counter hold what
    // init laid down: anything else is refused without --replace.
    void targetChangedSinceInitIsNotEmpty_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("refused");
        // Every change must touch exactly one row. A changed administrator password does not count
        // as data; every other change makes restore without replace refuse.
        QTest::newRow("company profile filled") << "UPDATE companyinfo SET CompanyName='华丰物流'" << true;
        QTest::newRow("a parameter added") << "INSERT INTO LowFile (paramcode, parambm, paramname, str1, readme) "
                                              "VALUES ('财务信息', '', '网点', '杭州', '')" << true;
        QTest::newRow("a parameter renamed") << "UPDATE LowFile SET str1='总部' WHERE id=(SELECT MIN(id) FROM LowFile)" << true;
        QTest::newRow("a right withdrawn") << "UPDATE UserRight SET URight=0 WHERE Rname=(SELECT MIN(Rname) FROM UserRight)"
                                           << true;
        QTest::newRow("a log line") << "INSERT INTO syslog (msg, username, readme) VALUES ('登录系统', 'admin', '')" << true;
        QTest::newRow("the counter moved") << "UPDATE bianhao SET tno=8" << true;
        QTest::newRow("a second user") << "INSERT INTO UserInfo (Name, PW, dept) VALUES ('clerk', 'x', '深圳')" << true;
        QTest::newRow("administrator's password changed") << "UPDATE UserInfo SET PW='other' WHERE Name='admin'" << false;
        QTest::newRow("as init left it") << QString() << false;
    }
    void targetChangedSinceInitIsNotEmpty()
    {
        QFETCH(QString, change);
        QFETCH(bool, refused);
        auto source = TestDb::fresh();
        fillBusiness(*source);
        const QString f = file("init.bak");
        QFile::remove(f);
        Backup::backup(*source, f);
        auto target = TestDb::fresh();
        if (!change.isEmpty()) QCOMPARE(target->exec(change), 1);
        if (refused) {
            const QStringList before = dump(*target);
            QVERIFY_THROWS_EXCEPTION(Backup::TargetNotEmpty, Backup::restore(f, *target, false));
            QCOMPARE(dump(*target), before);
            return;
        }
        // An unchanged or merely re-passworded target reports no tables with data, and the restore
        // goes through.
        QVERIFY(Backup::tablesWithData(*target).isEmpty());
        Backup::restore(f, *target, false);
        QCOMPARE(count(*target, "SaleOrder"), 2);
    }

    // Backups of the older formats (rows hashed byte by byte, then eight bytes a step) are checked
    // with their own hash: as written they restore, a cent changed in them is refused.
    void olderFormatsStillRestore_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("damage");
        for (const int format : {1, 2}) {
            const QByteArray name = "format " + QByteArray::number(format) + ", ";
            QTest::newRow(name + "as written") << format << QString();
            QTest::newRow(name + "amount changed by a cent") << format << "UPDATE SaleOrderDetail SET 运费=50.06 WHERE id=1";
            QTest::newRow(name + "text changed") << format << "UPDATE SaleOrder SET 备注='多行' WHERE id=501";
        }
    }
    void olderFormatsStillRestore()
    {
        QFETCH(int, format);
        QFETCH(QString, damage);
        const QString f = file(QStringLiteral("format%1.bak").arg(format));
        QFile::remove(f);
        {
            // KARVEL_SOURCE_DIR in the environment takes precedence over the built-in path. The
            // scripts hold one statement per line; empty lines and lines starting with -- are
            // skipped.
            const QString root = qEnvironmentVariable("KARVEL_SOURCE_DIR", QStringLiteral(KARVEL_SOURCE_DIR));
            QFile sql(root + QStringLiteral("/tests/backup/backup-format%1.sql").arg(format));
            QVERIFY2(sql.open(QIODevice::ReadOnly), qPrintable(sql.fileName()));
            ConnectionString cs;
            cs.provider = ConnectionString::SQLiteProvider;
            cs.dataSource = f;
            auto bak = Database::open(cs);
            bak->transaction([&] {
                for (const QByteArray& line : sql.readAll().split('\n'))
                    if (!line.isEmpty() && !line.startsWith("--")) bak->execRaw(QString::fromUtf8(line));
            });
            // Each damage changes one row; the backup's own checksum must then reject it.
            if (!damage.isEmpty()) QCOMPARE(bak->exec(damage), 1);
            bak->execRaw("PRAGMA journal_mode=DELETE");
        }
        QCOMPARE(Backup::readManifest(f).format, format);
        auto target = TestDb::fresh();
        if (!damage.isEmpty()) {
            // A refused restore leaves the new target without waybills.
            QVERIFY_THROWS_EXCEPTION(Backup::Damaged, Backup::restore(f, *target, false));
            QCOMPARE(count(*target, "SaleOrder"), 0);
            return;
        }
        Backup::restore(f, *target, false);
        QCOMPARE(count(*target, "SaleOrder"), 2);
        QCOMPARE(count(*target, "SaleOrderDetail"), 3);
        const QSqlRecord w = target->row("SELECT 发货方, 接单日期, 到付 FROM SaleOrder WHERE id=500");
        // Values from the old format come back exact: quotes and backslash in text, the leap-day
        // time, and 9999999999 cents (99999999.99).
        QCOMPARE(w.value(0).toString(), QStringLiteral("华丰物流/李四 'O''Brien' \\ %_"));
        QCOMPARE(Db::toDateTime(w.value(1)), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
        QVERIFY(Money::fromVariant(w.value(2)) == Money::fromCents(9999999999));
        QCOMPARE(target->value("SELECT 备注 FROM SaleOrder WHERE id=501").toString(), QStringLiteral("多行\n备注\t🚚"));
        // Backed up again, the same rows go into the newest format and come back as they were.
        QFile::remove(file("again.bak"));
        QCOMPARE(Backup::backup(*target, file("again.bak")).format, 3);
        QCOMPARE(Backup::readManifest(file("again.bak")).format, 3);
        auto third = TestDb::fresh();
        Backup::restore(file("again.bak"), *third, false);
        QCOMPARE(dump(*third), dump(*target));
    }

    // Cancelled half-way (the same path a failure takes): the target keeps what it had.
    void interruptedRestoreLeavesTarget()
    {
        auto source = TestDb::fresh();
        fillBusiness(*source);
        Backup::backup(*source, file("i.bak"));
        auto target = TestDb::fresh();
        target->exec("INSERT INTO customer (公司名称) VALUES ('原有客户')");
        const QStringList before = dump(*target);
        bool stopped = false;
        // Returning false stops the restore step ("恢复") when it reaches FinanceOut.
        // Backup::Cancelled must follow and the target must keep what it had.
        const auto stopInFinanceOut = [&](const QString& step, const QString& table, qint64, qint64) {
            stopped = step == u"恢复" && table == u"FinanceOut";
            return !stopped;
        };
        QVERIFY_THROWS_EXCEPTION(Backup::Cancelled, Backup::restore(file("i.bak"), *target, true, stopInFinanceOut));
        QVERIFY(stopped);
        QCOMPARE(dump(*target), before);
        // Still usable: the next restore goes through.
        Backup::restore(file("i.bak"), *target, true);
        QCOMPARE(count(*target, "FinanceOut"), 1);
    }

    // Another process saves waybills (each with its three lines in one transaction) meanwhile.
    void backupWhileAnotherProcessWrites()
    {
        auto db = TestDb::fresh();
        QProcess w;
        // The child is this test binary with --writer and the connection string; main routes it to
        // writer.
        w.start(QCoreApplication::applicationFilePath(), {"--writer", TestDb::lastConnection().toString()});
        QVERIFY(w.waitForStarted());
        QElapsedTimer t;
        t.start();
        while (count(*db, "SaleOrder") < 30 && t.elapsed() < 20000) QTest::qWait(20);
        QVERIFY2(count(*db, "SaleOrder") >= 30, qPrintable(QString::fromUtf8(w.readAllStandardError())));
        // Once the waybills are read, the backup waits until the writer saves another one: it must
        // not be held up by the open snapshot, and the lines of that waybill must stay out.
        auto watcher = Database::open(TestDb::lastConnection());
        bool savedMeanwhile = false;
        // Once the last SaleOrder row is read (done equals a non-zero total), it waits on a
        // separate connection, up to 20 s, for the writer to add one more. savedMeanwhile proves
        // the writer was not blocked by the backup's read.
        const auto waitForWriter = [&](const QString&, const QString& table, qint64 done, qint64 total) {
            if (table == u"SaleOrder" && done == total && total > 0 && !savedMeanwhile) {
                QElapsedTimer wait;
                wait.start();
                while (count(*watcher, "SaleOrder") <= total && wait.elapsed() < 20000) QThread::msleep(10);
                savedMeanwhile = count(*watcher, "SaleOrder") > total;
            }
            return true;
        };
        const Backup::Manifest m = Backup::backup(*db, file("busy.bak"), waitForWriter);
        w.kill();
        w.waitForFinished();
        QVERIFY(m.table("SaleOrder")->rows >= 30);
        QVERIFY2(savedMeanwhile, "the writer kept writing during the backup");

        ConnectionString cs;
        cs.provider = ConnectionString::SQLiteProvider;
        cs.dataSource = file("busy.bak");
        cs.readOnly = true;
        auto bak = Database::open(cs);
        // Opened read-only: every waybill in the backup has exactly three lines, so no
        // half-written waybill got in.
        QCOMPARE(count(*bak, "SaleOrderDetail"), 3 * count(*bak, "SaleOrder"));
        QCOMPARE(bak->value("SELECT COUNT(*) FROM SaleOrder s WHERE (SELECT COUNT(*) FROM SaleOrderDetail d "
                            "WHERE d.orderid=s.id) <> 3")
                     .toInt(),
                 0);
        Backup::verifyFile(file("busy.bak"));
    }

    void dailyBackupKeepsFourteen()
    {
        auto db = TestDb::fresh();
        const QString folder = file("daily-" + TestDb::backendName());
        QDir().mkpath(folder);
        // 15 empty daily files for November 1 to 15. With today's backup that makes 16; 14 are
        // kept, so November 1 and 2 go.
        for (int d = 1; d <= 15; ++d) {
            QFile f(QDir(folder).filePath(Backup::dailyFileName(QDate(2026, 11, d))));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QDate today(2026, 12, 13);
        Backup::DailyResult r = Backup::runDaily(*db, folder, today);
        QVERIFY2(r.ran && r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(Backup::readManifest(r.file).table("LowFile")->rows, count(*db, "LowFile"));
        const QStringList kept = QDir(folder).entryList({"KAVO-*.bak"}, QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), 14);
        QCOMPARE(kept.first(), Backup::dailyFileName(QDate(2026, 11, 3)));
        QCOMPARE(kept.last(), Backup::dailyFileName(today));

        // A second run on the same day does not back up again.
        r = Backup::runDaily(*db, folder, today); // the second login of the day
        QVERIFY(!r.ran);

        QFile blocker(file("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // A folder path under an ordinary file cannot be created: the run is attempted but reports
        // an error.
        r = Backup::runDaily(*db, blocker.fileName() + "/backup", today);
        QVERIFY(r.ran);
        QVERIFY(!r.error.isEmpty());
    }

    // Rotation goes by the time files were written, never removes the file it just wrote, says what
    // it removed, and clears temporary files of killed backups (not those of a running one).
    void dailyRotationByTimeWritten()
    {
        auto db = TestDb::fresh();
        const QString folder = file("rotation-" + TestDb::backendName());
        QDir().mkpath(folder);
        QDir dir(folder);
        const QDateTime now = QDateTime::currentDateTime();
        // Named after later days by a clock that ran ahead, written long ago...
        for (int d = 1; d <= 14; ++d) {
            QFile f(dir.filePath(Backup::dailyFileName(QDate(2027, 3, d))));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.setFileTime(now.addDays(-40 + d), QFileDevice::FileModificationTime));
        }
        // ...and one named after an earlier day but written recently.
        QFile recent(dir.filePath(Backup::dailyFileName(QDate(2026, 1, 5))));
        QVERIFY(recent.open(QIODevice::WriteOnly));
        QVERIFY(recent.setFileTime(now.addDays(-1), QFileDevice::FileModificationTime));
        recent.close();
        // Temporary files of killed backups: with and without a random part, plus a journal. All
        // must be removed and reported as leftovers.
        const QStringList killed = {"KAVO-20261201.bak.Ab12Cd.part", "KAVO-20261201.bak.Ab12Cd.part-journal",
                                    "KAVO-20261130.bak.part"};
        for (const QString& k : killed) {
            QFile f(dir.filePath(k));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A backup to 2026-12-02 still running: its lock is held.
        QFile running(dir.filePath("KAVO-20261202.bak.Zz99Yy.part"));
        QVERIFY(running.open(QIODevice::WriteOnly));
        const QByteArray lockName = QFile::encodeName(dir.filePath("KAVO-20261202.bak.lock"));
        // An exclusive non-blocking flock on the lock file held across runDaily. Closing it
        // afterwards releases the lock.
        const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);

        const QDate today(2026, 12, 13);
        const Backup::DailyResult r = Backup::runDaily(*db, folder, today);
        ::close(lock);
        QVERIFY2(r.ran && r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(QFile::exists(r.file));
        QVERIFY(QFile::exists(recent.fileName()));
        // The two oldest by time written go, whatever their names.
        QStringList gone = {Backup::dailyFileName(QDate(2027, 3, 1)), Backup::dailyFileName(QDate(2027, 3, 2))};
        for (const QString& g : gone) QVERIFY2(!QFile::exists(dir.filePath(g)), qPrintable(g));
        // What went is told (for the operation log).
        QStringList removed = r.removed, leftovers = r.leftovers, expected = killed;
        removed.sort();
        leftovers.sort();
        expected.sort();
        QCOMPARE(removed, gone);
        QCOMPARE(leftovers, expected);
        // 14 daily files remain: 16 minus the two oldest by time written.
        QCOMPARE(dir.entryList({"KAVO-????????.bak"}, QDir::Files).size(), 14);
        for (const QString& k : killed) QVERIFY2(!QFile::exists(dir.filePath(k)), qPrintable(k));
        // The .part file whose lock was held survives the cleanup.
        QVERIFY(QFile::exists(running.fileName()));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // With --writer and a connection string, the binary becomes the writer child and runs no
    // tests.
    if (argc > 2 && qstrcmp(argv[1], "--writer") == 0) return writer(QString::fromUtf8(argv[2]));
    TestBackup tc;
    // Otherwise TestDb::runAll runs the test object.
    return TestDb::runAll(&tc, argc, argv);
}

#include "tst_backup.moc"
