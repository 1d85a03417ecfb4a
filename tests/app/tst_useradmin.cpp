/*
 * Exercises account administration through three windows and checks the UserInfo and UserRight
 * tables directly with SQL after each click. TUserInfo adds, edits and deletes accounts, TRight
 * ticks grants per user and module, and TAltPassword changes a password. SessionFixture gives each
 * test a fresh session, started in init and finished in cleanup. init also adds a catalogue right
 * with URight=0, so tests can tell offered rights from withdrawn ones. Messages and yes/no answers
 * go through the fixture's prompt. UserAdmin is called directly only to set up accounts and to
 * simulate an account deleted elsewhere.
 */
#include "ScriptedPrompt.h"
#include "SessionFixture.h"
#include "TestDb.h"
#include "app/TAltPassword.h"
#include "app/TRight.h"
#include "app/TUserInfo.h"
#include "data/DbError.h"
#include "data/PasswordHash.h"
#include "session/LoginService.h"
#include "session/RightsService.h"
#include "session/TDBM.h"
#include "session/UserAdmin.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

// Accounts, grants and password changes, through the windows that make them.
class TestUserAdmin : public QObject
{
    Q_OBJECT

    SessionFixture m_fx;

    // Reaches the fixture's database, so it is only usable between m_fx.start and m_fx.finish.
    Database& db() { return m_fx.dm->db(); }
    // Takes the first value of the query's result as an int. It is used here only for COUNT(*)
    // queries.
    int count(const QString& sql, const QVariantList& params = {}) { return db().value(sql, params).toInt(); }
    // Catalogue rights with URight exactly 1. Tests compare per-user row counts with it, so the
    // withdrawn right 900 must stay out.
    int offeredRights() { return count("SELECT COUNT(*) FROM SystemRight WHERE URight=1"); }

    // Adds an account through the list window as a clerk would.
    qint64 addThroughWindow(TUserInfo& w, const QString& name, const QString& pw, const QString& dept)
    {
        // btnAdd puts the window into adding mode before the fields are typed. After a failed
        // save, currentId is whatever record is current, not a new id.
        w.btnAdd->click();
        w.edtName->setText(name);
        w.edtPassword->setText(pw);
        w.cbDept->setCurrentText(dept);
        w.btnSave->click();
        return w.currentId();
    }
    int rowOf(TUserInfo& w, qint64 id)
    {
        // Ids are shown as text in column 0. Returns -1 when no row shows the id, which deleting
        // uses to prove a row left the grid.
        for (int r = 0; r < w.grid->rowCount(); ++r)
            if (w.grid->item(r, 0)->text().toLongLong() == id) return r;
        return -1;
    }

private slots:
    void init()
    {
        // The session must be started before the extra catalogue right can be written.
        m_fx.start();
        // A right kept in the catalogue but not offered: new accounts get no row for it.
        db().exec("INSERT INTO SystemRight (id, Smodule, Rname, URight) VALUES (900, '系统管理', '停用的权限', 0)");
    }
    void cleanup()
    {
        // The flag is read before finish and checked after it, so the fixture is always finished
        // even when the check fails and returns early.
        const bool unexpected = m_fx.unexpectedQuestion();
        m_fx.finish();
        QVERIFY(!unexpected);
    }

