/*
 * Runs a fixed set of odd texts through the list search bars, the customer and carrier pick lists,
 * the login, and the waybill, customer and carrier editors. The texts include quotes, SQL
 * fragments, LIKE wildcards, NUL, lone surrogates, and very long and numeric-looking strings. Each
 * data row starts from a fresh database. Before acting, each slot snapshots the row count of every
 * schema table with counts(), then compares afterwards with sameExcept, letting only the tables
 * the action writes differ. A DbError fails the row with its message, and saved text is read back
 * and compared with stored(); money boxes use their own rows and expect a ConversionError that
 * names the box.
 */
#include "HostilePayloads.h"
#include "TestDb.h"
#include "accounts/logic/CollectionListQuery.h"
#include "data/Database.h"
#include "data/Dialect.h"
#include "data/Money.h"
#include "data/Schema.h"
#include "directories/logic/CarrierStore.h"
#include "directories/logic/CustomerStore.h"
#include "dispatch/logic/DispatchListQuery.h"
#include "session/LoginService.h"
#include "waybills/logic/OrderListQuery.h"
#include "waybills/logic/WaybillStore.h"
#include "widgets/logic/SearchCondition.h"

#include <QMap>
#include <functional>
#include <QTest>

// Text no clerk should be able to hurt the database with: typed into search bars, pick lists, the
// login and the boxes of a waybill, on both engines. No SQL error, no table changed except the
// one the action writes, and amounts out of range refused naming their box.
namespace {

using HostilePayloads::nul;
// Shared data table for the _data slots below; each row gives the column payload.
void addPayloads() { HostilePayloads::add(); }

// What reaches the database of a text: no NUL, no broken UTF-16.
QString stored(const QString& s)
{
    // Builds the text the tests expect a save and load to give back. NUL characters are removed,
    // and the UTF-8 round trip replaces unpaired surrogates.
    QString t = s;
    t.remove(QChar(0));
    return QString::fromUtf8(t.toUtf8());
}

// A valid baseline waybill whose amounts agree: a total of 300, 300 paid now and 300 in the goods
// row. Only the box under test can then make a save fail.
WaybillForm waybill()
{
    WaybillForm f;
    f.origin = QStringLiteral("总部");
    f.destination = QStringLiteral("广州");
    f.acceptedAt = QDateTime(QDate(2024, 5, 6), QTime(9, 30));
    f.createdAt = f.acceptedAt;
    f.issuer = QStringLiteral("张三");
    f.shipper = QStringLiteral("华丰");
    f.consignee = QStringLiteral("南方贸易");
    f.total = QStringLiteral("300");
    f.paymentType = QStringLiteral("现付");
    f.pay = {QStringLiteral("300"), QString(), QString(), QString(), QString()};
    f.receiptCopies = QStringLiteral("1");
    f.rows[0] = {QStringLiteral("机器"), QStringLiteral("木箱"), QStringLiteral("3"), QString(), QString(),
                 QStringLiteral("300"),  QString(),           QString(),          QString(), QString(), QString()};
    return f;
}

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<Database> m_db;

    // Row counts of every table, to see that nothing but the action's own tables changed.
    QMap<QString, qint64> counts()
    {
        // The table names come from Schema, not from the payload, and are concatenated into the
        // SQL directly.
        QMap<QString, qint64> m;
        for (const Schema::Table& t : Schema::tables())
            m.insert(t.name, m_db->value(QStringLiteral("SELECT COUNT(*) FROM ") + t.name).toLongLong());
        return m;
    }
    // Takes the maps by value so the written tables can be dropped from both before the rest are
    // compared.
    static void sameExcept(QMap<QString, qint64> before, QMap<QString, qint64> after, const QStringList& written)
    {
        for (const QString& t : written) before.remove(t), after.remove(t);
        QCOMPARE(after, before);
    }

private slots:
    void init()
    {
        // init runs before each data row, so every payload starts from a new database holding one
        // saved waybill and one customer.
        m_db = TestDb::fresh();
        WaybillStore(*m_db).save(waybill(), WaybillStore::Mode::New, 0, QStringLiteral("张三"));
        m_db->exec(QStringLiteral("INSERT INTO customer (公司名称, 手机, 客户等级) VALUES (?, ?, ?)"),
                   {QStringLiteral("华丰"), QStringLiteral("13800000001"), QStringLiteral("来往客户")});
    }
    void cleanup() { m_db.reset(); }

