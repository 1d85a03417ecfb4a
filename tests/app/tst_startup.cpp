/*
 * Checks what the client relies on before it connects. This covers the Scrambler text codec (round
 * trip, varying seed, the cut at 255 characters and the whole-text form), the connection file's
 * name and contents, and the INI settings file. It also covers connection strings built from setup
 * fields, seeding the user's Report folder from templates beside the executable, and cancelling
 * creation of the embedded database. The seeding case runs the real client as a separate process.
 * Each test that touches files holds a TestDb::HomeDir for its duration.
 */
#include "TestDb.h"
#include "session/AppPaths.h"
#include "session/ConnectionSetup.h"
#include "session/Scrambler.h"
#include "session/TDBM.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <unistd.h>

// The scrambler, the connection file and the application folder.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void scramblerRoundTrip()
    {
        // Every code 1-254, in texts of up to 126 characters.
        for (int start = 1; start <= 254; start += 126) {
            // start takes the values 1, 127 and 253, giving the passes 1-126, 127-252 and 253-254.
            // No text is longer than 126 characters.
            QString s;
            for (int c = start; c < start + 126 && c <= 254; ++c) s += QChar(char16_t(c));
            const QString e = Scrambler::encrypt(s, "WeXo");
            QCOMPARE(Scrambler::decrypt(e, "WeXo"), s);
        }
        // Empty text encrypts to an empty string, with no seed digits, and decrypts back to empty.
        QCOMPARE(Scrambler::encrypt("", "WeXo"), QString());
        QCOMPARE(Scrambler::decrypt("", "WeXo"), QString());
    }

    void scramblerSeedVaries()
    {
        const QString s = "Provider=SQLite;Data Source=KAVO.db";
        QSet<QString> outputs;
        // Eight encryptions of the same text must not all be equal, yet each still decodes to the
        // original.
        for (int i = 0; i < 8; ++i) {
            const QString e = Scrambler::encrypt(s, "WeXo");
            QCOMPARE(Scrambler::decrypt(e, "WeXo"), s);
            outputs.insert(e);
        }
        QVERIFY(outputs.size() > 1);
    }

    void scramblerCutsAt255()
    {
        const QString s(127, u'x');
        const QString e = Scrambler::encrypt(s, "WeXo");
        // With 2 seed digits and 2 digits per character, 127 characters would need 256. The output
        // is cut at 255, leaving the last pair incomplete, so decoding returns only the first 126
        // characters.
        QCOMPARE(e.size(), 255);
        QCOMPARE(Scrambler::decrypt(e, "WeXo"), s.left(126));
    }

    // The connection file's form keeps long texts whole, and scrambles short ones as the classic form does.
    void scramblerWholeKeepsLongTexts()
    {
        QString s;
        for (int i = 0; i < 600; ++i) s += QChar(char16_t(1 + i % 254));
        const QString whole = Scrambler::encryptWhole(s, "WeXo");
        // 600 characters is well above kMaxKept. The whole form still follows 2 + 2n, here 1202
        // digits, and decodes with the same decrypt.
        QCOMPARE(whole.size(), 2 + 2 * s.size());
        QCOMPARE(Scrambler::decrypt(whole, "WeXo"), s);
        const QString shortText = s.left(Scrambler::kMaxKept);
        const QString classic = Scrambler::encrypt(shortText, "WeXo");
        const QString same = Scrambler::encryptWhole(shortText, "WeXo");
        // Up to kMaxKept characters, the whole form has the same length as the classic form and
        // decodes to the same text.
        QCOMPARE(same.size(), classic.size());
        QCOMPARE(Scrambler::decrypt(same, "WeXo"), Scrambler::decrypt(classic, "WeXo"));
        QCOMPARE(Scrambler::encryptWhole("", "WeXo"), QString());
    }

    void scramblerKnownValue()
    {
        // Seed 0x10, 'A'=65: (65+16)%255=81 xor 'W'(87) = 6; 'B'=66: (66+6)%255=72 xor 'e'(101) = 45.
        QCOMPARE(Scrambler::decrypt("10062D", "WeXo"), QString("AB"));
    }

    void connectionFileName_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("file");
        QTest::newRow("abcd.exe") << "abcd.exe" << "abcpw";
        QTest::newRow("ab.exe") << "ab.exe" << "ab.pw";
        // Any directory part is dropped: /opt/karvel/karvel gives the same name as karvel.
        QTest::newRow("no dot") << "karvel" << "karvelpw";
        QTest::newRow("with directory") << "/opt/karvel/karvel" << "karvelpw";
    }
    void connectionFileName()
    {
        QFETCH(QString, exe);
        QFETCH(QString, file);
        QCOMPARE(AppPaths::connectionFileName(exe), file);
    }

    void connectionFileRoundTrip()
    {
        TestDb::HomeDir home;
        const QString file = AppPaths::filePath("karvelpw");
        const QString cs = "Provider=SQLite;Password=;User ID=;Initial Catalog=KAVO;Data Source=KAVO.db";
        QVERIFY(ConnectionSetup::writeConnectionFile(file, cs, "127.0.0.1"));
        QCOMPARE(ConnectionSetup::readConnectionFile(file).value_or("<none>"), cs);
        QCOMPARE(AppPaths::sysInfo()->value("System/ServerIP").toString(), QString("127.0.0.1"));
        // Neither group nor others may read the connection file.
        QCOMPARE(int(QFile::permissions(file) & (QFile::ReadOther | QFile::ReadGroup)), 0);
        // A line written by another program with the same scrambler reads the same.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The line is written with CRLF, so reading must drop the line ending before decoding.
        f.write(Scrambler::encrypt(cs, "WeXo").toLatin1() + "\r\n");
        f.close();
        QCOMPARE(ConnectionSetup::readConnectionFile(file).value_or("<none>"), cs);
    }

    void connectionFileRefusals()
    {
        TestDb::HomeDir home;
        const QString file = AppPaths::filePath("karvelpw");
        // Too long to be stored: refused, and nothing is written.
        QVERIFY(!ConnectionSetup::writeConnectionFile(file, QString(ConnectionSetup::kMaxStoredLength + 1, u'a'), "x"));
        QVERIFY(!QFile::exists(file));
        // Longer than the classic scrambler keeps, but within the bound: stored whole.
        const QString longest(ConnectionSetup::kMaxStoredLength, u'a');
        QVERIFY(ConnectionSetup::writeConnectionFile(file, longest, "x"));
        QCOMPARE(ConnectionSetup::readConnectionFile(file).value_or("<none>"), longest);
        QVERIFY(QFile::remove(file));
        // Not hexadecimal pairs: like a connection that fails.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not hex at all\n");
        f.close();
        QVERIFY(!ConnectionSetup::readConnectionFile(file).has_value());
        // An empty first line gives an empty string, which fails to open.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\n");
        f.close();
        QCOMPARE(ConnectionSetup::readConnectionFile(file).value_or("<none>"), QString());
        QVERIFY_THROWS_EXCEPTION(DbError, Database::open(ConnectionString::parse("")));
    }

    void iniFileStaysPlain()
    {
        TestDb::HomeDir home;
        const QString path = AppPaths::sysInfoIni();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("; kept as written\r\n[System]\r\nDBPort=5432\r\nMsgID=abc\r\n");
        }
        {
            // Ending this scope releases the settings object before the file is read back.
            auto ini = AppPaths::sysInfo();
            QCOMPARE(ini->value("System/DBPort").toString(), QString("5432"));
            // Keys are found whatever their letter case.
            QCOMPARE(ini->value("system/dbport").toString(), QString("5432"));
            QCOMPARE(ini->value("Default/DefUser", "none").toString(), QString("none"));
            ini->setValue("Default/DefUserList", "admin,张三,");
            ini->setValue("System/ToDept", "上海");
            ini->setValue("System/DBPort", "9991");
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The comment line and key order are kept and CRLF becomes LF. The new ToDept key goes
        // after the existing keys in [System], and a new [Default] section is added.
        QVERIFY(text.startsWith("; kept as written\n[System]\nDBPort=9991\nMsgID=abc\nToDept=上海\n"));
        QVERIFY(text.contains("[Default]\nDefUserList=admin,张三,\n"));
        QCOMPARE(int(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup)), 0);
        QCOMPARE(AppPaths::sysInfo()->value("Default/DefUserList").toString(), QString("admin,张三,"));
    }

    void storedStrings()
    {
        TestDb::HomeDir home;
        ConnectionSetup::Fields f{"PostgreSQL", "tobx", "sa", "KAVO", "10.0.0.5", "9991"};
        // The short string leaves out Initial Catalog, while the stored one includes it. Both join
        // host and port as host,port in Data Source.
        QCOMPARE(ConnectionSetup::shortString(f), QString("Provider=PostgreSQL;Password=tobx;User ID=sa;Data Source=10.0.0.5,9991"));
        QCOMPARE(ConnectionSetup::storedString(f),
                 QString("Provider=PostgreSQL;Password=tobx;User ID=sa;Initial Catalog=KAVO;Data Source=10.0.0.5,9991"));
        const ConnectionString cs = ConnectionString::parse(ConnectionSetup::storedString(f));
        QCOMPARE(cs.host(), QString("10.0.0.5"));
        QCOMPARE(cs.port(5432), 9991);
        QCOMPARE(cs.catalog, QString("KAVO"));
        // The embedded database lives in the data folder and is stored relative to the application folder.
        ConnectionSetup::Fields s{"SQLite", "", "", "KAVO", "127.0.0.1", "9991"};
        const ConnectionString scs = ConnectionString::parse(ConnectionSetup::storedString(s));
        QCOMPARE(scs.dataSource, QString("data/KAVO.db"));
        QCOMPARE(AppPaths::resolve(scs).dataSource, AppPaths::embeddedDatabase());
    }

    // A build folder copied somewhere and run with its files elsewhere: the user's Report folder
    // gets the templates beside the executable (an edited one is kept), not just an empty folder.
    void templatesBesideTheExecutable_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("KARVEL_HOME elsewhere") << false;
        QTest::newRow("read-only folder") << true;
    }
    void templatesBesideTheExecutable()
    {
        QFETCH(bool, readOnly);
        // Root writes anywhere, so a read-only folder is the application folder all the same.
        if (readOnly && ::geteuid() == 0) QSKIP("needs a user who cannot write to a read-only folder");
        QTemporaryDir tmp;
        const QString app = tmp.filePath("app");
        QVERIFY(QDir().mkpath(app + "/Report"));
        // The client binary is found relative to this test's own folder.
        const QString exe = QDir(QCoreApplication::applicationDirPath()).filePath("../../bin/karvel");
        // A hard link: the client finds its folder from the file it runs, which a symbolic link is not.
        if (::link(QFile::encodeName(exe).constData(), QFile::encodeName(app + "/karvel").constData()) != 0)
            QVERIFY(QFile::copy(exe, app + "/karvel"));
        const QStringList templates = QDir(KARVEL_TEMPLATES).entryList({"*.fr3"}, QDir::Files, QDir::Name);
        QVERIFY(templates.contains("SaleOrder.fr3"));
        for (const QString& t : templates) QVERIFY(QFile::copy(QDir(KARVEL_TEMPLATES).filePath(t), app + "/Report/" + t));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // With XDG_DATA_HOME removed, the read-only case's data folder falls under the replaced
        // HOME, which is what home is set to.
        env.remove("XDG_DATA_HOME");
        QString home;
        if (readOnly) {
            env.remove("KARVEL_HOME");
            env.insert("HOME", tmp.filePath("user"));
            home = tmp.filePath("user/.local/share/Karvel");
            // Owner read and execute only, so the client cannot write into its own folder.
            QVERIFY(QFile::setPermissions(app, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            home = tmp.filePath("home");
            env.insert("KARVEL_HOME", home);
        }
        QVERIFY(QDir().mkpath(home + "/Report"));
        // An edited SaleOrder.fr3 is placed there beforehand and must come through the start
        // unchanged.
        QFile edited(home + "/Report/SaleOrder.fr3");
        QVERIFY(edited.open(QIODevice::WriteOnly));
        edited.write("<!-- edited -->");
        edited.close();

        QProcess client;
        client.setProcessEnvironment(env);
        // The client must finish within 60 s, and its standard output must begin with TConnForm.
        client.start(app + "/karvel", {"--check-start"});
        QVERIFY(client.waitForFinished(60000));
        // Write permission is given back so the temporary folder can be removed.
        QFile::setPermissions(app, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString shown = QString::fromUtf8(client.readAllStandardOutput());
        QVERIFY2(shown.startsWith("TConnForm"), qPrintable(shown + client.readAllStandardError()));
        // The user's Report folder ends up holding exactly the template names, compared in name
        // order.
        QCOMPARE(QDir(home + "/Report").entryList({"*.fr3"}, QDir::Files, QDir::Name), templates);
        QVERIFY(edited.open(QIODevice::ReadOnly));
        QCOMPARE(edited.readAll(), QByteArray("<!-- edited -->"));
    }

    void embeddedDatabaseIsCreated()
    {
        TestDb::HomeDir home;
        const QString path = AppPaths::embeddedDatabase();
        int calls = 0;
        // Cancelled while writing the phone prefixes: no half-made database is left behind.
        QVERIFY_THROWS_EXCEPTION(DbError, ConnectionSetup::createEmbedded(path, "pw", [&](const QString&, int done, int) {
            ++calls;
            return done < 50000;
        }));
        // More than one call shows the cancel came partway through, not at the first report.
        QVERIFY(calls > 1);
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
