#include "AccountsFixture.h"
#include "TestDb.h"
#include "accounts/logic/CollectionListQuery.h"
#include "backup/Backup.h"
#include "data/Money.h"

#include <QSemaphore>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <thread>

// The money lists' footer sums the server keeps (the whole-life walk compares them with the rows
// after every step of a waybill's life): here what a walk on one connection cannot show.
class TestListTotals : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void feeAndWaybillChangedAtOnce_data();
    void feeAndWaybillChangedAtOnce();
    void foldingKeepsTheSums();
    void searchSumsTheRows();
    void restoreWorksThemOut();
};

namespace {

// The footer sums as the list's grid asks for them, and the sums of its rows, as texts.
QPair<QStringList, QStringList> sums(Database& db, const QString& cls, const QString& dept = {})
{
    const AccountsFixture::ListSums s = AccountsFixture::listSums(db, cls, dept);
    QPair<QStringList, QStringList> out;
    for (int i = 0; i < s.fields.size(); ++i) {
        out.first << s.shown.at(i).toPlainText();
        out.second << s.rows.at(i).toPlainText();
    }
    return out;
}

void compareAll(Database& db)
{
    for (const QString& cls : CollectionListQuery::classNames())
        for (const QString& dept : {QString(), QStringLiteral("上海")}) {
            const auto s = sums(db, cls, dept);
            QVERIFY2(s.first == s.second, qPrintable(cls + u' ' + dept + u' ' + s.first.join(u',') +
                                                     QStringLiteral(" ≠ ") + s.second.join(u',')));
        }
}

// A waybill to pay on delivery, handed to a carrier for a fee of 20.
qint64 dispatched(Database& db, const QString& number)
{
    const qint64 id = db.insert(
        QStringLiteral("INSERT INTO SaleOrder (运单号, 目的网点, 付款方式, 总金额, 到付, topay, nowpay, zxing, zxpay) "
                       "VALUES (?, '上海', '到付', 100, 100, 1, 0, 1, 0)"),
        {number});
    db.exec(QStringLiteral("INSERT INTO ZhuanXianOrder (orderid, 承运方, 承运费) VALUES (?, '顺达', 20)"), {id});
    return id;
}

bool keptHere()
{
    return TestDb::backend() == TestDb::Backend::PostgreSQL;
}

} // namespace

void TestListTotals::init()
{
    if (!keptHere() && QByteArray(QTest::currentTestFunction()) != "searchSumsTheRows")
        QSKIP("only the server keeps the sums; elsewhere the rows are summed");
}

void TestListTotals::feeAndWaybillChangedAtOnce_data()
{
    QTest::addColumn<bool>("waybillFirst");
    QTest::newRow("the waybill first") << true;
    QTest::newRow("the fee first") << false;
}

// Two workstations: one collects the waybill's 到付 (which ends the carrier's part of it), the
// other changes the carrier's fee at the same moment. Whichever commits first, the sums follow both.
void TestListTotals::feeAndWaybillChangedAtOnce()
{
    QFETCH(bool, waybillFirst);
    auto db = TestDb::fresh();
    const qint64 id = dispatched(*db, QStringLiteral("A1"));
    const ConnectionString cs = TestDb::lastConnection();
    QSemaphore feeChanged, waybillChanged;
    std::thread other([&] {
        auto b = Database::open(cs, QStringLiteral("other"));
        b->transaction([&] {
            if (waybillFirst) waybillChanged.acquire();
            b->exec(QStringLiteral("UPDATE ZhuanXianOrder SET 承运费=35 WHERE orderid=?"), {id});
            feeChanged.release();
            if (!waybillFirst) QThread::msleep(300); // the waybill's change waits for this commit
        });
    });
    db->transaction([&] {
        if (!waybillFirst) feeChanged.acquire();
        db->exec(QStringLiteral("UPDATE SaleOrder SET topay=2, zxpay=4 WHERE id=?"), {id});
        if (waybillFirst) {
            waybillChanged.release();
            QThread::msleep(300); // the fee's change waits for this commit
        }
    });
    other.join();
    if (waybillFirst) feeChanged.acquire();
    compareAll(*db);
    // And back: the waybill open again with the new fee.
    db->exec(QStringLiteral("UPDATE SaleOrder SET topay=1, zxpay=0 WHERE id=?"), {id});
    compareAll(*db);
    QCOMPARE(sums(*db, QStringLiteral("TZhuanxPayMin")).first, QStringList{QStringLiteral("35")});
}