    // Every field and operator of the waybill list's search bar.
    void searchBar_data() { addPayloads(); }
    void searchBar()
    {
        QFETCH(QString, payload);
        const auto before = counts();
        // Covers every field of the spec times every operator from Like through Less, both as
        // administrator and as branch clerk of 总部.
        const int fields = OrderListQuery::searchSpec().fields.size();
        for (int field = 0; field < fields; ++field)
            for (int op = SearchCondition::Like; op <= SearchCondition::Less; ++op)
                for (bool admin : {true, false}) {
                    const ListQuery q = OrderListQuery::search(admin, QStringLiteral("总部"), field, op, payload,
                                                               m_db->dialect());
                    const SqlPart sql = q.full(m_db->dialect());
                    QList<QSqlRecord> rows;
                    try {
                        // A DbError means the engine rejected the SQL built from the payload; the
                        // message reports which field and operator.
                        rows = m_db->rows(sql.sql, sql.params);
                    } catch (const DbError& e) {
                        QFAIL(qPrintable(QStringLiteral("field %1 op %2: %3").arg(field).arg(op).arg(e.message())));
                    }
                    // Typed wildcards match only themselves: the stored waybill holds none of them.
                    if (op == SearchCondition::Like || op == SearchCondition::Equal) QCOMPARE(rows.size(), 0);
                }
        // Searches write nothing, so no table may change.
        sameExcept(before, counts(), {});
    }

    // The search bars of every other list window: the distribution centre, the money lists and
    // the directories, each as a branch clerk and as an administrator.
    void otherSearchBars_data() { addPayloads(); }
    void otherSearchBars()
    {
        QFETCH(QString, payload);
        // A list window reduced to its base query and the search fields its bar offers.
        struct Bar
        {
            QString name;
            ListQuery base;
            SearchSpec spec;
        };
        QList<Bar> bars;
        // The dispatch, collection and customer bars take the admin flag. The carrier bar is added
        // once, after the loop, because it has no admin variant.
        for (bool admin : {true, false}) {
            const QString who = admin ? QStringLiteral(" (admin)") : QString();
            for (auto stage : {DispatchListQuery::Stage::Waiting, DispatchListQuery::Stage::OnTheWay})
                bars.append({QStringLiteral("dispatch %1").arg(int(stage)) + who,
                             DispatchListQuery::query(stage, admin, QStringLiteral("总部")),
                             DispatchListQuery::searchSpec(stage)});
            for (const QString& c : CollectionListQuery::classNames()) {
                const auto d = CollectionListQuery::declaration(c, admin, QStringLiteral("总部"));
                bars.append({c + who, d.query, d.searchSpec});
            }
            // The callback does nothing; the store is built only to get its search query.
            const CustomerStore customers(*m_db, {QStringLiteral("张三"), QStringLiteral("总部"), admin},
                                          [](const QString&, const QString&) {});
            bars.append({QStringLiteral("customers") + who, customers.search(), CustomerStore::searchSpec()});
        }
        bars.append({QStringLiteral("carriers"), CarrierStore::search(), CarrierStore::searchSpec()});
        const auto before = counts();
        for (const Bar& bar : bars)
            for (int field = 0; field < bar.spec.fields.size(); ++field)
                for (int op = SearchCondition::Like; op <= SearchCondition::Less; ++op) {
                    ListQuery q = bar.base;
                    // The typed condition is prepended to the base query's own conditions.
                    q.where.prepend(SearchCondition::build(bar.spec, field, op, payload, m_db->dialect()));
                    const SqlPart sql = q.full(m_db->dialect());
                    QList<QSqlRecord> rows;
                    try {
                        rows = m_db->rows(sql.sql, sql.params);
                    } catch (const DbError& e) {
                        QFAIL(qPrintable(QStringLiteral("%1, field %2, op %3: %4").arg(bar.name).arg(field).arg(op).arg(e.message())));
                    }
                    if (op == SearchCondition::Like || op == SearchCondition::Equal)
                        QVERIFY2(rows.isEmpty(), qPrintable(bar.name));
                }
        sameExcept(before, counts(), {});
    }

