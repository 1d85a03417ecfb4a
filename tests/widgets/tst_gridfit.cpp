/*
 * Checks GridFit::share, which turns each column's wanted width and the grid's available width
 * into fitted widths. share_data lists the cases, and share runs each one, comparing the widths
 * and, for any non-empty result, checking that they add up to exactly the available width.
 */
#include "widgets/logic/GridFit.h"

#include <QTest>

// How a fitted grid shares its width among its columns.
class TestGridFit : public QObject
{
    Q_OBJECT
private slots:
    void share_data()
    {
        QTest::addColumn<QList<int>>("wanted");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("room to spare grows in proportion") << QList<int>{100, 50, 50} << 400 << QList<int>{200, 100, 100};
        // 400 in thirds is 133 each; the 1 left over goes to the last column, making 134.
        QTest::newRow("rounding goes to the last column") << QList<int>{100, 100, 100} << 400
                                                           << QList<int>{133, 133, 134};
        QTest::newRow("exact fit") << QList<int>{120, 90, 90} << 300 << QList<int>{120, 90, 90};
        // Name, contact, mobile, address in a narrow list: the mobile and contact stay whole.
        QTest::newRow("short of room: only the widest give way") << QList<int>{300, 60, 100, 400} << 460
                                                                  << QList<int>{150, 60, 100, 150};
        // The narrow 60 and 100 stay whole and the widest takes the remaining 140; in the case
        // above, 160 stays whole and the two widest split 300 as 150 each.
        QTest::newRow("one wide column") << QList<int>{60, 100, 400} << 300 << QList<int>{60, 100, 140};
        QTest::newRow("all alike shrink alike") << QList<int>{200, 200} << 300 << QList<int>{150, 150};
        QTest::newRow("nothing to share") << QList<int>{} << 300 << QList<int>{};
        // A zero available width gives an empty result rather than zero widths, so share skips its
        // sum check.
        QTest::newRow("no width") << QList<int>{100} << 0 << QList<int>{};
    }
    void share()
    {
        QFETCH(QList<int>, wanted);
        QFETCH(int, available);
        QFETCH(QList<int>, widths);
        const QList<int> got = GridFit::share(wanted, available);
        QCOMPARE(got, widths);
        int sum = 0;
        for (const int w : got) sum += w;
        if (!got.isEmpty()) QCOMPARE(sum, available); // the columns end at the grid's edge
    }
};

QTEST_GUILESS_MAIN(TestGridFit)
#include "tst_gridfit.moc"
