/*
 * Qt Test suite for the customer directory, driven both through its windows (TCustomer, TCustMan,
 * RecordPanel) and through CustomerStore directly. Each test runs on the session that init opens
 * for a clerk of branch 广州, and seeds rows with addCustomer by plain SQL. It then acts as a clerk
 * would, by setting boxes, clicking buttons or calling slots, and checks the database, the syslog
 * rows read by logged(), and the messages and questions recorded by the fixture's ScriptedPrompt.
 * Data-driven tests pair each `_data` method, which adds named rows, with a method that reads them
 * through QFETCH.
 */
#include "RecordPanel.h"
#include "ScriptedPrompt.h"
#include "SessionFixture.h"
#include "SessionStores.h"
#include "TCustMan.h"
#include "TCustomer.h"
#include "TestDb.h"
#include "logic/CustomerStore.h"
#include "logic/HomeLocation.h"
#include "session/TDBM.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

// The customer directory: branch and grade filters, searches, home location, editing, rights.
class TestCustomers : public QObject
{
    Q_OBJECT
private slots:
    // Opens a fresh session before every test function and every data row. Tests that need other
    // rights or another branch change the fields of `m_fx.dm` afterwards.
    void init();
    void cleanup();
    void lists_data();
    void lists();
    void search_data();
    void search();
    void homeLocation_data();
    void homeLocation();
    void newCustomerBelongsToBranch();
    void rights_data();
    void rights();
    void noEditRightWritesNothing();
    void storedChoicesSurvive();
    void gridShowsSaved();
    void businessTabMenu();
    void storeWithoutSession();
    void contactPerson();
    void website_data();
    void website();

private:
    // Inserts a customer row straight into the table and returns its id. This bypasses the store
    // and its logging, so seeded rows leave no syslog entries.
    qint64 addCustomer(const QString& name, const QString& branch, const QString& grade, const QString& mobile = {},
                       const QString& location = {});
    QStringList names(const ListQuery& q);
    QStringList logged(const QString& msg);

    // Holds the session, its database manager `dm` and its scripted prompt. It is restarted by
    // init and finished by cleanup for each test.
    SessionFixture m_fx;
};

void TestCustomers::init()
{
    m_fx.start(QStringLiteral("张三"), QStringLiteral("广州"));
}

void TestCustomers::cleanup()
{
    // Read before finish, and verified only after it. A failing QVERIFY2 returns at once, so
    // checking first would skip the teardown.
    const bool unexpected = m_fx.unexpectedQuestion();
    m_fx.finish();
    QVERIFY2(!unexpected, "a question nobody expected was asked");
}

qint64 TestCustomers::addCustomer(const QString& name, const QString& branch, const QString& grade,
                                  const QString& mobile, const QString& location)
{
    // The branch goes into column 关键词 and the grade into 客户等级. An omitted mobile or location is
    // stored as an empty string, not NULL.
    return m_fx.dm->db().insert("INSERT INTO customer (公司名称, 关键词, 客户等级, 手机, 归属地) VALUES (?,?,?,?,?)",
                                {name, branch, grade, mobile, location});
}

QStringList TestCustomers::names(const ListQuery& q)
{
    // Renders the query for the connection's SQL dialect, then keeps only the 公司名称 column, in the
    // order the query returns it.
    const SqlPart sql = q.full(m_fx.dm->db().dialect());
    QStringList out;
    for (const QSqlRecord& r : m_fx.dm->db().rows(sql.sql, sql.params))
        out << r.value(QStringLiteral("公司名称")).toString();
    return out;
}

QStringList TestCustomers::logged(const QString& msg)
{
    QStringList out;
    // Returns the readme text of each syslog entry with the given msg, oldest first by logtime.
    // Tests compare it with the detail they expect to be logged.
    for (const QSqlRecord& r : m_fx.dm->db().rows("SELECT readme FROM syslog WHERE msg=? ORDER BY logtime", {msg}))
        out << r.value(0).toString();
    return out;
}

