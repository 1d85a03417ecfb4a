/*
 * Runs in two roles: as the test runner and, when started with "--child", as a second process that
 * opens the embedded database by path. The main test counts the locks this process holds on the
 * database, as /proc/locks lists them, before and after a real file dialog browses the database
 * folder, then has a child process open and close the database and checks that the client's next
 * save still reaches the file. The other tests cover the FileDialogs helpers (filter conversion,
 * file types taken from names, start folders) and AppPaths moving an old database into the data
 * folder and reporting a missing database file.
 */
#include "TestDb.h"
#include "data/PasswordHash.h"
#include "data/ReferenceData.h"
#include "data/Schema.h"
#include "session/AppPaths.h"
#include "session/ConnectionSetup.h"
#include "session/TDBM.h"
#include "waybills/logic/WaybillStore.h"
#include "widgets/FileDialogs.h"
#include "widgets/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The locks this process holds on a file, as the kernel lists them.
int locksHeld(const QString& path)
{
    struct stat st;
    // Returns -1 if the file cannot be stat'ed or /proc/locks cannot be read, so a check that
    // requires a positive count fails.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    QFile f("/proc/locks");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // In a /proc/locks line the holder's pid is followed by a "major:minor:inode" field, so a pid
    // token followed by a token ending in ":" plus the inode counts as one lock; with pid 4321 and
    // inode 131077, "4321 08:02:131077" matches.
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino));
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // simplified() collapses runs of spaces, so the split gives exactly one token per field.
        const QList<QByteArray> parts = line.simplified().split(' ');
        for (int i = 0; i + 1 < parts.size(); ++i)
            if (parts[i] == pid && parts[i + 1].endsWith(inode)) ++n;
    }
    return n;
}

// Another process of this test opening the database: "touch" opens and closes it, "count" prints
// the number of waybills.
QString runChild(const QString& what, const QString& path)
{
    QProcess p;
    // Starts this same test binary in its child role.
    p.start(QCoreApplication::applicationFilePath(), {"--child", what, path});
    // A timeout or nonzero exit yields a string starting "failed:" with the child's stderr, which
    // can never equal the empty or numeric output the tests expect.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return "failed: " + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int childMain(const QString& what, const QString& path)
{
    ConnectionString cs;
    cs.provider = ConnectionString::SQLiteProvider;
    cs.dataSource = path;
    auto db = Database::open(cs, "child");
    // The count runs for "touch" as well, so both roles open and query the database; the
    // connection closes when the function returns.
    const int n = db->value("SELECT COUNT(*) FROM SaleOrder").toInt();
    if (what == "count") QTextStream(stdout) << n << "\n";
    return 0;
}

WaybillForm oneWaybill()
{
    // A minimal waybill with one goods row and cash payment; each save adds one more, so two saves
    // make a count of 2.
    WaybillForm f;
    f.origin = "总部";
    f.destination = "广州";
    f.acceptedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
    f.createdAt = f.acceptedAt;
    f.issuer = "admin";
    f.shipper = "华丰";
    f.consignee = "南方贸易";
    f.total = "100";
    f.paymentType = "现付";
    f.pay = {"100", "", "", "", ""};
    f.rows[0].name = "机器";
    f.rows[0].pieces = "1";
    f.rows[0].freight = "100";
    return f;
}

} // namespace