    // The pick lists of customers and carriers search name and mobile with the typed text.
    void pickLists_data() { addPayloads(); }
    void pickLists()
    {
        QFETCH(QString, payload);
        const auto before = counts();
        const Dialect& d = m_db->dialect();
        // escapeLike turns typed wildcards into literals before the text is wrapped in % for a
        // contains match. The same pattern binds to both columns of the OR.
        const QString pattern = u'%' + escapeLike(payload) + u'%';
        for (const auto& [table, a, b] : {std::tuple{"customer", "公司名称", "手机"}, std::tuple{"zhuanxian", "公司名称", "联系手机"}}) {
            ListQuery q;
            q.head = QStringLiteral("SELECT * FROM ") + QString::fromUtf8(table);
            q.where = {{d.like(QString::fromUtf8(a)) + QStringLiteral(" OR ") + d.like(QString::fromUtf8(b)), {pattern, pattern}}};
            q.orderBy = QStringLiteral("id");
            q.limit = 15;
            const SqlPart sql = q.full(d);
            try {
                // No seeded row contains the payload as a literal substring, so no row comes back.
                QCOMPARE(m_db->rows(sql.sql, sql.params).size(), 0);
            } catch (const DbError& e) {
                QFAIL(qPrintable(e.message()));
            }
        }
        sameExcept(before, counts(), {});
    }

    // The login finds nobody and writes nothing.
    void login_data() { addPayloads(); }
    void login()
    {
        QFETCH(QString, payload);
        const auto before = counts();
        try {
            // Tries the payload as both name and password, then as admin's password; neither
            // attempt may be found.
            QVERIFY(!LoginService::check(*m_db, payload, payload).found);
            QVERIFY(!LoginService::check(*m_db, QStringLiteral("admin"), payload).found);
        } catch (const DbError& e) {
            QFAIL(qPrintable(e.message()));
        }
        sameExcept(before, counts(), {});
    }

    // Every text box of a waybill takes the text as it is (what the database can hold of it) and
    // only the waybill's own tables and the log change.
    void waybillTextBoxes_data() { addPayloads(); }
    void waybillTextBoxes()
    {
        QFETCH(QString, payload);
        WaybillForm f = waybill();
        // Seventeen text boxes, the goods row included, all receive the same payload.
        for (QString* box : {&f.number, &f.origin, &f.destination, &f.issuer, &f.shipper, &f.shipperMobile,
                             &f.shipperAddress, &f.consignee, &f.consigneeMobile, &f.consigneeAddress, &f.paymentType,
                             &f.deliveryMode, &f.rebateSettlement, &f.remark, &f.rows[0].name, &f.rows[0].packing,
                             &f.rows[0].pieces})
            *box = payload;
        const auto before = counts();
        WaybillStore store(*m_db);
        WaybillStore::Saved saved;
        try {
            saved = store.save(f, WaybillStore::Mode::New, 0, QStringLiteral("张三"));
        } catch (const DbError& e) {
            QFAIL(qPrintable(e.message().left(300)));
        }
        // Saving a new waybill may write only its order, its detail rows and the log.
        sameExcept(before, counts(), {QStringLiteral("SaleOrder"), QStringLiteral("SaleOrderDetail"), QStringLiteral("syslog")});
        WaybillForm back;
        // The waybill is read back by the id the save returned, and five of the boxes are compared
        // against stored(payload).
        QVERIFY(store.load(saved.id, &back));
        QCOMPARE(back.number, stored(payload));
        QCOMPARE(back.shipper, stored(payload));
        QCOMPARE(back.remark, stored(payload));
        QCOMPARE(back.rows[0].name, stored(payload));
        QCOMPARE(back.rows[0].pieces, stored(payload));
    }

    // Every text box of the customer and carrier editors, likewise.
    void directoryTextBoxes_data() { addPayloads(); }
    void directoryTextBoxes()
    {
        QFETCH(QString, payload);
        auto before = counts();
        CustomerStore customers(*m_db, {QStringLiteral("张三"), QStringLiteral("总部"), true},
                                [](const QString&, const QString&) {});
        QVariantMap c;
        // Every customer column receives the payload.
        for (const QString& column : CustomerStore::columns()) c.insert(column, payload);
        qint64 id = 0;
        try {
            id = customers.save(0, c);
        } catch (const DbError& e) {
            QFAIL(qPrintable(e.message().left(300)));
        }
        sameExcept(before, counts(), {QStringLiteral("customer"), QStringLiteral("syslog")});
        QCOMPARE(customers.load(id).value(QStringLiteral("公司名称")).toString(), stored(payload));
        QCOMPARE(customers.load(id).value(QStringLiteral("备注")).toString(), stored(payload));

        before = counts();
        QVariantMap z;
        for (const QString& column : CarrierStore::columns()) z.insert(column, payload);
        // The contact mobile gets a plain number instead of the payload.
        z.insert(QStringLiteral("联系手机"), QStringLiteral("13912345678"));
        CarrierStore carriers(*m_db);
        CarrierStore::Result r;
        try {
            r = carriers.save(0, z);
        } catch (const DbError& e) {
            QFAIL(qPrintable(e.message().left(300)));
        }
        // If the payload stores as blank once trimmed, the store must answer Empty and the
        // remaining checks are skipped.
        if (stored(payload).trimmed().isEmpty()) {
            QCOMPARE(r.outcome, CarrierStore::Outcome::Empty);
            return;
        }
        QCOMPARE(r.outcome, CarrierStore::Outcome::Saved);
        sameExcept(before, counts(), {QStringLiteral("zhuanxian"), QStringLiteral("syslog")});
        QCOMPARE(carriers.load(r.id).value(QStringLiteral("公司名称")).toString(), stored(payload));
    }