void TestCustomers::lists_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");
    // Data seeded by lists(): 甲 (广州, 来往客户), 乙 (上海, 来往客户), 丙 (广州, 陌生客户), 丁 (上海, 陌生客户). A
    // non-administrator's initial list keeps its own branch and drops the 陌生客户 prospects, which
    // leaves only 甲.
    QTest::newRow("own branch, prospects hidden") << false << "initial" << QStringList{"甲公司"};
    QTest::newRow("administrator sees every branch") << true << "initial" << QStringList{"甲公司", "乙公司"};
    QTest::newRow("prospects of own branch") << false << "prospects" << QStringList{"丙公司"};
    QTest::newRow("administrator's prospects") << true << "prospects" << QStringList{"丁公司", "丙公司"};
    QTest::newRow("grade filter keeps branch") << false << "grade" << QStringList{"甲公司"};
    // byName is given " 公司 " with spaces around it. All four rows are expected, so the padding
    // does not stop a match, and the branch is not applied.
    QTest::newRow("name look-up crosses branches")
        << false << "name" << QStringList{"丁公司", "丙公司", "乙公司", "甲公司"};
}

void TestCustomers::lists()
{
    QFETCH(bool, admin);
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    addCustomer("甲公司", "广州", "来往客户");
    addCustomer("乙公司", "上海", "来往客户");
    addCustomer("丙公司", "广州", "陌生客户");
    addCustomer("丁公司", "上海", "陌生客户");
    // Set before the store is made, because sessionCustomerStore takes the user's rights from the
    // session when it is called.
    m_fx.dm->AdminUser = admin;
    CustomerStore store = sessionCustomerStore(m_fx.session());
    // Any list tag other than the first three falls through to the name look-up.
    const ListQuery q = list == "initial"     ? store.initial()
                        : list == "prospects" ? store.prospects()
                        : list == "grade"     ? store.byGrade("来往客户")
                                              : store.byName(" 公司 ");
    // Compared as sets: the engines sort Chinese names differently.
    QStringList got = names(q);
    QStringList want = expected;
    got.sort();
    want.sort();
    QCOMPARE(got, want);

    // A fresh window is used here. Picking the grade field fills the grid without the search
    // button, and the count label stays empty because only 查询 writes it.
    if (list == "prospects") { // choosing "客户等级" in the field chooser lists the prospects at once
        TCustomer w(m_fx.session());
        w.searchBar()->fieldBox()->setCurrentText("客户等级");
        QCOMPARE(w.grid()->rowCount(), expected.size());
        QVERIFY(w.countLabel()->text().isEmpty()); // the count belongs to "查询" only
    }
}

void TestCustomers::search_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");
    // op 0 is the contains search and op 1 is equality. "b" finds O'Brien, whose only b is a
    // capital, so the match ignores case. Expected lists are written in QStringList::sort order,
    // which sorts by code point: digits, then capitals, then lower case.
    QTest::newRow("contains") << "公司名称" << 0 << "b" << QStringList{"O'Brien", "a_b", "axb"};
    QTest::newRow("percent is literal") << "公司名称" << 0 << "%" << QStringList{"100%纯"};
    // "_" matches only a_b and not axb, so the underscore is not a wildcard. The same holds for
    // "%" in the row above.
    QTest::newRow("underscore is literal") << "公司名称" << 0 << "_" << QStringList{"a_b"};
    QTest::newRow("quote with equals") << "公司名称" << 1 << "O'Brien" << QStringList{"O'Brien"};
    QTest::newRow("injection is just text") << "公司名称" << 1 << "x' OR '1'='1" << QStringList{};
    // An empty contains-value lists all four 广州 rows but not 外地公司, so the branch filter still
    // applies.
    QTest::newRow("empty like lists the branch")
        << "公司名称" << 0 << "" << QStringList{"100%纯", "O'Brien", "a_b", "axb"};
    QTest::newRow("other branch not found") << "公司名称" << 0 << "外地" << QStringList{};
}

