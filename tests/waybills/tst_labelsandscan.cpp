#include "SessionFixture.h"
#include "TNewOrder.h"
#include "TOrderDetail.h"
#include "TOrderList.h"
#include "data/Clock.h"
#include "logic/WaybillStore.h"
#include "reports/TPrintView.h"
#include "session/AppPaths.h"
#include "widgets/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Piece labels printed from the entry window and the waybill list, and the waybill list driven by
// a scanner: a number typed fast followed by Enter.
class TestLabelsAndScan : public QObject
{
    Q_OBJECT

    SessionFixture m_s;

    qint64 saveWaybill(const QString& consignee, const QStringList& pieces, const QString& remark = {})
    {
        WaybillForm f;
        f.origin = QStringLiteral("广州");
        f.destination = QStringLiteral("上海");
        f.acceptedAt = f.createdAt = Clock::now();
        f.shipper = QStringLiteral("华丰物流");
        f.consignee = consignee;
        f.consigneeMobile = QStringLiteral("13912345678");
        f.total = QString::number(100 * pieces.size());
        f.paymentType = QStringLiteral("现付");
        f.pay.nowPay = f.total;
        f.deliveryMode = QStringLiteral("自提");
        f.remark = remark;
        for (int i = 0; i < pieces.size(); ++i) {
            f.rows[i].name = QStringLiteral("货物%1").arg(i + 1);
            f.rows[i].pieces = pieces[i];
            f.rows[i].freight = QStringLiteral("100");
        }
        return WaybillStore(m_s.dm->db()).save(f, WaybillStore::Mode::New, 0, m_s.dm->UserName).id;
    }
    QString numberOf(qint64 id) { return m_s.dm->db().value("SELECT 运单号 FROM SaleOrder WHERE id=?", {id}).toString(); }

    // The counters ("n/N") of the labels the preview shows when `trigger` runs.
    QStringList labelCounters(const std::function<void()>& trigger)
    {
        QStringList counters;
        bool shown = false;
        QTimer::singleShot(0, this, [&] {
            auto* view = qobject_cast<TPrintView*>(QApplication::activeModalWidget());
            if (!view) return;
            shown = true;
            for (const PreparedPage& p : view->prepared().pages)
                for (const PreparedItem& it : p.items)
                    if (it.object->name == QLatin1String("mPiece")) counters << it.text;
            view->reject();
        });
        trigger();
        QCoreApplication::processEvents(); // when nothing opened, the check runs now and finds nothing
        Q_UNUSED(shown);
        return counters;
    }

    // Keys as a clerk types them; Chinese characters arrive as an input method hands them over.
    static void type(QWidget* box, const QString& text)
    {
        box->setFocus();
        for (const QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(box, c.toLatin1());
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(box, &press);
            }
        }
    }

    static void scan(QLineEdit* box, const QString& number)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, number);
        QTest::keyClick(box, Qt::Key_Return);
    }

