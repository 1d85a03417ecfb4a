#include "DispatchFixture.h"
#include "SessionFixture.h"
#include "TOrderHereForm.h"
#include "TScanArrival.h"
#include "TZhuanXianOrder.h"
#include "TZhuanxMin.h"
#include "logic/DispatchStore.h"
#include "logic/ScanArrival.h"
#include "widgets/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using DispatchFixture::addWaybill;
using DispatchFixture::count;
using DispatchFixture::flag;
using R = ScanArrival::Result;

// Arrival by scanner: the first label of a waybill on its way records the arrival (once), later
// labels count its pieces; labels of waybills that cannot arrive write nothing and sound apart.
class TestScanArrival : public QObject
{
    Q_OBJECT

    SessionFixture m_s;
    Database& db() { return m_s.dm->db(); }

    qint64 waybill(const QString& number, int zxing, const QStringList& pieces, const QString& branch = QStringLiteral("上海"))
    {
        DispatchFixture::Waybill w;
        w.number = number;
        w.zxing = zxing;
        w.branch = branch;
        const qint64 id = addWaybill(db(), w);
        for (const QString& p : pieces)
            db().exec("INSERT INTO SaleOrderDetail (orderid, 货物名称, 件数) VALUES (?, '机器', ?)", {id, p});
        return id;
    }

private slots:
    void init() { m_s.start(QStringLiteral("李四"), QStringLiteral("上海")); }
    void cleanup()
    {
        TScanArrival::setSoundPlayer({});
        m_s.finish();
    }

    // 2 + 1 pieces: the first scan records the arrival, the next two count, a fourth counts
    // nothing; one tracking row and zxing 2 however often the label is scanned.
    void scanningTwiceRecordsOnce()
    {
        const qint64 id = waybill("000301", 1, {"2", "1"});
        ScanArrival scan(db(), m_s.dm->UserName, false, m_s.dm->Dept);
        QList<R> results;
        QStringList counts;
        for (int i = 0; i < 4; ++i) {
            const ScanArrival::Outcome o = scan.scan(i == 1 ? " 000301\r\n" : "000301");
            results << o.result;
            counts << QStringLiteral("%1/%2").arg(scan.lines().at(o.line).scanned).arg(scan.lines().at(o.line).pieces);
        }
        QCOMPARE(results, QList<R>({R::Recorded, R::PieceCounted, R::PieceCounted, R::AllScanned}));
        QCOMPARE(counts, QStringList({"1/3", "2/3", "3/3", "3/3"}));
        QCOMPARE(flag(db(), "zxing", id), 2);
        QCOMPARE(count(db(), "OrderHere", id), 1);
        QCOMPARE(db().value("SELECT here FROM OrderHere WHERE orderid=?", {id}).toString(), DispatchStore::arrivalText());
        QCOMPARE(db().value("SELECT huser FROM OrderHere WHERE orderid=?", {id}).toString(), QStringLiteral("李四"));
        QCOMPARE(scan.lines().size(), 1);
    }

    // Labels that cannot arrive write nothing and are told apart by their sound.
    void refusedLabelsWriteNothing_data()
    {
        QTest::addColumn<int>("zxing");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("sound");
        QTest::newRow("unknown") << 1 << "上海" << "999999" << int(R::Unknown) << 3;
        QTest::newRow("not dispatched") << 0 << "上海" << "000401" << int(R::NotDispatched) << 2;
        QTest::newRow("already arrived") << 2 << "上海" << "000401" << int(R::AlreadyArrived) << 1;
        QTest::newRow("another branch's") << 1 << "北京" << "000401" << int(R::OtherBranch) << 2;
    }
    void refusedLabelsWriteNothing()
    {
        QFETCH(int, zxing);
        QFETCH(QString, branch);
        QFETCH(QString, scanned);
        QFETCH(int, result);
        QFETCH(int, sound);
        const qint64 id = waybill("000401", zxing, {"1"}, branch);
        ScanArrival scan(db(), m_s.dm->UserName, false, m_s.dm->Dept);
        for (int i = 0; i < 2; ++i) {
            const ScanArrival::Outcome o = scan.scan(scanned);
            QCOMPARE(int(o.result), result);
            QCOMPARE(ScanArrival::soundOf(o.result), sound);
            QVERIFY(o.message.contains(scanned));
        }
        QCOMPARE(flag(db(), "zxing", id), zxing);
        QCOMPARE(count(db(), "OrderHere", id), 0);
    }

