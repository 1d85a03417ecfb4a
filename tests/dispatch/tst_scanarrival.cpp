/*
 * Checks arrival by scanner at two levels: the ScanArrival logic called directly, and the
 * TScanArrival window opened from the goods-tracking list and from the main window's F8 entry. A
 * last test checks that a scanned number, or a label code, typed into the dispatch queue's search
 * box finds exactly that waybill. waybill() seeds a waybill with a given zxing state and branch,
 * and its goods lines; their 件数 add up to the piece count that labels are checked against. Each
 * outcome is rendered as the result name, followed by scanned/pieces whenever the scan matched a
 * waybill. The sound player is a hook that tests replace and cleanup() resets.
 */
#include "DispatchFixture.h"
#include "DispatchWindows.h"
#include "SessionFixture.h"
#include "TOrderHereForm.h"
#include "TScanArrival.h"
#include "TZhuanXianOrder.h"
#include "TZhuanxMin.h"
#include "app/TMian.h"
#include "logic/DispatchStore.h"
#include "logic/ScanArrival.h"
#include "widgets/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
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

    // Each entry becomes one goods line, and the piece count is their sum: {"2", "1"} gives three
    // pieces, labelled -1 to -3.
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
        // The hook set in scanWindowFromTrackingList captures that test's locals by reference, so
        // it is cleared before they could be used again.
        TScanArrival::setSoundPlayer({});
        m_s.finish();
    }

    // The words used in the expected outcome strings, one per result.
    static QString name(R r)
    {
        switch (r) {
        case R::Recorded: return "recorded";
        case R::PieceCounted: return "counted";
        case R::Repeated: return "repeated";
        case R::NoPiece: return "no piece";
        case R::AlreadyArrived: return "already arrived";
        case R::NotDispatched: return "not dispatched";
        case R::OtherBranch: return "other branch";
        case R::Unknown: return "unknown";
        case R::WrongPiece: return "wrong piece";
        }
        return {};
    }

    // Each label names its piece ("number-n"): distinct pieces count once each, a repeat says so
    // and counts nothing, a plain number counts no piece, a piece the waybill has not got and a
    // foreign number write nothing. The arrival is recorded once, on the first accepted scan.
    void piecesCountedOnce_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("scans");
        QTest::addColumn<QStringList>("outcomes"); // result and count after each scan
        // The label with spaces and CRLF around it still counts piece 3: 2 + 1 pieces allow labels
        // -1 to -3.
        QTest::newRow("every piece once")
            << "000301" << QStringList{"2", "1"} << QStringList{"000301-1", " 000301-3\r\n", "000301-2"}
            << QStringList{"recorded 1/3", "counted 2/3", "counted 3/3"};
        QTest::newRow("one label six times")
            << "000301" << QStringList{"4"} << QStringList(6, "000301-1")
            << QStringList{"recorded 1/4", "repeated 1/4", "repeated 1/4", "repeated 1/4", "repeated 1/4", "repeated 1/4"};
        QTest::newRow("plain number counts no piece")
            << "000301" << QStringList{"3"} << QStringList{"000301", "000301-2", "000301"}
            << QStringList{"recorded 0/3", "counted 1/3", "no piece 1/3"};
        // -3 is past the two pieces and is refused before any arrival, so no count follows it; the
        // first accepted label, -2, records the arrival.
        QTest::newRow("piece past the count")
            << "000301" << QStringList{"2"} << QStringList{"000301-3", "000301-2", "000301-9"}
            << QStringList{"wrong piece", "recorded 1/2", "wrong piece 1/2"};
        // Other numbers, a bare dash and piece 0 are all unknown, not wrong pieces.
        QTest::newRow("foreign numbers") << "000301" << QStringList{"2"} << QStringList{"000302-1", "999-1", "-1", "000301-0"}
                                         << QStringList{"unknown", "unknown", "unknown", "unknown"};
        // The number has a dash of its own, so the whole of it must match first, and only the part
        // after it is the piece.
        QTest::newRow("number with a dash of its own")
            << "SZ-2" << QStringList{"3"} << QStringList{"SZ-2", "SZ-2-2", "SZ-2-3", "SZ-2-2"}
            << QStringList{"recorded 0/3", "counted 1/3", "counted 2/3", "repeated 2/3"};
    }
    void piecesCountedOnce()
    {
        QFETCH(QString, number);
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, scans);
        QFETCH(QStringList, outcomes);
        // zxing 1: dispatched and on its way, the only state a scan may record an arrival for.
        const qint64 id = waybill(number, 1, pieces);
        ScanArrival scan(db(), m_s.dm->UserName, false, m_s.dm->Dept);
        QStringList got;
        bool recorded = false;
        for (const QString& s : scans) {
            const ScanArrival::Outcome o = scan.scan(s);
            QString g = name(o.result);
            // line is the waybill's index in scan.lines() when the scan matched one, and negative
            // otherwise, so unknown labels show only their name.
            if (o.line >= 0) g += QStringLiteral(" %1/%2").arg(scan.lines().at(o.line).scanned).arg(scan.lines().at(o.line).pieces);
            got << g;
            // Remembers whether any scan recorded the arrival; that decides the flag and the
            // OrderHere count checked after the loop.
            recorded = recorded || o.result == R::Recorded;
            if (o.result == R::Repeated) QVERIFY2(o.message.contains(QStringLiteral("已扫过")), qPrintable(o.message));
            // Every outcome, accepted or refused, carries a message.
            QVERIFY(!o.message.isEmpty());
        }
        QCOMPARE(got, outcomes);
        QCOMPARE(flag(db(), "zxing", id), recorded ? 2 : 1);
        QCOMPARE(count(db(), "OrderHere", id), recorded ? 1 : 0);
        if (recorded) {
            QCOMPARE(db().value("SELECT here FROM OrderHere WHERE orderid=?", {id}).toString(), DispatchStore::arrivalText());
            QCOMPARE(db().value("SELECT huser FROM OrderHere WHERE orderid=?", {id}).toString(), QStringLiteral("李四"));
            QCOMPARE(scan.lines().size(), 1);
        }
    }

    // Labels that cannot arrive write nothing and are told apart by their sound.
    void refusedLabelsWriteNothing_data()
    {
        QTest::addColumn<int>("zxing");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("sound");
        // The sound numbers here match those heard in scanWindowFromTrackingList: not dispatched
        // and another branch share 2.
        QTest::newRow("unknown") << 1 << "上海" << "999999" << int(R::Unknown) << 3;
        QTest::newRow("unknown label") << 1 << "上海" << "999999-2" << int(R::Unknown) << 3;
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
        // Scanning the same label twice shows that a refused label is refused alike each time, and
        // its message quotes what was scanned.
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
        // The arrival is recorded by another user before the scanner sees the label; the scan must
        // refuse it and leave the single record.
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
        // Not dispatched, so the tracking list shows only 000601.
        waybill("000602", 0, {"1"});
        TOrderHereForm form(m_s.session());
        form.show();
        QCOMPARE(form.grid()->rowCount(), 1);
        QList<int> sounds;
        // Records each sound in order instead of playing it.
        TScanArrival::setSoundPlayer([&](int kind) { sounds << kind; });
        QAction* open = form.menuAction(QStringLiteral("扫描到货"));
        QVERIFY(open);
        QStringList rows;
        QString focusName;
        // Fires once trigger() below opens the scan window modally.
        QTimer::singleShot(0, this, [&] {
            auto* d = qobject_cast<TScanArrival*>(QApplication::activeModalWidget());
            if (!d) return;
            for (const char* number : {"000601-1", "000602", "000601-1", "000601-2", "777"}) {
                QTest::keyClicks(d->box(), number);
                QTest::keyClick(d->box(), Qt::Key_Return);
            }
            focusName = d->focusWidget() ? d->focusWidget()->objectName() : QString();
            for (int r = 0; r < d->list()->rowCount(); ++r)
                rows << QStringLiteral("%1 %2 %3").arg(d->list()->item(r, 0)->text(), d->list()->item(r, 2)->text(),
                                                       d->list()->item(r, 3)->text());
            // Saves a picture of the window only when the environment variable names a file.
            if (!qEnvironmentVariableIsEmpty("KARVEL_SCREENSHOT")) d->grab().save(qEnvironmentVariable("KARVEL_SCREENSHOT"));
            QVERIFY(d->isVisible()); // Enter never closed it
            d->reject();
        });
        open->trigger();
        // One sound per scan: 000601-1 recorded 0, 000602 not dispatched 2, the repeat 1, 000601-2
        // counted 0, 777 unknown 3.
        QCOMPARE(sounds, QList<int>({0, 2, 1, 0, 3}));
        // The refused 000602 still gets a row, with 0/1 and 未发货; the unknown 777 gets none.
        QCOMPARE(rows, QStringList({"000601 2/2 件 已到货", "000602 0/1 件 未发货"}));
        QCOMPARE(focusName, QStringLiteral("运单号"));
        QCOMPARE(flag(db(), "zxing", a), 2);
        // Closing the window refreshed the list, and the arrived waybill left it.
        QCOMPARE(form.grid()->rowCount(), 0); // the arrived waybill left the list
    }

    // From the main window: "扫描到货" sits in "业务管理" and F8 opens it; scanning by keyboard
    // counts distinct pieces and says when a label comes twice.
    void scanFromMainMenuByKeyboard()
    {
        m_s.dm->AdminUser = false;
        // Registers the dispatch windows, so the main window's entry can open the scan window.
        registerDispatchWindows(&TDBM::current);
        const qint64 id = waybill("000801", 1, {"3", "2"});
        TMian w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QAction* entry = w.entry(QStringLiteral("扫描到货"));
        QVERIFY(entry);
        QVERIFY(w.menu(QStringLiteral("业务管理"))->actions().contains(entry));
        QVERIFY(entry->isVisible() && entry->isEnabled());
        QCOMPARE(entry->shortcut(), QKeySequence(Qt::Key_F8));
        QStringList statuses;
        QString row;
        QTimer::singleShot(0, this, [&] {
            auto* d = qobject_cast<TScanArrival*>(QApplication::activeModalWidget());
            if (!d) return;
            // Pieces 3 + 2 = 5: -1 records the arrival, -4 counts 2/5, -4 again is a repeat, and
            // the plain number counts no piece.
            for (const char* code : {"000801-1", "000801-4", "000801-4", "000801"}) {
                QTest::keyClicks(d->box(), code);
                QTest::keyClick(d->box(), Qt::Key_Return);
                statuses << d->statusText();
            }
            row = QStringLiteral("%1 %2").arg(d->list()->item(0, 0)->text(), d->list()->item(0, 2)->text());
            // Escape closes the window, so no modal widget is left once the key press returns.
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QTest::keyClick(&w, Qt::Key_F8);
        QCOMPARE(statuses.size(), 4);
        QVERIFY2(statuses[0].contains(QStringLiteral("到货已记录")), qPrintable(statuses[0]));
        QVERIFY2(statuses[1].contains(QStringLiteral("已扫 2/5 件")), qPrintable(statuses[1]));
        QVERIFY2(statuses[2].contains(QStringLiteral("第 4 件已扫过")), qPrintable(statuses[2]));
        QVERIFY2(statuses[3].contains(QStringLiteral("没有件号")), qPrintable(statuses[3]));
        QCOMPARE(row, QStringLiteral("000801 2/5 件"));
        QCOMPARE(flag(db(), "zxing", id), 2);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The distribution centre's queue takes a scanned number like the waybill list: exactly
    // that waybill, though another number starts with it, whether the number or the code of one
    // of its labels was scanned; Enter again opens its consignment.
    void scannedNumberInDispatchQueue_data()
    {
        QTest::addColumn<QString>("scanned");
        QTest::newRow("number") << "000701";
        QTest::newRow("label code") << "000701-2";
    }
    void scannedNumberInDispatchQueue()
    {
        QFETCH(QString, scanned);
        m_s.dm->AdminUser = true;
        const qint64 a = waybill("000701", 0, {"1"});
        // Its number begins with 000701, so a prefix match would find two rows; the search must
        // keep only 000701.
        waybill("0007011", 0, {"1"});
        TZhuanxMin queue(m_s.session());
        queue.show();
        QCOMPARE(queue.grid()->rowCount(), 2);
        QLineEdit* box = queue.searchBar()->valueBox();
        box->setFocus();
        QTest::keyClicks(box, scanned);
        QTest::keyClick(box, Qt::Key_Return);
        // The label code's piece suffix is dropped, so both rows of the data find the same single
        // waybill.
        QCOMPARE(queue.grid()->rowCount(), 1);
        QCOMPARE(queue.grid()->currentValue("id").toLongLong(), a);
        QString opened;
        QTimer::singleShot(0, this, [&] {
            if (auto* d = qobject_cast<TZhuanXianOrder*>(QApplication::activeModalWidget())) {
                opened = d->OrderID;
                d->reject();
            }
        });
        // Return again in the search box opens the consignment of the single found row.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(opened, QString::number(a));
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestScanArrival)
#include "tst_scanarrival.moc"
