/*
 * Drives the customer and line-carrier pick dialogs against a fresh database for each test, with a
 * Record standing in for the caller so that whatever the dialog writes back lands in a map the
 * test can compare. Rows are inserted by SQL, each dialog is built on the database and the record,
 * and its grids are read by field name through rowOf. Searches are made by typing into or setting
 * the search box, and picks by the pick methods, by selecting rows or by emitting a grid's
 * activated signal.
 */
#include "ScriptedPrompt.h"
#include "TestDb.h"
#include "widgets/DataGrid.h"
#include "widgets/PickTarget.h"
#include "widgets/TSelectCust.h"
#include "widgets/TSelectZX.h"

#include <QApplication>
#include <QLineEdit>
#include <QMap>
#include <QTableView>
#include <QTest>
#include <tuple>

namespace {
// Keeps each field the dialog writes into its caller; a second write to the same field replaces
// the first, so an empty map means nothing was written.
struct Record : PickTarget
{
    QMap<QString, QString> fields;
    void setPickedText(const QString& field, const QString& text) override { fields[field] = text; }
};
} // namespace

// The customer and line-carrier picks: searching while typing and writing back into the caller.
class TestPickLists : public QObject
{
    Q_OBJECT

    std::unique_ptr<Database> m_db;

    // Inserts one customer and returns its id; the grade defaults to 来往客户, the grade the
    // unsearched customer list shows.
    qint64 addCustomer(const QString& name, const QString& contact, const QString& mobile, const QString& address,
                       const QString& grade = QStringLiteral("来往客户"))
    {
        return m_db->insert("INSERT INTO customer (公司名称, 联系人, 手机, 地址, 客户等级) VALUES (?, ?, ?, ?, ?)",
                            {name, contact, mobile, address, grade});
    }
    // Adds a contact under customer id cust, for the contacts grid that follows the current
    // customer.
    void addContact(qint64 cust, const QString& name, const QString& mobile)
    {
        m_db->exec("INSERT INTO custman (custid, 姓名, 手机, 电话) VALUES (?, ?, ?, ?)", {cust, name, mobile, "010"});
    }
    // Scans for the first row whose field text equals value and returns -1 when there is none, so
    // tests find rows without relying on the grid's order.
    static int rowOf(DataGrid* grid, const QString& field, const QString& value)
    {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->value(r, field).toString() == value) return r;
        return -1;
    }

