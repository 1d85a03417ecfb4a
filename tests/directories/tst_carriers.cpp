/*
 * Exercises TZhuanXian, its zhuanxian table and CarrierStore under a SessionFixture started with a
 * user and 广州, with one GetFromAddr row that maps the prefix 1391234 to 浙江杭州. Carriers are
 * inserted with raw SQL by a helper, bypassing the window's checks. The window is then driven
 * through its panel boxes, F1 and F2, the search bar and emitted activated signals. Outcomes are
 * read from the table, the grid, the panel's buttons and the messages collected by the fixture's
 * scripted prompt. Rights are varied with the zEdit and zDel flags before the window is built, and
 * cleanup fails a test if an unexpected question was asked.
 */
#include "RecordPanel.h"
#include "ScriptedPrompt.h"
#include "SessionFixture.h"
#include "TZhuanXian.h"
#include "TestDb.h"
#include "logic/CarrierStore.h"
#include "session/TDBM.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The line-carrier directory: mobile-number rules, home location, searches, rights.
class TestCarriers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void save_data();
    void save();
    void uniqueAcrossWorkstations();
    void typingMobile();
    void lists_data();
    void lists();
    void lookAlike();
    void rights_data();
    void rights();
    void storedChoicesSurvive();
    void f1AddsWithPanelCollapsed_data();
    void f1AddsWithPanelCollapsed();
    void longTextBoundedStoredKept();

private:
    // Inserts directly and returns the new id; the grade defaults to 来往客户, while lists shows that
    // a 新客户 carrier is left out of the first listing.
    qint64 addCarrier(const QString& name, const QString& mobile, const QString& grade = QStringLiteral("来往客户"))
    {
        return m_fx.dm->db().insert("INSERT INTO zhuanxian (公司名称, 联系手机, 客户等级) VALUES (?,?,?)",
                                    {name, mobile, grade});
    }
    // Looks the panel box up by column name; callers assume the column's field is a QLineEdit,
    // since qobject_cast gives null otherwise.
    QLineEdit* edit(TZhuanXian& w, const char* column)
    {
        return qobject_cast<QLineEdit*>(w.panel()->field(QString::fromUtf8(column)));
    }
    // Types key by key so that per-keystroke handlers run, unlike setText; because of toLatin1,
    // only Latin-1 text such as digits arrives intact.
    void type(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        for (const QChar c : text)
            QTest::keyClick(box, c.toLatin1());
    }
    // Sorted company names of every grid row, independent of the grid's order.
    QStringList gridNames(TZhuanXian& w)
    {
        QStringList out;
        for (int r = 0; r < w.grid()->rowCount(); ++r)
            out << w.grid()->value(r, "公司名称").toString();
        out.sort();
        return out;
    }

    SessionFixture m_fx;
};

void TestCarriers::init()
{
    m_fx.start(QStringLiteral("张三"), QStringLiteral("广州"));
    // With this one prefix row, a number resolves to 浙江杭州 once its first seven digits read
    // 1391234, as typingMobile traces digit by digit.
    m_fx.dm->db().exec("INSERT INTO GetFromAddr (num, city) VALUES (1391234, '浙江杭州')");
}

void TestCarriers::cleanup()
{
    const bool unexpected = m_fx.unexpectedQuestion();
    m_fx.finish();
    QVERIFY2(!unexpected, "a question nobody expected was asked");
}

void TestCarriers::save_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("carriers"); // rows of zhuanxian afterwards
    QTest::addColumn<QString>("location");
    // Every row seeds two carriers, so carriers 2 means nothing was written and 3 means one row
    // was added; message is the single text expected from the prompt, or empty for none.
    QTest::newRow("new, number required") << true << ""
                                          << "手机号码不能为空！" << 2 << "";
    QTest::newRow("new, 10 characters") << true << "1391234567"
                                        << "号码有误！！" << 2 << "";
    QTest::newRow("new, number taken") << true << "13800000001"
                                       << "号码已经存在！！" << 2 << "";
    QTest::newRow("new, location from prefix") << true << "13912345678"
                                               << "" << 3 << "浙江杭州";
    // Saving a row with its own unchanged number is not a duplicate; only another carrier's number
    // is.
    QTest::newRow("edit, number unchanged") << false << "13800000002"
                                            << "" << 2 << "";
    QTest::newRow("edit, number of another") << false << "13800000001"
                                             << "号码已经存在！！" << 2 << "";
}