// Each change adds a row of differences; reading folds them into one per list and branch.
void TestListTotals::foldingKeepsTheSums()
{
    auto db = TestDb::fresh();
    for (int i = 0; i < 40; ++i)
        dispatched(*db, QStringLiteral("B%1").arg(i));
    for (int round = 0; round < 15; ++round)
        db->exec(QStringLiteral("UPDATE ZhuanXianOrder SET 承运费=承运费+1"));
    const qint64 before = db->value(QStringLiteral("SELECT COUNT(*) FROM listtotal")).toLongLong();
    QVERIFY2(before >= 600, qPrintable(QString::number(before)));
    compareAll(*db);
    const qint64 after = db->value(QStringLiteral("SELECT COUNT(*) FROM listtotal")).toLongLong();
    QVERIFY2(after < 20, qPrintable(QString::number(after)));
    QCOMPARE(sums(*db, QStringLiteral("TZhuanxPayMin"), QStringLiteral("上海")).first,
             QStringList{QStringLiteral("1400")});
    // Emptied at once: TRUNCATE fires no row trigger.
    db->execRaw(QStringLiteral("TRUNCATE ZhuanXianOrder"));
    compareAll(*db);
}

// A search (or any further condition) sums the rows it finds, not the kept sums of the whole list;
// an engine that keeps none always sums the rows.
void TestListTotals::searchSumsTheRows()
{
    auto db = TestDb::fresh();
    dispatched(*db, QStringLiteral("C1"));
    dispatched(*db, QStringLiteral("C2"));
    auto d = CollectionListQuery::declaration(QStringLiteral("TOrderToMin"));
    // Elsewhere the list as declared sums its rows too.
    QCOMPARE(d.query.sums(db->dialect(), d.footerSums).sql.contains(QStringLiteral("karvel_list_sums")), keptHere());
    d.query.where.prepend({QStringLiteral("s.运单号=?"), {QStringLiteral("C1")}});
    const SqlPart found = d.query.sums(db->dialect(), d.footerSums);
    QVERIFY(!found.sql.contains(QStringLiteral("karvel_list_sums")));
    QCOMPARE(Money::fromVariant(db->value(found.sql, found.params)).toPlainText(), QStringLiteral("100"));
    // A clerk without a branch finds no row of 专线付款, and its footer sums none either.
    const auto noBranch = CollectionListQuery::declaration(QStringLiteral("TZhuanxPayMin"), false, QString());
    const SqlPart none = noBranch.query.sums(db->dialect(), noBranch.footerSums);
    QCOMPARE(Money::fromVariant(db->value(none.sql, none.params)), Money());
}

// A restore loads the rows with the triggers standing aside and works the sums out once.
void TestListTotals::restoreWorksThemOut()
{
    auto source = TestDb::fresh();
    for (int i = 0; i < 5; ++i)
        dispatched(*source, QStringLiteral("D%1").arg(i));
    source->exec(QStringLiteral("UPDATE SaleOrder SET nowpay=1, 现付=7"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("b.kvb"));
    Backup::backup(*source, file);
    auto target = TestDb::fresh();
    dispatched(*target, QStringLiteral("X1")); // replaced by the backup's rows
    Backup::restore(file, *target, true);
    compareAll(*target);
    QCOMPARE(sums(*target, QStringLiteral("TOrderMin")).first, QStringList{QStringLiteral("35")});
    QCOMPARE(sums(*target, QStringLiteral("TZhuanxPayMin")).first, QStringList{QStringLiteral("100")});
    // The triggers work again after it.
    dispatched(*target, QStringLiteral("D9"));
    compareAll(*target);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestListTotals tc;
    return TestDb::runAll(&tc, argc, argv);
}
#include "tst_listtotals.moc"