    void newAccountGetsOneUngrantedRowPerOfferedRight()
    {
        TUserInfo w(db());
        QVERIFY(w.cbDept->count() > 0); // branches from the catalogue
        // The apostrophe in the password checks that quotes reach the database intact.
        const qint64 id = addThroughWindow(w, "clerk", "pw'1", "深圳");
        QVERIFY(m_fx.prompt->shown.isEmpty());
        // Above 1 because the administrator holds id 1.
        QVERIFY(id > 1);
        QCOMPARE(w.mode(), TUserInfo::Mode::Browsing);
        // After a successful save only Add stays enabled; Save and Cancel are off.
        QVERIFY(w.btnAdd->isEnabled() && !w.btnSave->isEnabled() && !w.btnCancel->isEnabled());

        // One row per offered right, none granted, none for the withdrawn right 900. Every row
        // matches a catalogue entry by both module and name.
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight WHERE UserID=?", {id}), offeredRights());
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight WHERE UserID=? AND URight<>0", {id}), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight WHERE UserID=? AND Rname='停用的权限'", {id}), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight u JOIN SystemRight s ON s.Rname=u.Rname AND "
                       "s.Smodule=u.Smodule WHERE u.UserID=?",
                       {id}),
                 offeredRights());

        // Only a hash is stored, yet the original text still logs in, and the box is cleared after
        // saving.
        const QString stored = db().value("SELECT PW FROM UserInfo WHERE id=?", {id}).toString();
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(LoginService::check(db(), "clerk", "pw'1").found);
        QVERIFY(w.edtPassword->text().isEmpty());

        // Every offered right is switched off for the new user at login.
        const auto denied = RightsService::denied(RightsService::load(db(), id));
        QCOMPARE(denied.size(), offeredRights());
    }

    // Saves an edit to the administrator right after an add, to show the edit writes no grant
    // rows.
    void editingAnotherAccountAfterAddingCreatesNoRows()
    {
        TUserInfo w(db());
        addThroughWindow(w, "clerk", "x", "深圳");
        const int rightsRows = count("SELECT COUNT(*) FROM UserRight");
        const QString adminPw = db().value("SELECT PW FROM UserInfo WHERE id=1").toString();

        // Selecting a grid row loads that account into the fields.
        w.grid->setCurrentCell(rowOf(w, 1), 0);
        QCOMPARE(w.edtName->text(), QString("admin"));
        QVERIFY(w.edtPassword->text().isEmpty()); // the stored hash never reaches the box
        // With the password box left empty, the save keeps the stored hash; only the branch
        // changes.
        w.editCurrent();
        QCOMPARE(w.mode(), TUserInfo::Mode::Editing);
        w.cbDept->setCurrentText("上海");
        w.btnSave->click();
        QVERIFY(m_fx.prompt->shown.isEmpty());

        QCOMPARE(count("SELECT COUNT(*) FROM UserRight"), rightsRows);
        QCOMPARE(db().value("SELECT dept FROM UserInfo WHERE id=1").toString(), QString("上海"));
        QCOMPARE(db().value("SELECT PW FROM UserInfo WHERE id=1").toString(), adminPw);

        // A typed password on an edit replaces the stored one, hashed.
        w.editCurrent();
        w.edtPassword->setText("new'pw");
        w.btnSave->click();
        QVERIFY(LoginService::check(db(), "admin", "new'pw").found);
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight"), rightsRows);
        // Still only the administrator and clerk: the edits updated in place.
        QCOMPARE(count("SELECT COUNT(*) FROM UserInfo"), 2);
    }

    void failedCreationWritesNothing()
    {
        TUserInfo w(db());
        const int accounts = count("SELECT COUNT(*) FROM UserInfo");
        // The grant insert fails. The unchanged account count shows the account and its grants are
        // written together or not at all.
        db().execRaw("DROP TABLE UserRight"); // the grant rows cannot be written
        addThroughWindow(w, "clerk", "x", "深圳");
        QCOMPARE(m_fx.prompt->shown.size(), 1); // the database error
        QCOMPARE(count("SELECT COUNT(*) FROM UserInfo"), accounts);
        // The window stays in adding mode, so the typed values can be corrected and saved again.
        QCOMPARE(w.mode(), TUserInfo::Mode::Adding);
    }

    void saveChecks_data()
    {
        // The rows show the order of checks: name, then password, then branch. A branch of only
        // spaces counts as blank. When editing the administrator, an empty password box is
        // accepted because a password is stored, so the branch check is the one that fires.
        QTest::addColumn<bool>("editAdmin");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("dept");
        QTest::addColumn<QString>("message");
        QTest::newRow("all empty: name first") << false << ""
                                               << ""
                                               << ""
                                               << "用户名不能为空！";
        QTest::newRow("no password, no branch") << false << "clerk"
                                                << ""
                                                << ""
                                                << "密码不能为空！";
        QTest::newRow("blank branch") << false << "clerk"
                                      << "x"
                                      << "  "
                                      << "所属网点不能为空！";
        QTest::newRow("edit: empty name") << true << ""
                                          << ""
                                          << "深圳"
                                          << "用户名不能为空！";
        QTest::newRow("edit: empty box keeps password") << true << "admin"
                                                        << ""
                                                        << " "
                                                        << "所属网点不能为空！";
    }
    void saveChecks()
    {
        QFETCH(bool, editAdmin);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, dept);
        QFETCH(QString, message);
        TUserInfo w(db());
        const int accounts = count("SELECT COUNT(*) FROM UserInfo");
        if (editAdmin) {
            w.grid->setCurrentCell(rowOf(w, 1), 0);
            w.editCurrent();
        } else {
            w.addAccount();
        }
        w.edtName->setText(name);
        w.edtPassword->setText(password);
        w.cbDept->setCurrentText(dept);
        w.btnSave->click();
        // Exactly one message per row, and the window stays out of browsing mode.
        QCOMPARE(m_fx.prompt->messages(), QStringList{message});
        QVERIFY(w.mode() != TUserInfo::Mode::Browsing);
        // Nothing written: same account count, administrator's name unchanged, no grant rows for
        // any other user.
        QCOMPARE(count("SELECT COUNT(*) FROM UserInfo"), accounts);
        QCOMPARE(db().value("SELECT Name FROM UserInfo WHERE id=1").toString(), QString("admin"));
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight WHERE UserID<>1"), 0);

        // Cancel returns to browsing and disables the name box.
        w.btnCancel->click();
        QCOMPARE(w.mode(), TUserInfo::Mode::Browsing);
        QVERIFY(!w.edtName->isEnabled());
    }

    void editingAccountWithoutPasswordNeedsOne()
    {
        // An account stored with an empty PW. An empty box cannot keep a password that does not
        // exist, so the edit is refused.
        const qint64 id = db().insert("INSERT INTO UserInfo (Name, PW, dept) VALUES ('nopw', '', '深圳')", {});
        TUserInfo w(db());
        w.grid->setCurrentCell(rowOf(w, id), 0);
        w.editCurrent();
        w.btnSave->click();
        QCOMPARE(m_fx.prompt->messages(), QStringList{"密码不能为空！"});
    }

    void deleting()
    {
        // Renaming the administrator shows the delete protection goes by id 1, not by the name
        // admin.
        db().exec("UPDATE UserInfo SET Name='boss' WHERE id=1");
        TUserInfo w(db());
        const qint64 clerk = addThroughWindow(w, "clerk", "x", "深圳");

        w.grid->setCurrentCell(rowOf(w, 1), 0);
        w.btnDelete->click();
        QCOMPARE(m_fx.prompt->messages(), QStringList{"系统管理员不能删除！"});
        QCOMPARE(count("SELECT COUNT(*) FROM UserInfo WHERE id=1"), 1);

        m_fx.prompt->clear();
        w.grid->setCurrentCell(rowOf(w, clerk), 0);
        // The queued false answers the delete confirmation, so the record stays. The true queued
        // next lets it go.
        m_fx.prompt->answers << false;
        w.btnDelete->click();
        QCOMPARE(m_fx.prompt->shown.last().text, QString("确定删除记录吗？"));
        QCOMPARE(count("SELECT COUNT(*) FROM UserInfo WHERE id=?", {clerk}), 1);

        m_fx.prompt->answers << true;
        w.btnDelete->click();
        QCOMPARE(count("SELECT COUNT(*) FROM UserInfo WHERE id=?", {clerk}), 0);
        QCOMPARE(rowOf(w, clerk), -1);
        // The account's rights go with it, so a later account cannot inherit them.
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight WHERE UserID=?", {clerk}), 0);
        // The administrator's grants are not touched by the clerk's deletion.
        QVERIFY(count("SELECT COUNT(*) FROM UserRight WHERE UserID=1") > 0);
    }

    void openingModuleAddsMissingRights()
    {
        // The user is created before right 901 exists, so the user has no row for it.
        // offeredRights later counts 901 as well.
        const qint64 user = UserAdmin::create(db(), "clerk", "x", "深圳");
        const QString module = db().value("SELECT Smodule FROM SystemRight WHERE id=10").toString();
        db().exec("INSERT INTO SystemRight (id, Smodule, Rname, URight) VALUES (901, ?, '后加的权限', 1)", {module});

        TRight w(db());
        w.openModule(module); // no user chosen: nothing happens
        QCOMPARE(w.grid->rowCount(), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight WHERE Rname='后加的权限'"), 0);

        w.cbUser->setCurrentIndex(w.cbUser->findData(user));
        // Choosing the user loads every row the user holds, which is one fewer than the offered
        // rights (901 missing).
        QCOMPARE(w.grid->rowCount(), offeredRights() - 1);
        // Opening the module twice must add the missing row only once, ungranted. The grid then
        // narrows to that module's offered rights.
        w.openModule(module);
        w.openModule(module);
        const int moduleRights = count("SELECT COUNT(*) FROM SystemRight WHERE Smodule=? AND URight<>0", {module});
        QCOMPARE(w.grid->rowCount(), moduleRights);
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight WHERE UserID=? AND Rname='后加的权限' AND URight=0", {user}), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM UserRight WHERE UserID=? AND Rname='停用的权限'", {user}), 0);
        QVERIFY(!w.grid->findItems("后加的权限", Qt::MatchExactly).isEmpty());
        // A module is listed once, however many rights it has.
        QVERIFY(UserAdmin::modules(db()).count(module) == 1);
    }

    void ticksArePostedOnSaveSelectAllAndClose()
    {
        const qint64 user = UserAdmin::create(db(), "clerk", "x", "深圳");
        const QString granted = "SELECT COUNT(*) FROM UserRight WHERE UserID=? AND URight<>0";
        auto w = std::make_unique<TRight>(db());
        w->cbUser->setCurrentIndex(w->cbUser->findData(user));
        const int rows = w->grid->rowCount();
        QVERIFY(rows > 2);

        // Ticking a box alone writes nothing; the tick is posted by Save. Select-all and
        // select-none write immediately.
        w->grid->item(0, 1)->setCheckState(Qt::Checked);
        QCOMPARE(count(granted, {user}), 0);
        m_fx.prompt->clear();
        w->btnSave->click();
        QCOMPARE(count(granted, {user}), 1);
        QCOMPARE(m_fx.prompt->messages(), QStringList{QStringLiteral("保存成功！")}); // "保存" confirms

        w->btnAll->click();
        QCOMPARE(count(granted, {user}), rows);
        w->btnNone->click();
        QCOMPARE(count(granted, {user}), 0);
        QCOMPARE(w->grid->item(1, 1)->checkState(), Qt::Unchecked);

        // Choosing another user posts the pending tick first.
        w->grid->item(1, 1)->setCheckState(Qt::Checked);
        // Switching to the administrator (id 1) posts the pending tick for the clerk first.
        w->cbUser->setCurrentIndex(w->cbUser->findData(1));
        QCOMPARE(count(granted, {user}), 1);

        w->cbUser->setCurrentIndex(w->cbUser->findData(user));
        w->grid->item(2, 1)->setCheckState(Qt::Checked);
        // Closing with reject also posts the pending tick, giving two granted rights.
        w->reject();
        QCOMPARE(count(granted, {user}), 2);
        // The administrator holds every offered right granted, and the clerk's changes left that
        // as it was.
        QCOMPARE(count(granted, {1}), offeredRights()); // the administrator was untouched
    }

    void passwordChange_data()
    {
        QTest::addColumn<QString>("stored"); // as in UserInfo.PW; "#hash:" prefix = stored hashed
        QTest::addColumn<QString>("oldPw");
        QTest::addColumn<QString>("newPw");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<QString>("message");
        // The new password and its repetition are compared first: this row also gives a wrong old
        // password but shows only the mismatch message.
        QTest::newRow("repetition differs") << "#hash:old"
                                            << "wrong"
                                            << "a"
                                            << "b"
                                            << "输入的两次密码不一样！";
        // Old passwords are compared case-sensitively, both for hashed and for legacy plain stored
        // values.
        QTest::newRow("old in other case") << "#hash:Old"
                                           << "old"
                                           << "n"
                                           << "n"
                                           << "旧密码不正确！";
        QTest::newRow("quote in new password") << "#hash:old"
                                               << "old"
                                               << "it's"
                                               << "it's"
                                               << "密码已经修改请牢记！";
        QTest::newRow("legacy plain, exact") << "Old'1"
                                             << "Old'1"
                                             << "n"
                                             << "n"
                                             << "密码已经修改请牢记！";
        QTest::newRow("legacy plain, other case") << "Old"
                                                  << "old"
                                                  << "n"
                                                  << "n"
                                                  << "旧密码不正确！";
    }
    void passwordChange()
    {
        QFETCH(QString, stored);
        QFETCH(QString, oldPw);
        QFETCH(QString, newPw);
        QFETCH(QString, repeated);
        QFETCH(QString, message);
        // A "#hash:old" value is hashed here from "old", so the row holds the hash of that text.
        if (stored.startsWith("#hash:")) stored = PasswordHash::hash(stored.mid(6));
        const qint64 id = db().insert("INSERT INTO UserInfo (Name, PW, dept) VALUES ('clerk', ?, '深圳')", {stored});
        // Only the success message means anything was written. Success accepts the dialog; every
        // refusal leaves it rejected.
        const bool changes = message == "密码已经修改请牢记！";

        TAltPassword w(db(), id, "clerk");
        QCOMPARE(w.edtName->text(), QString("clerk"));
        // The name typed over is saved only when the change succeeds; otherwise the row keeps
        // clerk.
        w.edtName->setText("Zh'ang");
        w.edtOld->setText(oldPw);
        w.edtNew->setText(newPw);
        w.edtRepeat->setText(repeated);
        w.btnOK->click();
        QCOMPARE(m_fx.prompt->messages(), QStringList{message});
        QCOMPARE(w.result(), changes ? int(QDialog::Accepted) : int(QDialog::Rejected));

        const QSqlRecord r = db().row("SELECT Name, PW FROM UserInfo WHERE id=?", {id});
        QCOMPARE(r.value("Name").toString(), changes ? QString("Zh'ang") : QString("clerk"));
        if (changes) {
            QVERIFY(PasswordHash::isHash(r.value("PW").toString()));
            // The new password logs in under the new name with the same id, and the old one no
            // longer works.
            QCOMPARE(LoginService::check(db(), "Zh'ang", newPw).id, int(id));
            QVERIFY(!LoginService::check(db(), "Zh'ang", oldPw).found);
        } else {
            // On refusal the stored value, hashed or plain, is left exactly as it was.
            QCOMPARE(r.value("PW").toString(), stored);
        }
    }

    void passwordChangeOfMissingAccountFails()
    {
        // An id with no account: the failure message is shown, yet the dialog still ends accepted.
        TAltPassword w(db(), 12345, "ghost");
        w.btnOK->click();
        QCOMPARE(m_fx.prompt->messages(), QStringList{"密码修改失败！"});
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    // An account deleted at another workstation while it was being edited: said, not lost silently.
    void editOfDeletedAccountRefused()
    {
        const qint64 id = UserAdmin::create(db(), "王五", "pw1", "上海");
        UserAdmin::remove(db(), id);
        try {
            // An empty password and a new branch for the removed id. update must throw RecordGone
            // naming the user, and must not recreate the row.
            UserAdmin::update(db(), id, "王五", QString(), "广州");
            QFAIL("the edit of a deleted account was taken");
        } catch (const RecordGone& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("用户“王五”已不存在")), qPrintable(e.message()));
        }
        QCOMPARE(db().value("SELECT COUNT(*) FROM UserInfo WHERE id=?", {id}).toInt(), 0);
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestUserAdmin)
#include "tst_useradmin.moc"
