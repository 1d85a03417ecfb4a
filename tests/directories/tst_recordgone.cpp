/*
 * Qt Test suite for saving an edit to a directory record whose row has already been deleted. Each
 * data row makes a record through its store, deletes the row by SQL, then saves it again under its
 * id. The save must throw RecordGone with a message naming the record, and it must add no row and
 * no syslog entry. Two more tests cover the customer window, which keeps the clerk's typing, and a
 * customer removed twice, which is logged as deleted only once.
 */
#include "RecordPanel.h"
#include "ScriptedPrompt.h"
#include "SessionFixture.h"
#include "SessionStores.h"
#include "TCustomer.h"
#include "TestDb.h"
#include "data/DbError.h"
#include "logic/BrokerStore.h"
#include "logic/CarrierStore.h"
#include "logic/CustomerStore.h"
#include "logic/QuoteStore.h"
#include "session/TDBM.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Saving an edit of a directory record that another workstation (or a restore) deleted meanwhile:
// refused with a message naming the record, nothing written, nothing logged.
class TestRecordGone : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void editOfDeletedRecord_data();
    void editOfDeletedRecord();
    void customerWindowKeepsEntry();
    void deletingTwiceLogsOnce();

private:
    Database& db() { return m_fx.dm->db(); }
    // Counts every syslog row. Tests compare it before and after, so seeded entries do not matter.
    int logged() { return db().value("SELECT COUNT(*) FROM syslog").toInt(); }
    SessionFixture m_fx;
};

void TestRecordGone::init()
{
    m_fx.start(QStringLiteral("张三"), QStringLiteral("广州"));
}

void TestRecordGone::cleanup()
{
    const bool unexpected = m_fx.unexpectedQuestion();
    m_fx.finish();
    QVERIFY2(!unexpected, "a question nobody expected was asked");
}

void TestRecordGone::editOfDeletedRecord_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("named");
    // The second column is the start each message must have, before "已不存在": the record's kind and
    // its name in quotes.
    QTest::newRow("customer") << "customer" << "客户“华丰物流”";
    QTest::newRow("contact person") << "custman" << "联系人“王五”";
    QTest::newRow("contact record") << "custlink" << "联系记录“报价”";
    QTest::newRow("carrier") << "zhuanxian" << "专线“顺达专线”";
    QTest::newRow("broker") << "HuangNiu" << "调车人员“李师傅”";
    QTest::newRow("quote") << "cargo_bj" << "运输报价“杭州”";
}

void TestRecordGone::editOfDeletedRecord()
{
    QFETCH(QString, table);
    QFETCH(QString, named);
    // The customer is created first because the contact person and contact record rows are saved
    // under custId.
    CustomerStore customers = sessionCustomerStore(m_fx.session());
    CarrierStore carriers(db());
    BrokerStore brokers(db());
    QuoteStore quotes = sessionQuoteStore(m_fx.session());
    const qint64 custId = customers.save(0, {{"公司名称", "华丰物流"}});

    // Writes the record (id 0: new), as its window's "保存" does.
    const auto save = [&](qint64 id) -> qint64 {
        // With id 0 the customer case returns the customer already saved above instead of adding a
        // second one.
        if (table == "customer") return id ? customers.save(id, {{"公司名称", "华丰物流"}, {"联系人", "刘一"}}) : custId;
        if (table == "custman") return customers.savePerson(id, custId, {{"姓名", "王五"}, {"手机", "13900000001"}});
        if (table == "custlink") return customers.saveRecord(id, custId, {{"事项", "报价"}});
        if (table == "zhuanxian")
            return carriers.save(id, {{"公司名称", "顺达专线"}, {"联系手机", "13700000009"}}).id;
        if (table == "HuangNiu") return brokers.save(id, QStringLiteral("广州-上海"), {{"Hname", "李师傅"}});
        return quotes.save(id, {{"city", "杭州"}, {"QGoods", "120"}});
    };
    const qint64 id = save(0);
    QVERIFY(id > 0);
    const int logBefore = logged();
    // The table name comes from the data rows, not from input.
    db().exec(QStringLiteral("DELETE FROM %1 WHERE id=?").arg(table), {id});

    try {
        save(id);
        QFAIL("the edit of a deleted record was taken");
    } catch (const RecordGone& e) {
        QVERIFY2(e.message().startsWith(named + QStringLiteral("已不存在")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("没有保存")), qPrintable(e.message()));
    }
    // The refused save must not put the row back under the same id.
    QCOMPARE(db().value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id=?").arg(table), {id}).toInt(), 0);
    QCOMPARE(logged(), logBefore);
}

// The customer window says so, keeps what was typed on screen and logs nothing.
void TestRecordGone::customerWindowKeepsEntry()
{
    const qint64 id = db().insert("INSERT INTO customer (公司名称, 关键词, 客户等级) VALUES (?,?,?)",
                                  {QStringLiteral("华丰物流"), QStringLiteral("广州"), QStringLiteral("来往客户")});
    TCustomer w(m_fx.session());
    QCOMPARE(w.grid()->currentValue("id").toLongLong(), id);
    RecordPanel* p = w.panel();
    auto* contact = qobject_cast<QLineEdit*>(p->field("联系人"));
    contact->setFocus();
    // keyClicks types as a user would, which moves the panel into editing.
    QTest::keyClicks(contact, "Liu");
    QVERIFY(p->editing());
    db().exec("DELETE FROM customer WHERE id=?", {id});
    const int logBefore = logged();
    p->saveButton()->click();
    QCOMPARE(m_fx.prompt->lastMessage(),
             QStringLiteral("客户“华丰物流”已不存在（可能已在另一工作站删除，或数据库已恢复），本次修改没有保存。"));
    // After the refusal the panel stays in editing mode, and both the typed and the loaded values
    // stay on screen so nothing is lost.
    QVERIFY(p->editing());
    QCOMPARE(contact->text(), QStringLiteral("Liu"));
    QCOMPARE(qobject_cast<QLineEdit*>(p->field("公司名称"))->text(), QStringLiteral("华丰物流"));
    QCOMPARE(logged(), logBefore);
    QCOMPARE(db().value("SELECT COUNT(*) FROM customer").toInt(), 0);
}

// A customer deleted at two workstations is logged as deleted once.
void TestRecordGone::deletingTwiceLogsOnce()
{
    CustomerStore store = sessionCustomerStore(m_fx.session());
    const qint64 id = store.save(0, {{"公司名称", "华丰物流"}});
    const int logBefore = logged();
    // The second removal finds no row and adds no log entry.
    store.remove(id);
    store.remove(id);
    QCOMPARE(logged(), logBefore + 1);
}

KARVEL_DB_TEST_MAIN_GUI(TestRecordGone)
#include "tst_recordgone.moc"
