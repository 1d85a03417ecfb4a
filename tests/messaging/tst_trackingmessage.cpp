/*
 * Tests the tracking-message texts: cutting a field at its first slash, summing goods lines,
 * composing the shipper and consignee texts for modes 1 and 2, composing them from a stored
 * waybill, and marking a tracking record sent. Each test gets a fresh Database from TestDb::fresh.
 * addWaybill inserts an order with two goods lines and one tracking row, and keeps that row's id
 * in m_here for later queries.
 */
#include "TestDb.h"
#include "logic/TrackingMessage.h"
#include "session/CompanyProfile.h"

#include <QTest>

// Registers the list type so a data column can carry it and QFETCH can read it.
Q_DECLARE_METATYPE(QList<TrackingMessage::GoodsLine>)

// The tracking-message texts of both modes, from strings and from a stored waybill.
class TestTrackingMessage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cutAtSlash_data();
    void cutAtSlash();
    void goodsSummary_data();
    void goodsSummary();
    void composers_data();
    void composers();
    void composedFromWaybill_data();
    void composedFromWaybill();
    void markSentOnce();

private:
    qint64 addWaybill();
    std::unique_ptr<Database> m_db;
    // The id of the tracking row inserted by addWaybill; it stays 0 until that runs.
    qint64 m_here = 0;
};

void TestTrackingMessage::init()
{
    m_db = TestDb::fresh();
}

void TestTrackingMessage::cleanup()
{
    m_db.reset();
}

void TestTrackingMessage::cutAtSlash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cut");
    // The text is trimmed and cut before its first slash, so a leading slash gives an empty
    // string.
    QTest::newRow("city / district") << " 杭州 / 西湖区" << "杭州";
    QTest::newRow("two slashes") << "成都/武侯区/某路" << "成都";
    QTest::newRow("no slash, trimmed") << "  上海市浦东新区 " << "上海市浦东新区";
    QTest::newRow("slash first") << "/西湖区" << "";
    QTest::newRow("empty") << "" << "";
}

void TestTrackingMessage::cutAtSlash()
{
    QFETCH(QString, text);
    QFETCH(QString, cut);
    QCOMPARE(TrackingMessage::cutAtSlash(text), cut);
}

void TestTrackingMessage::goodsSummary_data()
{
    using Lines = QList<TrackingMessage::GoodsLine>;
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<QString>("goods");
    // Numeric counts are trimmed and summed, and non-numeric counts are skipped, so 3 plus "若干"
    // gives 3. With no numeric count, the first count's text is kept. The goods name is the first
    // line's, with 等 added only when another line names different goods.
    QTest::newRow("one line") << Lines{{"5", "服装"}} << "5" << "服装";
    QTest::newRow("every line counted") << Lines{{"3", "瓷砖"}, {"2", "砖"}} << "5" << "瓷砖等";
    QTest::newRow("same goods twice") << Lines{{"3", "瓷砖"}, {" 2 ", "瓷砖"}} << "5" << "瓷砖";
    QTest::newRow("unnamed second line") << Lines{{"3", "瓷砖"}, {"4", ""}} << "7" << "瓷砖";
    QTest::newRow("count not a number") << Lines{{"3", "瓷砖"}, {"若干", "木箱"}} << "3" << "瓷砖等";
    QTest::newRow("no number at all") << Lines{{"一批", "家具"}} << "一批" << "家具";
    QTest::newRow("no lines") << Lines{} << "" << "";
}

void TestTrackingMessage::goodsSummary()
{
    using Lines = QList<TrackingMessage::GoodsLine>;
    QFETCH(Lines, lines);
    QFETCH(QString, pieces);
    QFETCH(QString, goods);
    const auto [p, g] = TrackingMessage::goodsSummary(lines);
    QCOMPARE(p, pieces);
    QCOMPARE(g, goods);
}

void TestTrackingMessage::composers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("here");
    QTest::addColumn<QString>("shipper");
    QTest::addColumn<QString>("consignee");
    // In mode 1 the suffix arguments are unused: the shipper text is signed with the trimmed firm
    // name in 【】, and the consignee text with the hotline. In mode 2 the suffixes are appended
    // exactly as given, brackets and blanks included.
    QTest::newRow("mode 1: signature and hotline")
        << 1 << "货物已到达!" << "您发往_杭州_的5件服装_货物已到达!【华丰物流】"
        << "您有来自_华丰_的5件服装_货物已到达!【业务咨询400-800-1234】";
    // A new record's text starts with "_" itself; the suffixes are appended as they are.
    QTest::newRow("mode 2: catalogue suffixes") << 2 << "_单号:A1_查货电话:0571"
                                                << "您发往_杭州_的5件服装__单号:A1_查货电话:0571【发货后缀】"
                                                << "您有来自_华丰_的5件服装__单号:A1_查货电话:0571 收货后缀 ";
}

