/*
 * Drives the company profile dialog TCompany through its widgets against a test database, together
 * with the CompanyProfile helpers that load, save and sign with the companyinfo row, the filter
 * that decides which web addresses are opened, the About box and the window registry. The init and
 * cleanup slots start and finish the SessionFixture around each test. The fixture's prompt records
 * messages instead of showing them, so tests can check what the dialog reported. Most tests edit
 * fields, check that OK is enabled only after a change, click it and read the table back with SQL
 * to confirm it still holds exactly one row.
 */
#include "ScriptedPrompt.h"
#include "SessionFixture.h"
#include "TestDb.h"
#include "app/AppWindows.h"
#include "app/TAboutForm.h"
#include "app/TCompany.h"
#include "session/CompanyProfile.h"
#include "session/TDBM.h"
#include "session/UserAdmin.h"
#include "widgets/WindowRegistry.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// The company profile row, the About box and the window registration.
class TestCompany : public QObject
{
    Q_OBJECT

    SessionFixture m_fx;

    // Every test reaches the database through the fixture's session manager, so this is the
    // connection opened by init.
    Database& db() { return m_fx.dm->db(); }

private slots:
    // start runs before each test and finish after it, so table changes made by one test do not
    // reach the next.
    void init() { m_fx.start(); }
    void cleanup() { m_fx.finish(); }

    void typingIntoEmptyTableCreatesTheRow()
    {
        // With the table emptied the dialog loads nothing, so saving must insert; the count of 1
        // afterwards shows it inserted exactly once.
        db().exec("DELETE FROM companyinfo");
        TCompany w(db());
        // A freshly opened dialog counts as unchanged, so OK starts disabled even on an empty
        // table.
        QVERIFY(!w.btnOK->isEnabled());
        QTest::keyClicks(w.edtName, "Karvel ");
        w.edtName->insert("物流"); // typing only knows ASCII keys
        QVERIFY(w.btnOK->isEnabled());
        w.btnOK->click();
        // Exactly one message was recorded, the save confirmation, so no error or question was
        // raised along the way.
        QCOMPARE(m_fx.prompt->messages(), QStringList{"保存成功！"});
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(db().value("SELECT COUNT(*) FROM companyinfo").toInt(), 1);
        QCOMPARE(CompanyProfile::load(db()).CompanyName, QString("Karvel 物流"));
    }

    // A name set the way assistive tools do (through the accessibility interface) can be saved.
    void accessibleTextIsSaved()
    {
        TCompany w(db());
        w.show();
        QVERIFY(!w.btnOK->isEnabled());
        // The interface is queried after show(), and the test requires an editable-text interface
        // so that setText reaches the line edit the way an assistive tool would, without key
        // events.
        QAccessibleInterface* name = QAccessible::queryAccessibleInterface(w.edtName);
        QVERIFY(name && name->editableTextInterface());
        name->setText(QAccessible::Value, QStringLiteral("测试物流"));
        QVERIFY(w.btnOK->isEnabled());
        w.btnOK->click();
        QCOMPARE(CompanyProfile::load(db()).CompanyName, QStringLiteral("测试物流"));
    }

    void savedProfileLoadsBack()
    {
        {
            TCompany w(db());
            QTest::keyClicks(w.edtName, "O'Neil ");
            w.edtName->insert("货运");
            // The surrounding spaces are expected to be trimmed: the reload below compares the
            // short name without them.
            w.edtShortName->insert(" 奥尼尔 ");
            w.edtAddress->setText("广州市");
            QTest::keyClicks(w.edtTel, "020-1");
            QTest::keyClicks(w.edtFax, "020-2");
            w.memReadme->setPlainText("第一行\n第二行");
            w.btnOK->click();
        }
        QCOMPARE(db().value("SELECT COUNT(*) FROM companyinfo").toInt(), 1);
        TCompany w(db());
        QCOMPARE(w.edtName->text(), QString("O'Neil 货运"));
        QCOMPARE(w.edtShortName->text(), QString("奥尼尔"));
        QCOMPARE(CompanyProfile::signature(db()), QString("奥尼尔"));
        QCOMPARE(w.edtAddress->text(), QString("广州市"));
        QCOMPARE(w.edtTel->text(), QString("020-1"));
        QCOMPARE(w.edtFax->text(), QString("020-2"));
        QCOMPARE(w.memReadme->toPlainText(), QString("第一行\n第二行"));
        // A dialog reopened on saved values must again start with OK disabled.
        QVERIFY(!w.btnOK->isEnabled());
    }