    // Every money box of a waybill: a number the database cannot hold exactly, or a negative one,
    // is refused with the box's name and nothing is written.
    void waybillMoneyBoxes_data()
    {
        // Refused: out of double range, negative, 20 and 16 integer digits, three decimals, text,
        // and NUL. Accepted: the largest amount with thousands separators (15 integer digits and
        // two decimals), and full-width digits with a full-width point.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1e309") << QStringLiteral("1e309") << false;
        QTest::newRow("negative") << QStringLiteral("-100") << false;
        QTest::newRow("20 digits") << QStringLiteral("99999999999999999999") << false;
        QTest::newRow("16 digits") << QStringLiteral("1234567890123456") << false;
        QTest::newRow("three decimals") << QStringLiteral("1.005") << false;
        QTest::newRow("text") << QStringLiteral("'; drop table SaleOrder; --") << false;
        QTest::newRow("NUL") << nul() << false;
        QTest::newRow("largest") << QStringLiteral("999,999,999,999,999.99") << true;
        QTest::newRow("full-width") << QStringLiteral("１２３．５０") << true;
    }
    void waybillMoneyBoxes()
    {
        QFETCH(QString, payload);
        QFETCH(bool, accepted);
        using Box = std::function<QString&(WaybillForm&)>;
        // Each box is a lambda returning a reference to its field in the form, paired with the
        // name the error message must contain.
        const QList<std::pair<QString, Box>> boxes = {
            {QStringLiteral("总金额"), [](WaybillForm& f) -> QString& { return f.total; }},
            {QStringLiteral("现付"), [](WaybillForm& f) -> QString& { return f.pay.nowPay; }},
            {QStringLiteral("到付"), [](WaybillForm& f) -> QString& { return f.pay.toPay; }},
            {QStringLiteral("回单付"), [](WaybillForm& f) -> QString& { return f.pay.backPay; }},
            {QStringLiteral("代收货款"), [](WaybillForm& f) -> QString& { return f.pay.collect; }},
            {QStringLiteral("回扣"), [](WaybillForm& f) -> QString& { return f.pay.rebate; }},
            {QStringLiteral("运费"), [](WaybillForm& f) -> QString& { return f.rows[0].freight; }},
            {QStringLiteral("提货费"), [](WaybillForm& f) -> QString& { return f.rows[0].pickup; }},
            {QStringLiteral("送货费"), [](WaybillForm& f) -> QString& { return f.rows[0].delivery; }},
            {QStringLiteral("其他费"), [](WaybillForm& f) -> QString& { return f.rows[0].other; }},
            {QStringLiteral("货物保价"), [](WaybillForm& f) -> QString& { return f.rows[0].declared; }},
            {QStringLiteral("保险费"), [](WaybillForm& f) -> QString& { return f.rows[0].insurance; }},
        };
        WaybillStore store(*m_db);
        for (const auto& [name, box] : boxes) {
            // A fresh baseline form for each box, so only one box holds the payload at a time.
            WaybillForm f = waybill();
            box(f) = payload;
            // Counts are taken per box, because accepted saves add rows that later boxes must not
            // be charged with.
            const auto before = counts();
            try {
                store.save(f, WaybillStore::Mode::New, 0, QStringLiteral("张三"));
                QVERIFY2(accepted, qPrintable(name + QStringLiteral(" took ") + payload));
            } catch (const ConversionError& e) {
                QVERIFY2(!accepted, qPrintable(e.message()));
                QVERIFY2(e.message().contains(name), qPrintable(e.message()));
                sameExcept(before, counts(), {});
            } catch (const DbError& e) {
                QFAIL(qPrintable(name + QStringLiteral(": ") + e.message()));
            }
        }
    }
};

KARVEL_DB_TEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