private slots:
    void init()
    {
        m_db = TestDb::fresh();
        ScriptedPrompt::install();
    }
    void cleanup()
    {
        Prompt::install(nullptr);
        m_db.reset();
    }

    // There are 36 regular customers (35 plus O'Brien) and 21 new ones, yet the unsearched list
    // holds 30 rows, all regular, so it is both filtered by grade and capped.
    void customerSearchAndLimits()
    {
        for (int i = 0; i < 35; ++i)
            addCustomer(QStringLiteral("老客户%1").arg(i), "张", "1390000" + QString::number(i), "");
        for (int i = 0; i < 20; ++i)
            addCustomer(QStringLiteral("新客户%1").arg(i), "李", "1380000" + QString::number(i), "", "新客户");
        addCustomer("O'Brien 运输", "王", "", "");
        addCustomer("百分之100%", "赵", "", "", "新客户");

        Record rec;
        TSelectCust dlg(*m_db, &rec);
        QCOMPARE(dlg.customers()->rowCount(), 30);
        for (int r = 0; r < 30; ++r)
            QVERIFY(dlg.customers()->value(r, "公司名称").toString().startsWith(QStringLiteral("老客户")) ||
                    dlg.customers()->value(r, "公司名称").toString().startsWith(QStringLiteral("O'")));

        // Typing 138 matches the mobiles of all 20 new customers, yet only 15 rows come back, so a
        // search has a cap of its own and ignores grade.
        QTest::keyClicks(dlg.searchBox(), "138");
        QCOMPARE(dlg.customers()->rowCount(), 15);
        for (int r = 0; r < 15; ++r)
            QVERIFY(dlg.customers()->value(r, "手机").toString().contains("138"));
        dlg.searchBox()->clear(); // any grade now, up to 15
        QCOMPARE(dlg.customers()->rowCount(), 15);

        // A quote and a percent sign are matched as plain characters: each finds only the one name
        // holding it.
        dlg.searchBox()->setText("'");
        QCOMPARE(dlg.customers()->rowCount(), 1);
        QCOMPARE(dlg.customers()->value(0, "公司名称").toString(), QStringLiteral("O'Brien 运输"));
        dlg.searchBox()->setText("%");
        QCOMPARE(dlg.customers()->rowCount(), 1);
        QCOMPARE(dlg.customers()->value(0, "公司名称").toString(), QStringLiteral("百分之100%"));
        // A search with no match empties both grids and writes nothing into the caller.
        dlg.searchBox()->setText("nobody");
        QCOMPARE(dlg.customers()->rowCount(), 0);
        QCOMPARE(dlg.contacts()->rowCount(), 0);
        QVERIFY(rec.fields.isEmpty());
    }

    // A customer row writes company/contact and the customer's mobile, while a contact row writes
    // company/that contact and the contact's mobile; the address is the customer's in both cases.
    void customerWriteBack_data()
    {
        QTest::addColumn<bool>("contact");
        QTest::addColumn<QString>("shipper");
        QTest::addColumn<QString>("mobile");
        QTest::newRow("customer row") << false << "甲公司/老张"
                                      << "13911112222";
        QTest::newRow("contact row") << true << "甲公司/小李"
                                     << "13733334444";
    }
    void customerWriteBack()
    {
        QFETCH(bool, contact);
        QFETCH(QString, shipper);
        QFETCH(QString, mobile);
        // 乙公司 and its contact come first, so seeing exactly two contacts shows that the list is
        // tied to 甲公司 alone.
        const qint64 b = addCustomer("乙公司", "老王", "13800000000", "乙地址");
        addContact(b, "小赵", "13600000000");
        const qint64 a = addCustomer("甲公司", "老张", "13911112222", "甲路1号");
        addContact(a, "小王", "13500000000");
        addContact(a, "小李", "13733334444");

        Record rec;
        TSelectCust dlg(*m_db, &rec);
        dlg.show();
        const int row = rowOf(dlg.customers(), "公司名称", "甲公司");
        QVERIFY(row >= 0);
        dlg.customers()->view()->setCurrentIndex(dlg.customers()->view()->model()->index(row, 0));
        QCOMPARE(dlg.contacts()->rowCount(), 2); // the contacts follow the current customer
        if (contact) {
            const int c = rowOf(dlg.contacts(), "姓名", "小李");
            QVERIFY(c >= 0);
            dlg.pickContact(c);
        } else {
            dlg.pickCustomer(row);
        }
        // Any pick also accepts the dialog.
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(rec.fields.value("发货方"), shipper);
        QCOMPARE(rec.fields.value("发货人手机"), mobile);
        QCOMPARE(rec.fields.value("发货方地址"), QStringLiteral("甲路1号"));
    }

    // Same-name customers or carriers are told apart by their mobiles: both lists show them whole,
    // however long the names and addresses beside them.
    void mobilesShownWhole()
    {
        const QString longName = QStringLiteral("广州市白云区华丰服装辅料批发有限公司第三分公司");
        const QString longAddress = QStringLiteral("广东省广州市白云区机场路一千八百八十八号华丰国际商贸城B座十八楼");
        addCustomer(longName, QStringLiteral("欧阳建国"), "13802456789", longAddress);
        addCustomer(longName, QStringLiteral("欧阳建国"), "13802456788", longAddress);
        m_db->exec("INSERT INTO zhuanxian (公司名称, 联系人, 联系手机, 公司地址, 客户等级) VALUES (?, ?, ?, ?, ?)",
                   {longName, QStringLiteral("欧阳建国"), "13902456789", longAddress, QStringLiteral("来往客户")});
        Record rec;
        TSelectCust cust(*m_db, &rec);
        TSelectZX zx(*m_db, &rec);
        // The same checks run on both dialogs: the mobile column is found by its header text, then
        // its width must reach the width its contents ask for.
        for (const auto& [dialog, grid, column] :
             {std::tuple<QDialog*, DataGrid*, QString>{&cust, cust.customers(), QStringLiteral("手机")},
              std::tuple<QDialog*, DataGrid*, QString>{&zx, zx.carriers(), QStringLiteral("联系手机")}}) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY(grid->rowCount() >= 1);
            QTableView* view = grid->view();
            int c = -1;
            for (int i = 0; i < view->model()->columnCount(); ++i)
                if (view->model()->headerData(i, Qt::Horizontal).toString() == column) c = i;
            QVERIFY(c >= 0);
            // sizeHintForColumn is called through the QAbstractItemView base, where it is public,
            // and it still dispatches to QTableView's override. QTRY_VERIFY2 retries until its
            // timeout, so widths set after the window shows still count.
            QTRY_VERIFY2(view->columnWidth(c) >= static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c),
                         qPrintable(QStringLiteral("%1: %2 < %3").arg(column).arg(view->columnWidth(c)).arg(
                             static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c))));
            // The columns still end at the grid's edge: nothing hides past it.
            int total = 0;
            for (int i = 0; i < view->model()->columnCount(); ++i) total += view->columnWidth(i);
            // The total may exceed the viewport width by one pixel.
            QVERIFY(total <= view->viewport()->width() + 1);
            dialog->close();
        }
    }

    void closeBoxWritesNothing()
    {
        addCustomer("甲公司", "老张", "139", "甲路");
        Record rec;
        TSelectCust cust(*m_db, &rec);
        cust.show();
        cust.close();
        TSelectZX zx(*m_db, &rec);
        zx.show();
        zx.close();
        QVERIFY(rec.fields.isEmpty());
    }

    void carrierSearchAndWriteBack()
    {
        // Odd values of i get the regular grade, so 15 of the 30 carriers show before any search.
        for (int i = 0; i < 30; ++i)
            m_db->exec("INSERT INTO zhuanxian (公司名称, 联系手机, 客户等级) VALUES (?, ?, ?)",
                       {QStringLiteral("专线%1").arg(i), "1370000" + QString::number(i),
                        i % 2 ? QStringLiteral("来往客户") : QStringLiteral("陌生客户")});
        Record rec;
        TSelectZX dlg(*m_db, &rec);
        dlg.show();
        QCOMPARE(dlg.carriers()->rowCount(), 15); // the regular ones
        dlg.searchBox()->setText("专线");
        // All 30 carriers match 专线, but only 25 come back: the carrier search has its own cap.
        QCOMPARE(dlg.carriers()->rowCount(), 25);
        QTest::keyClicks(dlg.searchBox(), "2");
        QCOMPARE(dlg.carriers()->rowCount(), 11); // 专线2, 专线20..29
        const int row = rowOf(dlg.carriers(), "公司名称", "专线23");
        QVERIFY(row >= 0);
        // Emitting the grid's activated signal is enough to pick a row, and the pick writes only
        // 承运方.
        emit dlg.carriers()->activated(row);
        QCOMPARE(rec.fields, (QMap<QString, QString>{{"承运方", "专线23"}}));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestPickLists)
#include "tst_picklists.moc"