private slots:
    void init()
    {
        m_s.start(QStringLiteral("张三"), QStringLiteral("广州"));
        m_s.dm->AdminUser = true;
        m_s.dm->ToDept = QStringLiteral("上海");
        QDir().mkpath(AppPaths::reportDir());
        QVERIFY(QFile::copy(QStringLiteral(KARVEL_TEMPLATES_DIR "/Label.fr3"), AppPaths::reportFile("Label.fr3")));
        Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 30)));
    }
    void cleanup()
    {
        Clock::setFixed({});
        m_s.finish();
    }

    // The remark typed with a waybill is what the list shows under "备注".
    void remarkShowsInList()
    {
        saveWaybill("甲公司", {"1"}, QStringLiteral("易碎，轻放"));
        TOrderList list(m_s.session());
        list.show();
        QCOMPARE(list.grid()->view()->model()->rowCount(), 1);
        const QAbstractItemModel* m = list.grid()->view()->model();
        QString shown;
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("备注")) shown = m->index(0, c).data().toString();
        QCOMPARE(shown, QStringLiteral("易碎，轻放"));
    }

    // Typing or scanning a number and Enter shows exactly that waybill, though other numbers
    // contain it; Enter again opens it. An unknown number shows nothing; a partial number in the
    // number field still searches as before, and Enter on several rows opens none.
    void scannedNumberFindsAndOpens()
    {
        const qint64 a = saveWaybill("甲公司", {"1"});
        const qint64 b = saveWaybill("乙公司", {"1"});
        m_s.dm->db().exec("UPDATE SaleOrder SET 运单号=? WHERE id=?", {QStringLiteral("1") + numberOf(a), b});
        const QString number = numberOf(a);

        TOrderList list(m_s.session());
        list.show();
        QLineEdit* box = list.searchBar()->valueBox();
        scan(box, number);
        QCOMPARE(list.grid()->rowCount(), 1);
        QCOMPARE(list.grid()->currentValue("运单号").toString(), number);
        QVERIFY(box->hasSelectedText()); // the next scan replaces the number

        QString opened;
        QTimer::singleShot(0, this, [&] {
            if (auto* d = qobject_cast<TOrderDetail*>(QApplication::activeModalWidget())) {
                opened = d->orderid;
                d->reject();
            }
        });
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(opened, QString::number(a));

        scan(box, "999999");
        QCOMPARE(list.grid()->rowCount(), 0);

        list.searchBar()->fieldBox()->setCurrentText("运单号");
        scan(box, number.left(3));
        QCOMPARE(list.grid()->rowCount(), 2);
        QTimer::singleShot(0, this, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                opened = QStringLiteral("unexpected");
                w->close();
            }
        });
        QTest::keyClick(box, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(opened, QString::number(a));
    }

    // "打印标签" in the list prints every selected waybill's pieces; in the entry window it prints
    // the saved waybill's and nothing before saving.
    void labelsFromListAndEntry()
    {
        const qint64 a = saveWaybill("甲公司", {"3", "2"});
        const qint64 b = saveWaybill("乙公司", {"1"});
        const qint64 c = saveWaybill("丙公司", {"2"});
        TOrderList list(m_s.session());
        QCOMPARE(list.grid()->rowCount(), 3);
        auto* sel = list.grid()->view()->selectionModel();
        sel->clearSelection();
        for (int r = 0; r < 3; ++r)
            if (list.grid()->value(r, "id").toLongLong() != b)
                sel->select(list.grid()->view()->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QSet<qint64> chosen;
        for (const QModelIndex& i : sel->selectedRows())
            chosen << list.grid()->value(i.row(), "id").toLongLong();
        QCOMPARE(chosen, (QSet<qint64>{a, c}));
        QAction* print = list.menuAction(QStringLiteral("打印标签"));
        QVERIFY(print);
        // Newest first in the list: waybill c (2 pieces), then a (3 + 2).
        QCOMPARE(labelCounters([&] { print->trigger(); }), QStringList({"1/2", "2/2", "1/5", "2/5", "3/5", "4/5", "5/5"}));

        TNewOrder w(m_s.session());
        w.show();
        QToolButton* printButton = nullptr;
        for (QToolButton* b : w.findChildren<QToolButton*>())
            if (b->menu()) printButton = b;
        QVERIFY(printButton);
        QAction* labels = nullptr;
        for (QAction* act : printButton->menu()->actions())
            if (act->text() == QStringLiteral("打印标签")) labels = act;
        QVERIFY(labels);
        w.startNew();
        QCOMPARE(labelCounters([&] { labels->trigger(); }), QStringList()); // not saved yet
        type(w.control("货物名称_1"), "机器");
        type(w.control("件数_1"), "4");
        type(w.control("运费_1"), "100");
        for (const char* box : {"付款方式", "送货方式"}) {
            auto* c = qobject_cast<QComboBox*>(w.control(box));
            c->setFocus();
            c->lineEdit()->selectAll();
            type(c, box == QByteArray("付款方式") ? "现付" : "自提");
            QTest::keyClick(c, Qt::Key_Tab);
        }
        QVERIFY2(w.save(), qPrintable(m_s.prompt->lastMessage()));
        QCOMPARE(labelCounters([&] { labels->trigger(); }), QStringList({"1/4", "2/4", "3/4", "4/4"}));
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestLabelsAndScan)
#include "tst_labelsandscan.moc"