// The embedded database must keep its locks while the client shows file dialogs: closing any
// descriptor of the file in this process would drop them, and another process closing the
// database would then delete the WAL under the running client.
class TestEmbeddedLocks : public QObject
{
    Q_OBJECT
private slots:
    void fileDialogsKeepTheDatabaseLocks_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        // Every file dialog the client opens (titles and filters as the windows pass them).
        QTest::newRow("导出PDF") << true << "导出PDF" << "PDF 文件 (*.pdf)";
        QTest::newRow("导出凭证") << true << "导出凭证" << "EXCEL 文件 (*.xls)";
        QTest::newRow("导出手机号码") << true << "导出手机号码" << "txt|*.txt";
        QTest::newRow("any open") << false << "打开" << "";
    }

    void fileDialogsKeepTheDatabaseLocks()
    {
        QFETCH(bool, save);
        QFETCH(QString, title);
        QFETCH(QString, filter);
        TestDb::HomeDir home;
        // Setting the application folder to the test home lets the dialog check below confirm that
        // it does not start there.
        FileDialogs::setApplicationFolder(AppPaths::home());
        const QString path = AppPaths::embeddedDatabase();
        QVERIFY(QDir().mkpath(AppPaths::databaseDir()));
        ConnectionString cs;
        cs.provider = ConnectionString::SQLiteProvider;
        cs.dataSource = path;
        {
            // The scope closes the connection before removeDatabase drops its name, so nothing
            // named "init" is still in use at that point.
            auto db = Database::open(cs, "init");
            Schema::create(*db);
            ReferenceData::seed(*db, PasswordHash::hash("pw"));
        }
        QSqlDatabase::removeDatabase("init");

        TDBM dm;
        dm.connect(cs);
        WaybillStore store(dm.db());
        store.save(oneWaybill(), WaybillStore::Mode::New, 0, "admin");
        // Locks are counted after a save, when the client's connection has the file open.
        const int held = locksHeld(path);
        QVERIFY2(held > 0, "the client holds no lock on its database");

        // The real dialog, pointed at the database's folder, as a clerk browsing there would.
        Prompt::install(nullptr);
        bool seen = false;
        QTimer poll;
        // The dialog blocks inside saveFile or openFile, so a 20 ms timer reaches it from within
        // its own event loop; seen makes the body run only once.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || seen) return;
            seen = true;
            // The dialog must not start inside the application home.
            QVERIFY(!dialog->directory().absolutePath().startsWith(AppPaths::home()));
            dialog->setViewMode(QFileDialog::Detail);
            dialog->setDirectory(AppPaths::databaseDir());
            auto* model = dialog->findChild<QFileSystemModel*>();
            if (model) {
                // Waits at most 50 × 20 ms = 1 s for the model to list at least two entries in the
                // database folder before querying them.
                for (int i = 0; i < 50 && model->rowCount(model->index(AppPaths::databaseDir())) < 2; ++i)
                    QTest::qWait(20);
                // Ask for what the dialog shows: name, size, type, date, and the icons.
                const QModelIndex dir = model->index(AppPaths::databaseDir());
                for (int r = 0; r < model->rowCount(dir); ++r)
                    for (int c = 0; c < model->columnCount(dir); ++c) {
                        model->data(model->index(r, c, dir), Qt::DisplayRole);
                        model->data(model->index(r, c, dir), Qt::DecorationRole);
                    }
            }
            // A further 300 ms gives background lookups time to run before the dialog closes.
            QTest::qWait(300);
            dialog->reject();
        });
        poll.start(20);
        const QString chosen = save ? Prompt::instance().saveFile(nullptr, title, "x", filter)
                                    : Prompt::instance().openFile(nullptr, title, filter);
        poll.stop();
        QVERIFY(seen);
        QVERIFY(chosen.isEmpty());
        // The count must equal the one taken before the dialog; a lower count means a descriptor
        // of the file was closed in this process.
        QCOMPARE(locksHeld(path), held);

        // Another client opens and closes the database; this client's next save must reach the file.
        QCOMPARE(runChild("touch", path), QString());
        store.save(oneWaybill(), WaybillStore::Mode::New, 0, "admin");
        // A count of 2 shows the second save reached the file after the other process had opened
        // and closed it, and the -wal file is still there.
        QCOMPARE(runChild("count", path), QString("2"));
        QVERIFY(QFile::exists(path + "-wal"));
    }

    void filtersInTheOldFormAreConverted_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("qt");
        // A "name|patterns" pair becomes "name (patterns)", pairs are joined with ";;", semicolons
        // between patterns become spaces, and a filter already in Qt form passes unchanged.
        QTest::newRow("one pair") << "EXCEL|*.xls" << "EXCEL (*.xls)";
        QTest::newRow("two pairs") << "txt|*.txt|所有文件|*.*" << "txt (*.txt);;所有文件 (*.*)";
        QTest::newRow("several patterns") << "图片|*.png;*.jpg" << "图片 (*.png *.jpg)";
        QTest::newRow("already Qt") << "PDF 文件 (*.pdf)" << "PDF 文件 (*.pdf)";
    }

    void filtersInTheOldFormAreConverted()
    {
        QFETCH(QString, filter);
        QFETCH(QString, qt);
        QCOMPARE(FileDialogs::qtFilter(filter), qt);
    }

    void typesComeFromTheNameAlone()
    {
        // A file that is not what its name says: reading it would tell; the dialog must not read it.
        QTemporaryDir dir;
        const QString fake = dir.filePath("报表.pdf");
        QFile f(fake);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content starts like an SQLite database, so a type read from the content would differ
        // from one taken from the ".pdf" name.
        f.write("SQLite format 3\0", 16);
        f.close();
        FileDialogs::NameOnlyIconProvider provider;
        QVERIFY(provider.type(QFileInfo(fake)).contains("PDF", Qt::CaseInsensitive));
        // A suffix with no known type is shown upper-cased followed by " 文件": "db-wal" becomes
        // "DB-WAL 文件".
        QCOMPARE(provider.type(QFileInfo(dir.filePath("KAVO.db-wal"))), QString("DB-WAL 文件"));
    }

    void dialogsStartOutsideTheApplicationFolder()
    {
        TestDb::HomeDir home;
        FileDialogs::setApplicationFolder(AppPaths::home());
        // A folder remembered inside the application folder is not used again.
        FileDialogs::rememberFolder("PDF (*.pdf)", AppPaths::filePath("data/x.pdf"));
        QVERIFY(!FileDialogs::startFolder("PDF (*.pdf)").startsWith(AppPaths::home()));
        QTemporaryDir elsewhere;
        FileDialogs::rememberFolder("PDF (*.pdf)", QDir(elsewhere.path()).filePath("a.pdf"));
        QCOMPARE(FileDialogs::startFolder("PDF (*.pdf)"), elsewhere.path());
        // A filter with nothing remembered also starts outside the home.
        QVERIFY(!FileDialogs::startFolder("txt|*.txt").startsWith(AppPaths::home()));
        // A proposed file opens its own folder; one in the application folder, or a bare name,
        // falls back to the usual start.
        QTemporaryDir proposed;
        QCOMPARE(FileDialogs::startFolder("PDF (*.pdf)", QDir(proposed.path()).filePath("b.pdf")), proposed.path());
        // A proposed file inside the application folder, a bare name, and a folder that does not
        // exist all fall back to the folder remembered for the filter.
        QCOMPARE(FileDialogs::startFolder("PDF (*.pdf)", AppPaths::filePath("data/b.pdf")), elsewhere.path());
        QCOMPARE(FileDialogs::startFolder("PDF (*.pdf)", "b.pdf"), elsewhere.path());
        QCOMPARE(FileDialogs::startFolder("PDF (*.pdf)", QDir(proposed.path()).filePath("gone/b.pdf")), elsewhere.path());
        QFileDialog dialog;
        // prepare applies the same choice of folder to a real dialog.
        FileDialogs::prepare(dialog, "PDF (*.pdf)", QDir(proposed.path()).filePath("b.pdf"));
        QCOMPARE(QDir(dialog.directory()).absolutePath(), QDir(proposed.path()).absolutePath());
    }

    void oldDatabaseMovesIntoTheDataFolder_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // Only a SQLite string naming the bare file is rewritten to "data/KAVO.db"; with no string
        // or with a server the result is empty, yet the checks below require the file to be moved
        // in every row.
        QTest::newRow("stored by name") << "Provider=SQLite;Password=;User ID=;Initial Catalog=KAVO;Data Source=KAVO.db"
                                        << "Provider=SQLite;Password=;User ID=;Initial Catalog=KAVO;Data Source=data/KAVO.db";
        QTest::newRow("no connection yet") << "" << "";
        QTest::newRow("a server") << "Provider=PostgreSQL;Password=x;User ID=k;Initial Catalog=KAVO;Data Source=h,5432"
                                  << "";
    }

    void oldDatabaseMovesIntoTheDataFolder()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        TestDb::HomeDir home;
        const QString old = AppPaths::filePath("KAVO.db");
        {
            ConnectionString cs;
            cs.provider = ConnectionString::SQLiteProvider;
            cs.dataSource = old;
            // Creates a real database at the old location, holding one table with one row.
            auto db = Database::open(cs, "old");
            db->execRaw("CREATE TABLE t (x INTEGER)");
            db->exec("INSERT INTO t VALUES (7)");
        }
        QSqlDatabase::removeDatabase("old");
        QFile wal(old + "-wal");
        QVERIFY(wal.open(QIODevice::WriteOnly)); // a -wal left by a client that did not close
        wal.close();

        QString problem;
        // problem stays empty when the move succeeds.
        const QString moved = AppPaths::moveEmbeddedDatabase(stored, &problem);
        QCOMPARE(problem, QString());
        QCOMPARE(moved, expected);
        QVERIFY(!QFile::exists(old));
        QVERIFY(!QFile::exists(old + "-wal"));
        QVERIFY(QFile::exists(AppPaths::embeddedDatabase()));
        QVERIFY(QFile::exists(AppPaths::embeddedDatabase() + "-wal"));
        // The old relative name still finds the moved file, and a second start moves nothing.
        const ConnectionString byName = ConnectionString::parse("Provider=SQLite;Data Source=KAVO.db");
        QCOMPARE(AppPaths::resolve(byName).dataSource, AppPaths::embeddedDatabase());
        QCOMPARE(AppPaths::missingDatabaseFile(byName), QString());
        // A second call returns an empty string, since nothing is left at the old place to move.
        QCOMPARE(AppPaths::moveEmbeddedDatabase(moved.isEmpty() ? stored : moved), QString());
    }

    void aMoveCutShortIsFinished()
    {
        TestDb::HomeDir home;
        QVERIFY(QDir().mkpath(AppPaths::databaseDir()));
        // Stands for a move cut short: the database is already in the data folder while its -wal
        // is still at the old place.
        for (const QString& p : {AppPaths::embeddedDatabase(), AppPaths::filePath("KAVO.db-wal")}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // With no stored string the call still moves the leftover -wal next to the database.
        AppPaths::moveEmbeddedDatabase({});
        QVERIFY(QFile::exists(AppPaths::embeddedDatabase() + "-wal"));
        QVERIFY(!QFile::exists(AppPaths::filePath("KAVO.db-wal")));
    }

    void aMissingFileIsAFailedConnection()
    {
        TestDb::HomeDir home;
        const ConnectionString cs = ConnectionString::parse("Provider=SQLite;Data Source=data/KAVO.db");
        // A SQLite string whose file is absent gives the absolute path; a server provider gives an
        // empty string.
        QCOMPARE(AppPaths::missingDatabaseFile(cs), AppPaths::embeddedDatabase());
        QCOMPARE(AppPaths::missingDatabaseFile(ConnectionString::parse("Provider=PostgreSQL;Data Source=h")), QString());
        // The command-line tool neither creates it nor calls it complete.
        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        // The tool is found relative to the test binary's folder; it must exit with 1, name the
        // file on stderr, and create nothing.
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath("../../bin/karvel-db"),
                {"check", "--connection", "Provider=SQLite;Data Source=data/KAVO.db"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(AppPaths::embeddedDatabase()));
        QVERIFY(!QFile::exists(AppPaths::embeddedDatabase()));

        // The client says so, naming the file, instead of creating an empty database.
        QVERIFY(ConnectionSetup::writeConnectionFile(AppPaths::filePath(AppPaths::connectionFileName("karvel")),
                                                     cs.toString(), QString()));
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the GUI client run without a display; what it shows is read
        // from its standard output.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        client.setProcessEnvironment(env);
        client.start(QDir(QCoreApplication::applicationDirPath()).filePath("../../bin/karvel"), {"--check-start"});
        QVERIFY(client.waitForFinished(60000));
        const QString shown = QString::fromUtf8(client.readAllStandardOutput());
        QVERIFY2(shown.contains(QStringLiteral("数据库连接失败！")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("找不到数据库文件：") + QDir::toNativeSeparators(AppPaths::embeddedDatabase())),
                 qPrintable(shown));
        QVERIFY(!QFile::exists(AppPaths::embeddedDatabase()));
    }
};

int main(int argc, char** argv)
{
    // Exactly "--child what path" makes the binary the child, under QCoreApplication; any other
    // arguments run the test class under QApplication.
    if (argc == 4 && QByteArray(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        return childMain(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QApplication app(argc, argv);
    TestEmbeddedLocks tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_embeddedlocks.moc"