    // Messages are signed with the short name; a firm that set none signs with its full name.
    void signatureFallsBackToName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<QString>("signature");
        QTest::newRow("short name") << "杭州华丰物流有限公司" << "华丰物流" << "华丰物流";
        // A short name of spaces only counts as unset, and the full name is returned trimmed of
        // its surrounding spaces.
        QTest::newRow("no short name") << " 杭州华丰物流有限公司 " << "  " << "杭州华丰物流有限公司";
        // With both names empty the signature is empty rather than some default text.
        QTest::newRow("nothing set") << "" << "" << "";
    }
    void signatureFallsBackToName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shortName);
        QFETCH(QString, signature);
        // The UPDATE has no WHERE clause and so sets the fixture's existing row.
        db().exec("UPDATE companyinfo SET CompanyName=?, ShortName=?", {name, shortName});
        QCOMPARE(CompanyProfile::signature(db()), signature);
    }

    void cancelLeavesRowUnchanged()
    {
        db().exec("UPDATE companyinfo SET CompanyName='甲', CTel='1'");
        TCompany w(db());
        QCOMPARE(w.edtName->text(), QString("甲"));
        QVERIFY(!w.btnOK->isEnabled());
        QTest::keyClicks(w.edtTel, "23");
        w.btnCancel->click();
        // Cancel raises no prompt at all, not even about the typed digits being lost.
        QVERIFY(m_fx.prompt->shown.isEmpty());
        // The telephone field still reads "1" rather than "123", so cancelling wrote nothing.
        const QSqlRecord r = db().row("SELECT CompanyName, CTel FROM companyinfo");
        QCOMPARE(r.value(0).toString(), QString("甲"));
        QCOMPARE(r.value(1).toString(), QString("1"));
    }

    // A profile that could not be loaded is never saved: "确定" would add a second row.
    void failedLoadAddsNoSecondRow()
    {
        db().exec("UPDATE companyinfo SET CompanyName='甲'");
        // Renaming the table away makes the dialog's load fail; the single recorded message is
        // that load error.
        db().execRaw("ALTER TABLE companyinfo RENAME TO companyinfo_away");
        TCompany w(db());
        QCOMPARE(m_fx.prompt->messages().size(), 1);
        // The table is back before OK is clicked, so a save would now succeed; the unchanged count
        // and name show the dialog itself refuses to save after a failed load.
        db().execRaw("ALTER TABLE companyinfo_away RENAME TO companyinfo");
        QTest::keyClicks(w.edtTel, "020");
        w.btnOK->click();
        // save() is also called directly, so the refusal does not rest on the button alone.
        w.save();
        QCOMPARE(db().value("SELECT COUNT(*) FROM companyinfo").toInt(), 1);
        QCOMPARE(db().value("SELECT CompanyName FROM companyinfo").toString(), QString("甲"));
        QVERIFY(w.result() != QDialog::Accepted);

        // The row another workstation made meanwhile is updated, not doubled.
        CompanyProfile fresh;
        fresh.CompanyName = "乙";
        fresh.save(db());
        QCOMPARE(db().value("SELECT COUNT(*) FROM companyinfo").toInt(), 1);
        QCOMPARE(db().value("SELECT CompanyName FROM companyinfo").toString(), QString("乙"));
    }

    // The user who posts to the company books is chosen among the users; "财务" until then.
    void bookkeeperIsChosenHere()
    {
        QCOMPARE(CompanyProfile::bookkeeper(db()), QString("财务"));
        UserAdmin::create(db(), "李会计", "pw", "广州");
        {
            TCompany w(db());
            QCOMPARE(w.cbBookkeeper->currentText(), QString("财务")); // kept though no user has the name
            // The list is filled from the user accounts, which include admin from the seeded data.
            QVERIFY(w.cbBookkeeper->findText("admin") >= 0);
            QVERIFY(!w.btnOK->isEnabled());
            w.cbBookkeeper->setCurrentIndex(w.cbBookkeeper->findText("李会计"));
            QVERIFY(w.btnOK->isEnabled());
            w.btnOK->click();
            QCOMPARE(w.result(), int(QDialog::Accepted));
        }
        QCOMPARE(CompanyProfile::bookkeeper(db()), QString("李会计"));
        TCompany w(db());
        QCOMPARE(w.cbBookkeeper->currentText(), QString("李会计"));
        // Once a real user has been chosen, the default name is no longer offered.
        QCOMPARE(w.cbBookkeeper->findText("财务"), -1);

        // A database not yet upgraded still shows its profile, with the default bookkeeper.
        db().exec("UPDATE companyinfo SET CompanyName='甲'");
        // Dropping the Bookkeeper column gives an older schema; load must still read the other
        // columns while bookkeeper falls back to the default.
        db().execRaw("ALTER TABLE companyinfo DROP COLUMN Bookkeeper");
        QCOMPARE(CompanyProfile::load(db()).CompanyName, QString("甲"));
        QCOMPARE(CompanyProfile::bookkeeper(db()), QString("财务"));
    }

    void webAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened"); // empty: not opened
        QTest::newRow("https") << "https://www.karvel.example/"
                               << "https://www.karvel.example/";
        // Surrounding spaces are trimmed and the scheme is lower-cased.
        QTest::newRow("http upper case") << " HTTP://karvel.example/a "
                                         << "http://karvel.example/a";
        QTest::newRow("bare host") << "www.karvel.example"
                                   << "http://www.karvel.example";
        // This row and the following ones give an empty expected string: only http and https
        // addresses are opened, and empty text opens nothing.
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("local path") << "/usr/bin/xterm"
                                    << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("mail") << "mailto:a@karvel.example"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void webAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        // The string form of the returned URL is compared, so a refused address must come back as
        // an empty URL.
        QCOMPARE(CompanyProfile::webAddress(text).toString(), opened);
    }

    void aboutBoxAndRegistration()
    {
        TAboutForm about;
        QCOMPARE(about.lblVersion->text(), QString("Version 2.1.0"));
        // The web label's accessible name goes through the same filter, so the link shown in the
        // About box must be one that would be opened.
        QVERIFY(CompanyProfile::webAddress(about.lblWeb->accessibleName()).isValid());

        // Clearing the registry first makes the checks depend only on what registerAppWindows
        // adds.
        WindowRegistry::clear();
        registerAppWindows();
        // Each of these five window classes must be registered as a modal window.
        for (const char* cls : {"TUserInfo", "TRight", "TAltPassword", "TCompany", "TAboutForm"}) {
            QVERIFY2(WindowRegistry::has(cls), cls);
            QCOMPARE(WindowRegistry::kind(cls), WindowRegistry::Kind::Modal);
        }
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestCompany)
#include "tst_company.moc"