void TestTrackingMessage::composers()
{
    QFETCH(int, mode);
    QFETCH(QString, here);
    QFETCH(QString, shipper);
    QFETCH(QString, consignee);
    // Arguments in order: mode, destination, pieces, goods, here text, suffix, firm name.
    QCOMPARE(TrackingMessage::shipperText(mode, "杭州", "5", "服装", here, "【发货后缀】", " 华丰物流 "), shipper);
    // A firm with no name set signs with no empty brackets.
    if (mode == 1)
        QCOMPARE(TrackingMessage::shipperText(mode, "杭州", "5", "服装", here, {}, {}),
                 QStringLiteral("您发往_杭州_的5件服装_货物已到达!"));
    QCOMPARE(TrackingMessage::consigneeText(mode, "华丰", "5", "服装", here, " 收货后缀 ", "400-800-1234"), consignee);
}

qint64 TestTrackingMessage::addWaybill()
{
    // The shipper and the address carry a slash part, which the composed texts must cut away.
    const qint64 id = m_db->insert(
        QStringLiteral("INSERT INTO SaleOrder (运单号, 发货方, 发货人手机, 收货方, 收货人手机, 收货方地址) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        {"000123", " 华丰服饰 / 总部", "13800000001", "南方贸易", "13900000002", " 杭州 / 西湖区文三路"});
    // Every goods line counts; the first by id names the goods.
    m_db->exec(QStringLiteral("INSERT INTO SaleOrderDetail (orderid, 货物名称, 件数) VALUES (?, ?, ?)"),
               {id, "服装", "5"});
    m_db->exec(QStringLiteral("INSERT INTO SaleOrderDetail (orderid, 货物名称, 件数) VALUES (?, ?, ?)"),
               {id, "鞋", "2"});
    // "id" names the column whose value insert returns for this row.
    m_here = m_db->insert(QStringLiteral("INSERT INTO OrderHere (orderid, huser, here) VALUES (?, ?, ?)"),
                          {id, "张三", "货物已到达!"}, QStringLiteral("id"));
    return id;
}

void TestTrackingMessage::composedFromWaybill_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("shipperText");
    QTest::addColumn<QString>("consigneeText");
    // 5 + 2 gives 7 pieces, and 服装等 because the second line names other goods. The address cuts to
    // 杭州 and the shipper to 华丰服饰.
    QTest::newRow("mode 1") << 1 << "您发往_杭州_的7件服装等_货物已到达!【华丰物流】"
                            << "您有来自_华丰服饰_的7件服装等_货物已到达!【业务咨询0571-1234】";
    QTest::newRow("mode 2") << 2 << "您发往_杭州_的7件服装等_货物已到达!【后缀一】"
                            << "您有来自_华丰服饰_的7件服装等_货物已到达!【后缀二】";
}

void TestTrackingMessage::composedFromWaybill()
{
    QFETCH(int, mode);
    QFETCH(QString, shipperText);
    QFETCH(QString, consigneeText);
    const qint64 order = addWaybill();
    // Signed with the profile's short name, not its full name.
    m_db->exec(QStringLiteral("UPDATE companyinfo SET CompanyName=?, ShortName=?"), {"杭州华丰物流有限公司", "华丰物流"});
    // Arguments in order: database, mode, order id, tracking row id, shipper suffix, consignee
    // suffix, hotline, signature.
    const TrackingTexts t =
        composeTrackingTexts(*m_db, mode, order, m_here, "【后缀一】", "【后缀二】", "0571-1234",
                             CompanyProfile::signature(*m_db));
    QCOMPARE(t.shipperMobile, QStringLiteral("13800000001"));
    QCOMPARE(t.consigneeMobile, QStringLiteral("13900000002"));
    QCOMPARE(t.shipperText, shipperText);
    QCOMPARE(t.consigneeText, consigneeText);

    // A tracking record of another waybill lends no text.
    const qint64 other = m_db->insert(QStringLiteral("INSERT INTO SaleOrder (运单号) VALUES (?)"), {"000124"});
    const TrackingTexts o = composeTrackingTexts(*m_db, mode, other, m_here, {}, {}, {}, CompanyProfile::signature(*m_db));
    // The tracking row belongs to the first order, so pairing it with another order must not bring
    // in its here text.
    QVERIFY(!o.shipperText.contains(QStringLiteral("货物已到达")));
}

void TestTrackingMessage::markSentOnce()
{
    addWaybill();
    // A new tracking row starts with issend 0. The first markSent sets it to 1 and returns true; a
    // second call returns false, so each row is marked only once.
    QCOMPARE(m_db->value(QStringLiteral("SELECT issend FROM OrderHere WHERE id=?"), {m_here}).toInt(), 0);
    QVERIFY(TrackingMessage::markSent(*m_db, m_here));
    QCOMPARE(m_db->value(QStringLiteral("SELECT issend FROM OrderHere WHERE id=?"), {m_here}).toInt(), 1);
    QVERIFY(!TrackingMessage::markSent(*m_db, m_here));
}

KARVEL_DB_TEST_MAIN(TestTrackingMessage)
#include "tst_trackingmessage.moc"
