/*
 * Table-driven checks of PopupPlacement::place, which puts a popup of a given size in the work
 * area just below an anchor of a given height. It shifts the popup sideways to stay inside the
 * work area, and turns it upward or shortens it when the room below is too small.
 */
#include "widgets/logic/PopupPlacement.h"

#include <QTest>

class TestPopupPlacement : public QObject
{
    Q_OBJECT
private slots:
    void place_data()
    {
        QTest::addColumn<QRect>("work");
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<int>("anchorHeight");
        QTest::addColumn<QSize>("popup");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1024, 738); // a task bar of 30 below
        // Below means one pixel under the anchor's bottom, 200 + 20 + 1 = 221. At x 980 the popup
        // would end at 1095, so it moves to 1024 − 115 = 909.
        QTest::newRow("below the anchor")
            << screen << QPoint(100, 200) << 20 << QSize(115, 82) << QRect(100, 221, 115, 82);
        QTest::newRow("pushed left at the right edge")
            << screen << QPoint(980, 200) << 20 << QSize(115, 82) << QRect(909, 221, 115, 82);
        QTest::newRow("pushed right at the left edge")
            << QRect(50, 0, 974, 738) << QPoint(10, 200) << 20 << QSize(115, 82) << QRect(50, 221, 115, 82);
        QTest::newRow("narrower screen than popup")
            << QRect(0, 0, 100, 738) << QPoint(30, 200) << 20 << QSize(115, 82) << QRect(0, 221, 100, 82);
        QTest::newRow("upward near the bottom")
            << screen << QPoint(100, 700) << 20 << QSize(115, 82) << QRect(100, 618, 115, 82);
        // In a work area 300 high, below offers 300 − 121 = 179 and above offers 100, so the popup
        // stays below and is cut to 179. In the next two rows the larger room is above, so the
        // popup ends at the anchor's top and starts no higher than 0.
        QTest::newRow("down and shortened when more room below")
            << QRect(0, 0, 1024, 300) << QPoint(100, 100) << 20 << QSize(115, 250) << QRect(100, 121, 115, 179);
        QTest::newRow("upward and clipped at the top")
            << QRect(0, 0, 1024, 300) << QPoint(100, 200) << 20 << QSize(115, 250) << QRect(100, 0, 115, 200);
        QTest::newRow("taller than the work area")
            << QRect(0, 0, 1024, 300) << QPoint(100, 150) << 20 << QSize(115, 900) << QRect(100, 0, 115, 150);
        QTest::newRow("second screen to the right")
            << QRect(1024, 0, 1280, 1024) << QPoint(2250, 1000) << 20 << QSize(115, 82) << QRect(2189, 918, 115, 82);
        // Ending exactly at the bottom, 656 + 82 = 738, still counts as fitting below.
        QTest::newRow("fits exactly at the bottom")
            << screen << QPoint(100, 635) << 20 << QSize(115, 82) << QRect(100, 656, 115, 82);
    }
    void place()
    {
        QFETCH(QRect, work);
        QFETCH(QPoint, anchor);
        QFETCH(int, anchorHeight);
        QFETCH(QSize, popup);
        QFETCH(QRect, expected);
        QCOMPARE(PopupPlacement::place(work, anchor, anchorHeight, popup), expected);
    }
};

QTEST_APPLESS_MAIN(TestPopupPlacement)
#include "tst_popupplacement.moc"