    // Another workstation records the arrival between the lookup and the update: refused, not
    // written twice.
    void arrivalElsewhereMeanwhile()
    {
        const qint64 id = waybill("000501", 1, {"1"});
        DispatchStore(db(), "王五").arrive(id);
        ScanArrival scan(db(), m_s.dm->UserName, true, QString());
        QCOMPARE(scan.scan("000501").result, R::AlreadyArrived);
        QCOMPARE(count(db(), "OrderHere", id), 1);
    }

    // The window, from the goods-tracking list's menu: the box keeps the focus, the list grows
    // newest first, each kind of label sounds its own way, and closing refreshes the list.
    void scanWindowFromTrackingList()
    {
        m_s.dm->AdminUser = false;
        const qint64 a = waybill("000601", 1, {"2"});
        waybill("000602", 0, {"1"});
        TOrderHereForm form(db());
        form.show();
        QCOMPARE(form.grid()->rowCount(), 1);
        QList<int> sounds;
        TScanArrival::setSoundPlayer([&](int kind) { sounds << kind; });
        QAction* open = form.menuAction(QStringLiteral("扫描到货"));
        QVERIFY(open);
        QStringList rows;
        QString focusName;
        QTimer::singleShot(0, this, [&] {
            auto* d = qobject_cast<TScanArrival*>(QApplication::activeModalWidget());
            if (!d) return;
            for (const char* number : {"000601", "000602", "000601", "000601", "777"}) {
                QTest::keyClicks(d->box(), number);
                QTest::keyClick(d->box(), Qt::Key_Return);
            }
            focusName = d->focusWidget() ? d->focusWidget()->objectName() : QString();
            for (int r = 0; r < d->list()->rowCount(); ++r)
                rows << QStringLiteral("%1 %2 %3").arg(d->list()->item(r, 0)->text(), d->list()->item(r, 2)->text(),
                                                       d->list()->item(r, 3)->text());
            if (!qEnvironmentVariableIsEmpty("KARVEL_SCREENSHOT")) d->grab().save(qEnvironmentVariable("KARVEL_SCREENSHOT"));
            QVERIFY(d->isVisible()); // Enter never closed it
            d->reject();
        });
        open->trigger();
        QCOMPARE(sounds, QList<int>({0, 2, 0, 1, 3}));
        QCOMPARE(rows, QStringList({"000601 2/2 已到货", "000602 1/1 未发货"}));
        QCOMPARE(focusName, QStringLiteral("运单号"));
        QCOMPARE(flag(db(), "zxing", a), 2);
        QCOMPARE(form.grid()->rowCount(), 0); // the arrived waybill left the list
    }

    // The distribution centre's queue takes a scanned number like the waybill list: exactly
    // that waybill, though another number starts with it; Enter again opens its consignment.
    void scannedNumberInDispatchQueue()
    {
        m_s.dm->AdminUser = true;
        const qint64 a = waybill("000701", 0, {"1"});
        waybill("0007011", 0, {"1"});
        TZhuanxMin queue(db());
        queue.show();
        QCOMPARE(queue.grid()->rowCount(), 2);
        QLineEdit* box = queue.searchBar()->valueBox();
        box->setFocus();
        QTest::keyClicks(box, "000701");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(queue.grid()->rowCount(), 1);
        QCOMPARE(queue.grid()->currentValue("id").toLongLong(), a);
        QString opened;
        QTimer::singleShot(0, this, [&] {
            if (auto* d = qobject_cast<TZhuanXianOrder*>(QApplication::activeModalWidget())) {
                opened = d->OrderID;
                d->reject();
            }
        });
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(opened, QString::number(a));
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestScanArrival)
#include "tst_scanarrival.moc"
