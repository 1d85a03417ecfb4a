/*
 * Drives the connection dialog TConnForm against a PostgreSQL server that accepts only TLS, which
 * two environment variables name together with its certificate folder. ScriptedPrompt records each
 * message the dialog shows and supplies the file chosen when the dialog asks for one. initTestCase
 * reads the server once, and init installs a new prompt before each test. Each test fills the form
 * through fill, presses the test-connection button and checks the last message. The success case
 * then saves the dialog and opens the stored string to confirm the session is encrypted; the
 * data-driven case checks each refusal's wording and that the save button stays disabled.
 */
#include "ScriptedPrompt.h"
#include "TestDb.h"
#include "app/TConnForm.h"
#include "session/AppPaths.h"
#include "session/ConnectionSetup.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

// Encrypted connections to a PostgreSQL server that takes only TLS (scripts/test-pg-tls.sh), set up
// in the connection dialog as a branch office would.
class TestTls : public QObject
{
    Q_OBJECT

    ScriptedPrompt* m_prompt = nullptr;
    ConnectionString m_server;
    QString m_certs;

    // Turns on advanced mode first, then sets provider, server, credentials and SSL mode. The mode
    // is found by its item data, not its visible text.
    void fill(TConnForm& form, const QString& dataSource, const QString& mode)
    {
        form.setAdvanced(true);
        form.cmbProvider->setCurrentText("PostgreSQL");
        form.cmbServer->setCurrentText(dataSource);
        form.edtUser->setText(m_server.user);
        form.edtPassword->setText(m_server.password);
        form.cmbSslMode->setCurrentIndex(form.cmbSslMode->findData(mode));
        // Fails when findData found nothing (index -1) or matched the first entry. QVERIFY here
        // only returns from fill, so the calling test goes on and its later checks also fail.
        QVERIFY(form.cmbSslMode->currentIndex() > 0);
    }

private slots:
    void initTestCase()
    {
        // The test case needs both a server and a certificate folder. When either is empty it is
        // skipped, unless KARVEL_REQUIRE_PG is non-empty, which turns the missing server into a
        // failure.
        m_server = ConnectionString::parse(qEnvironmentVariable("KARVEL_TEST_PG_TLS"));
        m_certs = qEnvironmentVariable("KARVEL_TEST_PG_TLS_DIR");
        if (m_server.dataSource.isEmpty() || m_certs.isEmpty()) {
            if (!qEnvironmentVariableIsEmpty("KARVEL_REQUIRE_PG"))
                QFAIL("KARVEL_REQUIRE_PG is set but KARVEL_TEST_PG_TLS / KARVEL_TEST_PG_TLS_DIR are not "
                      "(scripts/test-pg-tls.sh start)");
            QSKIP("no TLS test server");
        }
    }
    // A new prompt per test, so lastMessage and unexpected reflect only the current test.
    void init() { m_prompt = ScriptedPrompt::install(); }

    // The root certificate copied into the application folder as root.crt: verify-full connects
    // encrypted and the stored string stays short enough for the connection file.
    void verifyFullWithTheRightCertificate()
    {
        TestDb::HomeDir home;
        // root.crt is copied into the application folder before the form exists. The prompt is
        // then given it as the file to return, so btnRootCert stores only the bare name root.crt
        // and not a full path.
        QVERIFY(QFile::copy(QDir(m_certs).filePath("ca.crt"), AppPaths::filePath("root.crt")));
        TConnForm form;
        form.FUDLFileName = AppPaths::filePath("karvelpw");
        fill(form, m_server.dataSource, "verify-full");
        m_prompt->files << AppPaths::filePath("root.crt");
        form.btnRootCert->click();
        QCOMPARE(form.edtRootCert->text(), QString("root.crt"));
        // Button1 tests the connection. On failure the shown text is printed, so a wrong message
        // is visible in the log.
        form.Button1->click();
        QVERIFY2(m_prompt->lastMessage() == QString("连接成功!"), qPrintable(m_prompt->lastMessage()));
        form.cmbDataBase->setCurrentText("postgres");
        // BitBtn1 accepts the dialog only after a database is chosen.
        form.BitBtn1->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(form.connectionString().contains(";sslmode=verify-full"));
        QVERIFY(form.connectionString().size() <= ConnectionSetup::kMaxStoredLength);

        // The stored string is parsed and passed through AppPaths::resolve before opening.
        // pg_stat_ssl, filtered to this backend's own pid, reports whether this very session is
        // encrypted.
        auto db = Database::open(AppPaths::resolve(ConnectionString::parse(form.connectionString())));
        QCOMPARE(db->value("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").toBool(), true);
        QVERIFY(!m_prompt->unexpected);
    }

    void refusedWithAClearMessage_data()
    {
        // server picks which server the form points at: "tls" uses m_server, "plain" uses
        // KARVEL_TEST_PG. certificate is a file inside the certificate folder, or empty to leave
        // the box untouched. says is a fragment the failure message must contain.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("says");
        QTest::newRow("another authority's certificate")
            << "tls" << "verify-full" << "wrong-ca.crt" << "服务器的证书不是由根证书";
        QTest::newRow("certificate file missing") << "tls" << "verify-full" << "missing.crt" << "找不到或无法读取根证书文件";
        // Neither root.crt in the application folder nor one named: what to do, before libpq's words.
        QTest::newRow("no root certificate anywhere")
            << "tls" << "verify-full" << "" << "但找不到或无法读取根证书文件 ~/.postgresql/root.crt。请把签发服务器证书的根证书复制为程序文件夹中的 root.crt";
        QTest::newRow("server without TLS") << "plain" << "require" << "" << "服务器没有开启 SSL/TLS 加密";
    }
    void refusedWithAClearMessage()
    {
        QFETCH(QString, server);
        QFETCH(QString, mode);
        QFETCH(QString, certificate);
        QFETCH(QString, says);
        const QString plain = qEnvironmentVariable("KARVEL_TEST_PG");
        // The plain row needs a second, unencrypted server and is skipped without one.
        if (server == u"plain" && plain.isEmpty()) QSKIP("no plain test server");
        const QString defaultRoot = QDir::homePath() + "/.postgresql/root.crt";
        // The row with no root certificate depends on the account running the test: an existing
        // ~/.postgresql/root.crt would be picked up, so the row is skipped. Otherwise the ~ in the
        // expected text is replaced by the absolute path the message shows.
        if (says.contains("~/.postgresql/root.crt")) {
            if (QFile::exists(defaultRoot)) QSKIP("this account has a default root certificate");
            says.replace("~/.postgresql/root.crt", defaultRoot);
        }
        TestDb::HomeDir home;
        TConnForm form;
        form.FUDLFileName = AppPaths::filePath("karvelpw");
        fill(form, server == u"tls" ? m_server.dataSource : ConnectionString::parse(plain).dataSource, mode);
        // A named certificate is typed as an absolute path, unlike the bare root.crt of the
        // success case.
        if (!certificate.isEmpty()) form.edtRootCert->setText(QDir(m_certs).filePath(certificate));
        form.Button1->click();
        const QString shown = m_prompt->lastMessage();
        // The message must begin with the failure prefix and contain the fragment. The save button
        // must stay disabled after a failed test.
        QVERIFY2(shown.startsWith("连接失败!") && shown.contains(says), qPrintable(shown));
        QVERIFY(!form.BitBtn1->isEnabled());
    }
};

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