void TestCustomers::search()
{
    QFETCH(QString, field);
    QFETCH(int, op);
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    for (const char* n : {"100%纯", "a_b", "axb", "O'Brien"})
        addCustomer(QString::fromUtf8(n), "广州", "来往客户");
    // The one row of another branch. No row of the table may list it, even when its own name is
    // searched.
    addCustomer("外地公司", "上海", "来往客户");

    TCustomer w(m_fx.session());
    w.searchBar()->fieldBox()->setCurrentText(field);
    w.searchBar()->operatorBox()->setCurrentIndex(op);
    w.searchBar()->valueBox()->setText(value);
    // The search runs only on the button click. Setting the boxes alone leaves the grid as it
    // opened.
    w.searchBar()->searchButton()->click();
    QStringList got;
    for (int r = 0; r < w.grid()->rowCount(); ++r)
        got << w.grid()->value(r, "公司名称").toString();
    got.sort();
    QCOMPARE(got, expected);
    // The label is built as "记录数：" followed by the row count, for example 记录数：0 for the injection
    // row.
    QCOMPARE(w.countLabel()->text(), QStringLiteral("记录数：%1").arg(expected.size()));
    // Opening the window logs exactly once. Each search logs its typed value as detail, and that
    // includes an empty value.
    QCOMPARE(logged("打开客户资料").size(), 1);
    QCOMPARE(logged("查询客户"), QStringList{value});
    // Still true after the injection row, which shows the typed quote text reached the database
    // only as a value.
    QVERIFY(m_fx.dm->db().hasTable("customer"));
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

void TestCustomers::homeLocation_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // The test adds prefix 1381234 to GetFromAddr, so this mobile's first seven digits resolve to
    // 江苏南京.
    QTest::newRow("mobile gets its city") << "13812345678"
                                          << ""
                                          << "江苏南京";
    // A stored location of only spaces counts as empty and is replaced.
    QTest::newRow("blank location is filled") << "13812345678"
                                              << "  "
                                              << "江苏南京";
    QTest::newRow("a location is kept") << "13812345678"
                                        << "深圳"
                                        << "深圳";
    // An expected "" means the stored value must stay as it is (see the want computed in
    // homeLocation). A number starting with 0 gets no look-up even though the table has a second
    // prefix row.
    QTest::newRow("landline never looked up") << "01381234567"
                                              << ""
                                              << "";
    QTest::newRow("unknown prefix stays empty") << "13999999999"
                                                << ""
                                                << "";
    // Letters inside the first seven characters mean no prefix look-up, so the location stays
    // empty.
    QTest::newRow("letters are not a prefix") << "1ab45678901"
                                              << ""
                                              << "";
}

void TestCustomers::homeLocation()
{
    QFETCH(QString, mobile);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // The second row gives a look-up that reads the wrong digits something to find, which the
    // empty expectations would then catch.
    m_fx.dm->db().exec("INSERT INTO GetFromAddr (num, city) VALUES (1381234, '江苏南京'), (1013812, '错误')");
    const qint64 id = addCustomer("甲公司", "广州", "来往客户", mobile, stored);

    // Opening the window makes the first row current. That fills the location, and the fill is
    // written to the database as well as shown in the panel.
    TCustomer w(m_fx.session()); // the first row becomes current when the list opens
    QCOMPARE(w.currentId().toLongLong(), id);
    // Example: stored "深圳" with expected "深圳" gives want "深圳". Stored "" with expected "" gives
    // want "", where a bad fill would show up as a city.
    const QString want = expected.isEmpty() ? stored : expected;
    QCOMPARE(m_fx.dm->db().value("SELECT 归属地 FROM customer WHERE id=?", {id}).toString(), want);
    QCOMPARE(w.panel()->value("归属地"), want);
    // A second call returns a null QVariant, whether the row was filled moments ago or could never
    // be filled.
    QVERIFY(sessionCustomerStore(m_fx.session()).fillHomeLocation(id).isNull()); // only once
}

void TestCustomers::newCustomerBelongsToBranch()
{
    TCustomer w(m_fx.session());
    RecordPanel* p = w.panel();
    // With no record being added, 新增 is enabled and 保存 is disabled. Clicking 新增 disables 新增 until
    // the new row is saved.
    QVERIFY(p->addButton()->isEnabled());
    QVERIFY(!p->saveButton()->isEnabled());
    p->addButton()->click();
    QVERIFY(!p->addButton()->isEnabled());
    qobject_cast<QLineEdit*>(p->field("公司名称"))->setText("新客户甲");
    qobject_cast<QComboBox*>(p->field("客户等级"))->setCurrentText("来往客户");
    p->saveButton()->click();
    QVERIFY(m_fx.prompt->messages().isEmpty());
    QVERIFY(p->addButton()->isEnabled());
    const QSqlRecord r = m_fx.dm->db().row("SELECT id, 关键词, 客户等级 FROM customer WHERE 公司名称='新客户甲'");
    // The branch comes from the session's department 广州, not from any field on the form.
    QCOMPARE(r.value(1).toString(), QStringLiteral("广州"));
    QCOMPARE(r.value(2).toString(), QStringLiteral("来往客户"));
    // After saving, the window's current record is the new row. currentId is compared with the id
    // read back as a string.
    QCOMPARE(w.currentId(), r.value(0).toString());
    QCOMPARE(logged("修改了客户资料"), QStringList{"新客户甲"});

    // Changing the department hides the 广州 customer from a 上海 clerk, and the administrator flag
    // shows it again. A new store is made each time because the rights are read when the store is
    // created.
    m_fx.dm->Dept = QStringLiteral("上海");
    QVERIFY(names(sessionCustomerStore(m_fx.session()).initial()).isEmpty());
    m_fx.dm->AdminUser = true;
    QCOMPARE(names(sessionCustomerStore(m_fx.session()).initial()), QStringList{"新客户甲"});

    // Editing a field starts editing; "取消" brings the stored values back.
    qobject_cast<QLineEdit*>(p->field("联系人"))->setText("李四");
    QVERIFY(p->saveButton()->isEnabled());
    p->cancelButton()->click();
    QCOMPARE(p->value("联系人"), QString());

    // The delete confirmation is answered no, then yes. The first click deletes nothing, and the
    // second deletes the only row.
    m_fx.prompt->answers = {false, true};
    p->deleteButton()->click();
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM customer").toInt(), 1);
    p->deleteButton()->click();
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM customer").toInt(), 0);
    QCOMPARE(m_fx.prompt->shown.last().text, QStringLiteral("确定删除记录吗？"));
    QCOMPARE(logged("删除了客户资料"), QStringList{"新客户甲"});
}