void TestCarriers::save()
{
    QFETCH(bool, adding);
    QFETCH(QString, mobile);
    QFETCH(QString, message);
    QFETCH(int, carriers);
    QFETCH(QString, location);
    const qint64 first = addCarrier("甲专线", "13800000001");
    const qint64 second = addCarrier("乙专线", "13800000002");

    TZhuanXian w(m_fx.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.currentId().toLongLong(), second); // newest first
    if (adding) {
        w.addCarrier();
        // While adding, the add button stays disabled until the new row is saved or dropped.
        QVERIFY(!w.panel()->addButton()->isEnabled());
        edit(w, "公司名称")->setText("丙专线");
    } else {
        emit w.grid()->activated(0);        // opens the collapsed panel
        edit(w, "联系人")->setText("李四"); // starts editing the current row
    }
    edit(w, "联系手机")->setText(mobile);
    QVERIFY(w.panel()->saveButton()->isEnabled());
    // F2 pressed in a panel box triggers the save.
    QTest::keyClick(edit(w, "联系人"), Qt::Key_F2);

    QCOMPARE(m_fx.prompt->messages(), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM zhuanxian").toInt(), carriers);
    // A duplicate while adding drops the new row, leaves adding mode and moves to the carrier that
    // owns the number.
    if (message == QStringLiteral("号码已经存在！！") && adding) {
        // The carrier that has the number is shown; the new row is gone.
        QCOMPARE(w.grid()->rowCount(), 1);
        QCOMPARE(w.currentId().toLongLong(), first);
        QVERIFY(!w.adding());
        QVERIFY(w.panel()->addButton()->isEnabled());
    } else if (message.isEmpty()) {
        // A successful save disables the save button; the edited row's number has no prefix row,
        // so its stored location stays empty.
        QVERIFY(!w.panel()->saveButton()->isEnabled());
        const QSqlRecord r =
            m_fx.dm->db().row("SELECT 公司名称, 联系人, 归属地 FROM zhuanxian WHERE 联系手机=?", {mobile});
        QCOMPARE(r.value(2).toString(), location);
        if (!adding) QCOMPARE(r.value(1).toString(), QStringLiteral("李四"));
    } else {
        QVERIFY(w.panel()->saveButton()->isEnabled()); // left in editing
    }
}

void TestCarriers::uniqueAcrossWorkstations()
{
    // Another workstation saves the number between our check and our write: the database refuses ours.
    auto other = Database::open(TestDb::lastConnection(), QStringLiteral("other"));
    const qint64 mine = addCarrier("甲专线", "13800000001");
    other->exec("INSERT INTO zhuanxian (公司名称, 联系手机) VALUES ('乙专线', '13800000002')");
    // A direct insert of a taken number throws DbError, so uniqueness is enforced by the database
    // and not only by the window's own check.
    QVERIFY_THROWS_EXCEPTION(
        DbError, other->exec("INSERT INTO zhuanxian (公司名称, 联系手机) VALUES ('丙专线', '13800000001')"));
    CarrierStore store(m_fx.dm->db());
    // Moving the existing carrier onto the number the other connection took must report Duplicate
    // with the usual message, and the stored number must stay 13800000001.
    const CarrierStore::Result r = store.save(mine, {{"公司名称", "甲专线"}, {"联系手机", "13800000002"}});
    QCOMPARE(int(r.outcome), int(CarrierStore::Outcome::Duplicate));
    QCOMPARE(r.message, QStringLiteral("号码已经存在！！"));
    QCOMPARE(m_fx.dm->db().value("SELECT 联系手机 FROM zhuanxian WHERE id=?", {mine}).toString(),
             QStringLiteral("13800000001"));
}

void TestCarriers::typingMobile()
{
    TZhuanXian w(m_fx.session());
    w.addCarrier();
    type(edit(w, "联系手机"), "139123");
    // Six digits do not reach the seven-digit prefix yet, so there is no location.
    QCOMPARE(w.panel()->value("归属地"), QString());
    type(edit(w, "联系手机"), "4");
    // The seventh digit completes 1391234, and the location fills in while typing.
    QCOMPARE(w.panel()->value("归属地"), QStringLiteral("浙江杭州"));
    type(edit(w, "联系手机"), "5678");
    // Eleven digits are valid and raise no message.
    QVERIFY2(m_fx.prompt->messages().isEmpty(), qPrintable(m_fx.prompt->messages().join(',')));
    type(edit(w, "联系手机"), "0");
    // The twelfth digit raises 号码有误！ with one mark, unlike the double-marked text a ten-digit save
    // shows.
    QCOMPARE(m_fx.prompt->messages(), QStringList{"号码有误！"});
}

void TestCarriers::lists_data()
{
    // field and op are indices into the search bar's boxes, so reordering the entries of those
    // boxes changes what each row searches.
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("route searches the city") << 0 << 0 << "杭" << QStringList{"乙专线"};
    // An empty value lists all three carriers, including the 新客户 one that is hidden at first.
    QTest::newRow("empty value shows new carriers") << 1 << 0 << "" << QStringList{"丙专线", "乙专线", "甲专线"};
    QTest::newRow("percent is literal") << 1 << 0 << "%" << QStringList{};
    // The seeded name holds a quote, written doubled in the SQL; an equality search for it must
    // match without error.
    QTest::newRow("quote with equals") << 3 << 1 << "O'Neil" << QStringList{"甲专线"};
    QTest::newRow("phone column") << 5 << 0 << "020" << QStringList{"丙专线"};
}

void TestCarriers::lists()
{
    QFETCH(int, field);
    QFETCH(int, op);
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    Database& db = m_fx.dm->db();
    const qint64 a = addCarrier("甲专线", "13800000001");
    const qint64 b = addCarrier("乙专线", "13800000002");
    addCarrier("丙专线", "13800000003", "新客户");
    db.exec("UPDATE zhuanxian SET 联系人='O''Neil' WHERE id=?", {a});
    db.exec("UPDATE zhuanxian SET 城市='杭州' WHERE id=?", {b});
    db.exec("UPDATE zhuanxian SET 联系电话='020-1234' WHERE 客户等级='新客户'");

    TZhuanXian w(m_fx.session());
    QCOMPARE(gridNames(w), (QStringList{"乙专线", "甲专线"})); // new carriers are not listed at first
    QVERIFY(!w.side()->isVisibleTo(&w));
    w.searchBar()->fieldBox()->setCurrentIndex(field);
    w.searchBar()->operatorBox()->setCurrentIndex(op);
    w.searchBar()->valueBox()->setText(value);
    w.searchBar()->searchButton()->click();
    QCOMPARE(gridNames(w), expected);
    // The label shows 记录数： followed by the number of listed rows.
    QCOMPARE(w.countLabel()->text(), QStringLiteral("记录数：%1").arg(expected.size()));
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

void TestCarriers::lookAlike()
{
    // Seven names share 顺达 and one does not; only five look-alikes are listed for the seven
    // matches.
    for (int i = 1; i <= 7; ++i)
        addCarrier(QStringLiteral("顺达%1号专线").arg(i), QStringLiteral("1380000000%1").arg(i));
    addCarrier("远方物流", "13800000009");
    TZhuanXian w(m_fx.session());
    edit(w, "公司名称")->setText("顺达"); // browsing: no look-alikes
    QCOMPARE(w.lookAlike()->rowCount(), 0);
    w.addCarrier();
    edit(w, "公司名称")->setText("顺达");
    QCOMPARE(w.lookAlike()->rowCount(), 5);
    edit(w, "公司名称")->setText("远方");
    QCOMPARE(w.lookAlike()->rowCount(), 1);
    // Cancelling the add empties the look-alike list.
    w.cancelEdit();
    QCOMPARE(w.lookAlike()->rowCount(), 0);
}

void TestCarriers::rights_data()
{
    QTest::addColumn<bool>("zEdit");
    QTest::addColumn<bool>("zDel");
    QTest::newRow("all rights") << false << false;
    QTest::newRow("no edit right") << true << false;
    QTest::newRow("no delete right") << false << true;
}

void TestCarriers::rights()
{
    QFETCH(bool, zEdit);
    QFETCH(bool, zDel);
    // A true flag withholds the right, as the row names show, and both flags are set before the
    // window is built.
    m_fx.dm->zEdit = zEdit;
    m_fx.dm->zDel = zDel;
    addCarrier("甲专线", "13800000001");
    TZhuanXian w(m_fx.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    emit w.grid()->activated(0); // double-click restores the collapsed panel
    // The panel opens only with the edit right, and the delete button is visible only with the
    // delete right.
    QCOMPARE(w.side()->isVisible(), !zEdit);
    QCOMPARE(w.panel()->deleteButton()->isVisibleTo(w.panel()), !zDel);
    if (!zEdit && !zDel) {
        m_fx.prompt->answers = {true};
        w.panel()->deleteButton()->click();
        QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM zhuanxian").toInt(), 0);
    }
    if (zEdit) { // a box filled in while the panel is hidden is never saved
        edit(w, "联系人")->setText("李四");
        w.saveCarrier();
        QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM zhuanxian WHERE 联系人='李四'").toInt(), 0);
    }
    if (zDel) {
        // A "yes" is ready, yet the count stays 1, so without the delete right nothing is removed;
        // the answers are cleared before cleanup.
        m_fx.prompt->answers = {true};
        w.deleteCarrier();
        QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM zhuanxian").toInt(), 1);
        m_fx.prompt->answers.clear();
    }
}

// A grade or province that is not among the drop-down's entries is shown and kept on saving.
void TestCarriers::storedChoicesSurvive()
{
    const qint64 id = addCarrier("甲专线", "13800000001", "旧等级");
    m_fx.dm->db().exec("UPDATE zhuanxian SET 省份='江苏', 城市='南京' WHERE id=?", {id});
    TZhuanXian w(m_fx.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    emit w.grid()->activated(0);
    // Values outside the drop-down's entries are shown exactly as stored.
    QCOMPARE(w.panel()->value("客户等级"), QStringLiteral("旧等级"));
    QCOMPARE(w.panel()->value("省份"), QStringLiteral("江苏"));
    edit(w, "联系人")->setText("李四");
    QTest::keyClick(edit(w, "联系人"), Qt::Key_F2);
    QVERIFY(m_fx.prompt->messages().isEmpty());
    const QSqlRecord r = m_fx.dm->db().row("SELECT 客户等级, 省份, 联系人 FROM zhuanxian WHERE id=?", {id});
    QCOMPARE(r.value(0).toString(), QStringLiteral("旧等级"));
    QCOMPARE(r.value(1).toString(), QStringLiteral("江苏"));
    QCOMPARE(r.value(2).toString(), QStringLiteral("李四"));
}

void TestCarriers::f1AddsWithPanelCollapsed_data()
{
    QTest::addColumn<bool>("zEdit");
    QTest::newRow("edit right") << false;
    QTest::newRow("no edit right") << true;
}

// F1 is "增加" from anywhere in the window, the collapsed panel opening for it.
void TestCarriers::f1AddsWithPanelCollapsed()
{
    QFETCH(bool, zEdit);
    m_fx.dm->zEdit = zEdit;
    addCarrier("甲专线", "13800000001");
    TZhuanXian w(m_fx.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The panel starts collapsed, so F1 must open it.
    QVERIFY(!w.side()->isVisible());
    w.grid()->view()->setFocus();
    // F1 is sent to the grid view, away from the panel.
    QTest::keyClick(w.grid()->view(), Qt::Key_F1);
    QCOMPARE(w.side()->isVisible(), !zEdit);
    QCOMPARE(w.adding(), !zEdit);
    // With the edit right, focus lands in the company-name box, ready for typing.
    if (!zEdit) QCOMPARE(QApplication::focusWidget(), w.panel()->field("公司名称"));
}

// A carrier stored with a longer name than a clerk may type (restored from elsewhere) shows it whole
// and keeps it through a save; typed or pasted text stops at the box's bound.
void TestCarriers::longTextBoundedStoredKept()
{
    // Three hundred characters, longer than the 200 that typed or pasted text may reach.
    const QString longName(300, u'甲');
    const qint64 id = addCarrier(longName, "13800000001");
    TZhuanXian w(m_fx.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    emit w.grid()->activated(0);
    // The loaded name is shown uncut even though it is longer than typing allows.
    QCOMPARE(edit(w, "公司名称")->text(), longName);
    edit(w, "联系人")->setText("李四");
    QTest::keyClick(edit(w, "联系人"), Qt::Key_F2);
    QVERIFY2(m_fx.prompt->messages().isEmpty(), qPrintable(m_fx.prompt->messages().join(" | ")));
    const QSqlRecord r = m_fx.dm->db().row("SELECT 公司名称, 联系人 FROM zhuanxian WHERE id=?", {id});
    QCOMPARE(r.value(0).toString(), longName);
    QCOMPARE(r.value(1).toString(), QStringLiteral("李四"));

    w.panel()->setValue("公司名称", "乙专线");
    edit(w, "公司名称")->setFocus();
    // insert goes through the box's bound like a paste, so 500 characters end at 200.
    edit(w, "公司名称")->insert(QString(500, u'乙'));
    QCOMPARE(edit(w, "公司名称")->text().size(), 200);
    edit(w, "联系人")->setFocus();
    edit(w, "联系人")->insert(QString(500, u'丙'));
    QCOMPARE(edit(w, "联系人")->text().size(), 200);
}

KARVEL_DB_TEST_MAIN_GUI(TestCarriers)
#include "tst_carriers.moc"
