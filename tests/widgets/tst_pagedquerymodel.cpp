#include "TestDb.h"
#include "data/Money.h"
#include "widgets/logic/GridColumn.h"
#include "widgets/logic/GridFilterProxy.h"
#include "widgets/logic/PagedQueryModel.h"

#include <algorithm>

// The list model's pages over a real database: what it keeps of them and how it reads them back.
class TestPagedQueryModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<Database> m_db;

private slots:
    void init() { m_db = TestDb::fresh(); }
    void cleanup() { m_db.reset(); }

    // Pages far from where rows are read are dropped and read again by their keys: the rows held
    // stay few however far the list goes, every row reads back the same, a row deleted meanwhile
    // comes back empty in its place, and sorting keeps every row while it lasts.
    void droppedPagesReadBack()
    {
        QList<qint64> ids;
        for (int i = 0; i < 95; ++i)
            ids.prepend(m_db->insert("INSERT INTO SaleOrder (运单号, 起运站, 总金额) VALUES (?, ?, ?)",
                                     {QStringLiteral("%1").arg(i, 3, 10, QChar(u'0')), QStringLiteral("甲"),
                                      Money::fromCents(100 * (i % 7)).toVariant()}));
        ListQuery q;
        q.head = QStringLiteral("SELECT * FROM SaleOrder");
        q.where = {{QStringLiteral("起运站=?"), {QStringLiteral("甲")}}};
        q.keyColumn = QStringLiteral("id");
        PagedQueryModel model;
        model.setColumns({GridColumn::text("运单号"), GridColumn::money("总金额")});
        model.setPageSize(10);
        model.setKeptPages(3);
        model.run(*m_db, q);
        model.fetchAll();
        QCOMPARE(model.rowCount(), 95);
        QCOMPARE(model.rowsHeld(), 25); // the last three pages

        QList<qint64> read;
        for (int r = 0; r < model.rowCount(); ++r)
            read << model.value(r, QStringLiteral("id")).toLongLong();
        QCOMPARE(read, ids);
        for (int r = model.rowCount() - 1; r >= 0; --r)
            QCOMPARE(model.index(r, 0).data().toString(), QStringLiteral("%1").arg(94 - r, 3, 10, QChar(u'0')));
        QVERIFY(model.rowsHeld() <= 30);

        for (int r = 60; r < 95; ++r) model.value(r, QStringLiteral("id")); // the first pages are dropped
        m_db->exec("DELETE FROM SaleOrder WHERE id=?", {ids.at(12)});
        QCOMPARE(model.value(11, QStringLiteral("id")).toLongLong(), ids.at(11));
        QVERIFY(model.value(12, QStringLiteral("id")).isNull());
        QCOMPARE(model.index(12, 0).data().toString(), QString());
        QCOMPARE(model.value(13, QStringLiteral("id")).toLongLong(), ids.at(13));
        QCOMPARE(model.value(19, QStringLiteral("id")).toLongLong(), ids.at(19));
        QCOMPARE(model.value(20, QStringLiteral("id")).toLongLong(), ids.at(20));

        GridFilterProxy proxy;
        proxy.setSourceModel(&model);
        proxy.sort(1, Qt::DescendingOrder);
        QCOMPARE(model.rowsHeld(), 95);
        QList<double> amounts; // in the proxy's order, without the deleted row's empty one
        for (int r = 0; r < proxy.rowCount(); ++r)
            if (const QVariant v = proxy.index(r, 1).data(PagedQueryModel::SortRole); v.isValid()) amounts << v.toDouble();
        QCOMPARE(amounts.size(), 94);
        QVERIFY(std::is_sorted(amounts.cbegin(), amounts.cend(), std::greater<double>()));
        QCOMPARE(amounts.first(), 600.0);
        proxy.sort(-1);
        QVERIFY(model.rowsHeld() <= 30);
    }
};

KARVEL_DB_TEST_MAIN(TestPagedQueryModel)
#include "tst_pagedquerymodel.moc"