void TestCustomers::rights_data()
{
    // A true cEdit or cDel withholds that right, as the row names show. The first row therefore
    // grants both.
    QTest::addColumn<bool>("cEdit");
    QTest::addColumn<bool>("cDel");
    QTest::newRow("all rights") << false << false;
    QTest::newRow("no edit right") << true << false;
    QTest::newRow("no delete right") << false << true;
}

void TestCustomers::rights()
{
    QFETCH(bool, cEdit);
    QFETCH(bool, cDel);
    m_fx.dm->cEdit = cEdit;
    m_fx.dm->cDel = cDel;
    TCustomer w(m_fx.session());
    // The window is shown so that isVisible reflects real visibility.
    w.show();
    QCOMPARE(w.side()->isVisible(), !cEdit);
    // Checked relative to the panel because the panel itself may be hidden, which would make a
    // plain isVisible false in every case.
    QCOMPARE(w.panel()->deleteButton()->isVisibleTo(w.panel()), !cDel);
}

// Without the edit right nothing the clerk can reach writes: not the double-click that would show
// the panel, not a box filled in while it is hidden, not the tool bar's actions, not the tabs.
void TestCustomers::noEditRightWritesNothing()
{
    const qint64 id = addCustomer("甲公司", "广州", "来往客户");
    m_fx.dm->cEdit = true;
    TCustomer w(m_fx.session());
    w.show();
    // Emitting activated directly stands in for the double-click on the first row.
    emit w.grid()->activated(0);
    QVERIFY(!w.side()->isVisible());
    qobject_cast<QLineEdit*>(w.panel()->field("联系人"))->setText("李四");
    // The slots are called directly, so the refusal must sit in the slots themselves and not only
    // in the hidden or disabled buttons.
    w.saveCustomer();
    w.addCustomer();
    qobject_cast<QLineEdit*>(w.panel()->field("公司名称"))->setText("乙公司");
    w.saveCustomer();
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM customer").toInt(), 1);
    QVERIFY(m_fx.dm->db().value("SELECT 联系人 FROM customer WHERE id=?", {id}).toString().isEmpty());
    CustomerStore store = sessionCustomerStore(m_fx.session());
    // Person id 0 opens the contact-person dialog for a new person of this customer.
    TCustMan person(m_fx.session(), store, id, 0);
    qobject_cast<QLineEdit*>(person.panel()->field("姓名"))->setText("王五");
    person.saveButton()->click();
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM custman").toInt(), 0);
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM custlink").toInt(), 0);
    // The tab count checks that none of the three tabs is removed for a clerk without rights. Only
    // the records and persons grids are searched for 新增 and 编辑 actions.
    QCOMPARE(w.tabs()->count(), 3);
    for (DataGrid* tab : {w.records(), w.persons()})
        for (QAction* a : tab->view()->actions())
            if (a->text().startsWith(QStringLiteral("新增")) || a->text() == QStringLiteral("编辑"))
                QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
}

// A grade or type that is not among the drop-down's entries (renamed in the catalogue, an older
// row) is shown, kept when another box is changed, and can be replaced by an entry.
void TestCustomers::storedChoicesSurvive()
{
    const qint64 id = addCustomer("甲公司", "广州", "旧等级");
    // The type is written by SQL because addCustomer sets only the name, branch, grade, mobile and
    // location.
    m_fx.dm->db().exec("UPDATE customer SET 类别='老类型' WHERE id=?", {id});
    addCustomer("乙公司", "广州", "来往客户");
    TCustomer w(m_fx.session());
    // The row is picked by id, so the test does not depend on the order the grid lists the two
    // rows in.
    for (int r = 0; r < w.grid()->rowCount(); ++r)
        if (w.grid()->value(r, "id").toLongLong() == id) w.grid()->selectRow(r);
    RecordPanel* p = w.panel();
    QCOMPARE(p->value("客户等级"), QStringLiteral("旧等级"));
    QCOMPARE(p->value("类别"), QStringLiteral("老类型"));
    qobject_cast<QLineEdit*>(p->field("联系人"))->setText("李四");
    // Saving after editing only the contact keeps the grade and type as they were stored, even
    // though neither is among the drop-down entries.
    p->saveButton()->click();
    QVERIFY(m_fx.prompt->messages().isEmpty());
    QSqlRecord r = m_fx.dm->db().row("SELECT 客户等级, 类别, 联系人 FROM customer WHERE id=?", {id});
    QCOMPARE(r.value(0).toString(), QStringLiteral("旧等级"));
    QCOMPARE(r.value(1).toString(), QStringLiteral("老类型"));
    QCOMPARE(r.value(2).toString(), QStringLiteral("李四"));

    auto* grade = qobject_cast<QComboBox*>(p->field("客户等级"));
    // Picking a catalogue entry replaces the kept value, and the save writes that entry.
    grade->setCurrentIndex(grade->findText("来往客户"));
    p->saveButton()->click();
    QCOMPARE(m_fx.dm->db().value("SELECT 客户等级 FROM customer WHERE id=?", {id}).toString(),
             QStringLiteral("来往客户"));
    // The kept entry belonged to that row only.
    QCOMPARE(grade->findText("旧等级"), -1);
}

// After "保存" the grid shows the row as stored: its home location, and a customer without a grade,
// under Chinese headings.
void TestCustomers::gridShowsSaved()
{
    m_fx.dm->db().exec("INSERT INTO GetFromAddr (num, city) VALUES (1381234, '江苏南京')");
    TCustomer w(m_fx.session());
    RecordPanel* p = w.panel();
    p->addButton()->click();
    qobject_cast<QLineEdit*>(p->field("公司名称"))->setText("新客户甲");
    qobject_cast<QLineEdit*>(p->field("手机"))->setText("13812345678");
    // The field named 性别 carries the position. The check below expects its value under the 担任职务
    // heading.
    qobject_cast<QLineEdit*>(p->field("性别"))->setText("经理");
    p->saveButton()->click();
    QVERIFY(m_fx.prompt->messages().isEmpty());
    QCOMPARE(w.grid()->rowCount(), 1);
    // Headings in Chinese, the position under the caption it was typed at.
    const QAbstractItemModel* m = w.grid()->view()->model();
    QStringList headings;
    QString position;
    for (int c = 0; c < m->columnCount(); ++c) {
        headings << m->headerData(c, Qt::Horizontal).toString();
        if (headings.last() == QStringLiteral("担任职务")) position = m->index(0, c).data().toString();
    }
    // Raw column names must not appear as headings: 性别 is not shown, and id is not shown in any
    // case. 编号 is the visible heading instead.
    QVERIFY2(!headings.contains("性别") && !headings.contains("id", Qt::CaseInsensitive), qPrintable(headings.join(',')));
    QVERIFY(headings.contains("编号"));
    QCOMPARE(position, QStringLiteral("经理"));
    // The saved row is current in the grid. Its home location, filled from the seeded prefix
    // during save, appears in both the grid and the panel.
    QCOMPARE(w.grid()->currentValue("公司名称").toString(), QStringLiteral("新客户甲"));
    QCOMPARE(w.grid()->currentValue("归属地").toString(), QStringLiteral("江苏南京"));
    QCOMPARE(p->value("归属地"), QStringLiteral("江苏南京"));
}

void TestCustomers::businessTabMenu()
{
    TCustomer w(m_fx.session());
    // Tab index 2 is the business tab, and it must be a DataGrid.
    auto* tab = qobject_cast<DataGrid*>(w.tabs()->widget(2));
    QVERIFY(tab);
    QCOMPARE(w.tabs()->tabText(2), QStringLiteral("业务来往"));
    QStringList texts;
    for (QAction* a : tab->view()->actions())
        texts << a->text();
    // The order of the actions matters. With ActionsContextMenu, the view's actions are exactly
    // its right-click menu.
    QCOMPARE(texts, (QStringList{"新增托运单", "订单详情", "刷新"}));
    QCOMPARE(tab->view()->contextMenuPolicy(), Qt::ActionsContextMenu);
}

// The store needs no session: the user, the log and the database are handed to it.
void TestCustomers::storeWithoutSession()
{
    QStringList log;
    // The store is given the database, a user (name, branch, administrator flag) and a logging
    // callback. Each call to the callback is kept as "msg:detail".
    CustomerStore store(m_fx.dm->db(), {QStringLiteral("李四"), QStringLiteral("上海"), false},
                        [&](const QString& msg, const QString& detail) { log << msg + u':' + detail; });
    const qint64 id = store.save(0, {{"公司名称", "丙公司"}});
    store.savePerson(0, id, {{"姓名", "王五"}});
    store.remove(addCustomer("丁公司", "广州", "来往客户"));
    // The new customer takes the branch 上海 from the user given here, not from the running session.
    QCOMPARE(m_fx.dm->db().value("SELECT 关键词 FROM customer WHERE id=?", {id}).toString(), QStringLiteral("上海"));
    QCOMPARE(m_fx.dm->db().value("SELECT 操作员 FROM custman").toString(), QStringLiteral("李四"));
    // Only the customer save and the removal reach the log. Saving the contact person logs
    // nothing.
    QCOMPARE(log, (QStringList{"修改了客户资料:丙公司", "删除了客户资料:丁公司"}));
    // syslog stays empty because the callback takes the place of the session's logging.
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM syslog").toInt(), 0);
    QCOMPARE(names(store.initial()), QStringList{"丙公司"});

    // A deleted customer's contact persons and records go with it.
    store.saveRecord(0, id, {{"事项", "报价"}});
    store.remove(id);
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM custman").toInt(), 0);
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM custlink").toInt(), 0);
}

void TestCustomers::contactPerson()
{
    const qint64 cust = addCustomer("甲公司", "广州", "来往客户");
    CustomerStore store = sessionCustomerStore(m_fx.session());
    {
        // The block destroys the dialog before the stored row is read below.
        TCustMan d(m_fx.session(), store, cust, 0);
        QCOMPARE(d.panel()->value("客户名称"), QStringLiteral("甲公司"));
        // For a new person, save is enabled at once and the customer's name is already filled in.
        QVERIFY(d.saveButton()->isEnabled());
        qobject_cast<QLineEdit*>(d.panel()->field("姓名"))->setText("王五");
        d.saveButton()->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    const QSqlRecord r = m_fx.dm->db().row("SELECT id, custid, 客户名称, 姓名, 操作员 FROM custman");
    QCOMPARE(r.value(1).toLongLong(), cust);
    QCOMPARE(r.value(2).toString(), QStringLiteral("甲公司"));
    QCOMPARE(r.value(3).toString(), QStringLiteral("王五"));
    // 操作员 is taken from the session user who was started in init.
    QCOMPARE(r.value(4).toString(), QStringLiteral("张三"));

    TCustMan edit(m_fx.session(), store, cust, r.value(0).toLongLong());
    QCOMPARE(edit.panel()->value("姓名"), QStringLiteral("王五"));
    // When an existing person is opened, save stays disabled until a field changes.
    QVERIFY(!edit.saveButton()->isEnabled());
    qobject_cast<QLineEdit*>(edit.panel()->field("手机"))->setText("13900000000");
    QVERIFY(edit.saveButton()->isEnabled());
    edit.save();
    QCOMPARE(m_fx.dm->db().value("SELECT 手机 FROM custman").toString(), QStringLiteral("13900000000"));

    TCustomer w(m_fx.session());
    QCOMPARE(w.persons()->rowCount(), 1);
}

void TestCustomers::website_data()
{
    QTest::addColumn<QString>("address");
    // Every row is an address openWebsite must not open. The test expects exactly one message, and
    // any unscripted question fails the test in cleanup.
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("other scheme") << "javascript:alert(1)";
    QTest::newRow("empty") << "";
}

void TestCustomers::website()
{
    QFETCH(QString, address);
    const qint64 id = addCustomer("甲公司", "广州", "来往客户");
    m_fx.dm->db().exec("UPDATE customer SET 网址=? WHERE id=?", {address, id});
    TCustomer w(m_fx.session());
    w.openWebsite();
    QCOMPARE(m_fx.prompt->messages().size(), 1);
}

KARVEL_DB_TEST_MAIN_GUI(TestCustomers)
#include "tst_customers.moc"
