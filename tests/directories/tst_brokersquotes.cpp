/*
 * Drives TCargoBj and THuangNiu through a SessionFixture that is started for each test, then reads
 * the results back from the cargo_bj and HuangNiu tables and from the messages collected by the
 * fixture's scripted prompt. Quotes are seeded through the session's QuoteStore and brokers
 * through raw SQL. The widgets are then exercised with typed keys, button clicks, emitted signals
 * and F1, F2 and Del. Each _data slot feeds the test of the same name, and cleanup fails any test
 * in which a question was asked that nobody expected.
 */
#include "RecordPanel.h"
#include "ScriptedPrompt.h"
#include "SessionFixture.h"
#include "SessionStores.h"
#include "TCargoBj.h"
#include "THuangNiu.h"
#include "TestDb.h"
#include "Typing.h"
#include "data/Catalogue.h"
#include "data/Money.h"
#include "logic/QuoteStore.h"
#include "session/TDBM.h"
#include "widgets/DataGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

// Freight quotes found by pinyin initials or city, and truck brokers filed by route.
class TestBrokersQuotes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cityFilter_data();
    void cityFilter();
    void saveQuote_data();
    void saveQuote();
    void provinceAndDelete();
    void storedProvinceSurvives();
    void brokersByRoute();

private:
    // Collects the city of every grid row, sorted so comparisons do not depend on the grid's
    // order; an empty grid gives an empty list, which joins to "".
    QStringList cities(TCargoBj& w)
    {
        QStringList out;
        for (int r = 0; r < w.grid()->rowCount(); ++r)
            out << w.grid()->value(r, "city").toString();
        out.sort();
        return out;
    }

    SessionFixture m_fx;
};

void TestBrokersQuotes::init()
{
    // Runs before every test function and every data row, so each row gets its own started
    // fixture.
    m_fx.start(QStringLiteral("张三"));
}

void TestBrokersQuotes::cleanup()
{
    // The flag is read before finish() because QVERIFY2 returns from the function on failure;
    // checking first would skip the teardown.
    const bool unexpected = m_fx.unexpectedQuestion();
    m_fx.finish();
    QVERIFY2(!unexpected, "a question nobody expected was asked");
}

void TestBrokersQuotes::cityFilter_data()
{
    QTest::addColumn<QString>("typed");
    // One expected joined city list per typed character, so the filter is checked after every
    // keystroke; for "hz" that is "合肥,杭州" after h and "杭州" after z.
    QTest::addColumn<QStringList>("afterEachKey");
    QTest::newRow("initials") << "hz" << QStringList{"合肥,杭州", "杭州"};
    QTest::newRow("lower or upper case") << "GZ" << QStringList{"广州", "广州"};
    QTest::newRow("part of the name") << "州" << QStringList{"广州,杭州"};
    // These characters are special in LIKE patterns or SQL literals; each must match nothing and
    // raise no message, instead of matching everything or failing.
    QTest::newRow("percent is literal") << "%" << QStringList{""};
    QTest::newRow("underscore is literal") << "_" << QStringList{""};
    QTest::newRow("quote is just text") << "'" << QStringList{""};
}

void TestBrokersQuotes::cityFilter()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, afterEachKey);
    // All three quotes share one province and are saved before the widget is built, so its grid
    // starts with three rows.
    QuoteStore store = sessionQuoteStore(m_fx.session());
    for (const char* c : {"杭州", "合肥", "广州"})
        store.save(0, {{"city", QString::fromUtf8(c)}, {"shengfen", "浙江省"}, {"QGoods", "120"}});

    TCargoBj w(m_fx.session());
    QCOMPARE(w.grid()->rowCount(), 3);
    w.cityFilter()->setFocus();
    for (int i = 0; i < typed.size(); ++i) {
        // The loop index also indexes afterEachKey, so that list needs one entry for each typed
        // character.
        Typing::typeChar(w.cityFilter(), typed.at(i));
        QCOMPARE(cities(w).join(u','), afterEachKey.at(i));
    }
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

void TestBrokersQuotes::saveQuote_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("pinyin"); // null: nothing saved
    // The first row expects initials taken from the city after trimming, the second that an empty
    // city still saves with empty pinyin, and the third that a non-numeric price saves nothing.
    QTest::newRow("initials of the trimmed city") << " 杭州 "
                                                  << "85.5"
                                                  << "HZ";
    QTest::newRow("no city, empty pinyin") << ""
                                           << ""
                                           << "";
    QTest::newRow("price not a number") << "杭州"
                                        << "八十" << QString();
}

void TestBrokersQuotes::saveQuote()
{
    QFETCH(QString, city);
    QFETCH(QString, price);
    QFETCH(QString, pinyin);
    TCargoBj w(m_fx.session());
    w.addQuote();
    QVERIFY(w.side()->isVisibleTo(&w));
    qobject_cast<QLineEdit*>(w.panel()->field("city"))->setText(city);
    qobject_cast<QLineEdit*>(w.panel()->field("QGoods"))->setText(price);
    w.panel()->saveButton()->click();
    // Read straight from the table, so the check sees what was written rather than what the grid
    // shows.
    const QList<QSqlRecord> rows = m_fx.dm->db().rows("SELECT pinyin, QGoods FROM cargo_bj");
    if (pinyin.isNull()) {
        QCOMPARE(rows.size(), 0);
        QCOMPARE(m_fx.prompt->messages().size(), 1);
        return;
    }
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(0).toString(), pinyin);
    // Both sides go through Money, so the stored numeric form and the typed text are compared as
    // one type.
    QCOMPARE(Money::fromVariant(rows.first().value(1)), Money::parse(price));
    QCOMPARE(w.grid()->rowCount(), 1);
}

void TestBrokersQuotes::provinceAndDelete()
{
    QuoteStore store = sessionQuoteStore(m_fx.session());
    store.save(0, {{"city", "杭州"}, {"shengfen", "浙江省"}});
    store.save(0, {{"city", "合肥"}, {"shengfen", "安徽省"}});
    TCargoBj w(m_fx.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The entry count and the missing 北京市 pin down the province list exactly as the widget builds
    // it.
    QCOMPARE(w.provinceFilter()->count(), 27);
    QCOMPARE(w.provinceFilter()->findText("北京市"), -1);
    w.provinceFilter()->setCurrentText("安徽省");
    // setCurrentText does not emit activated, which Qt sends only on a user's choice, so the test
    // emits it to apply the filter.
    emit w.provinceFilter()->activated(w.provinceFilter()->currentIndex());
    QCOMPARE(cities(w), QStringList{"合肥"});

    // Del in a text box edits the text; on the grid it deletes the quote after the question.
    w.cityFilter()->setFocus();
    // This Del comes before any answer is scripted, so it must neither delete nor ask.
    QTest::keyClick(w.cityFilter(), Qt::Key_Delete);
    w.grid()->view()->setFocus();
    // Queues one "yes" for the confirmation that the grid's Del asks.
    m_fx.prompt->answers = {true};
    QTest::keyClick(w.grid()->view(), Qt::Key_Delete);
    // Only the visible 合肥 quote is deleted; 杭州, hidden by the province filter, stays.
    QCOMPARE(m_fx.dm->db().value("SELECT city FROM cargo_bj").toString(), QStringLiteral("杭州"));
    QCOMPARE(m_fx.dm->db().value("SELECT COUNT(*) FROM cargo_bj").toInt(), 1);
}

// A province that is not among the drop-down's entries is shown and kept when a price changes.
void TestBrokersQuotes::storedProvinceSurvives()
{
    // "江苏" lacks the 省 ending that the other seeded provinces carry, so it is not one of the
    // drop-down's entries.
    sessionQuoteStore(m_fx.session()).save(0, {{"city", "苏州"}, {"shengfen", "江苏"}, {"QGoods", "100"}});
    TCargoBj w(m_fx.session());
    // Emitting activated for row 0 loads that quote into the panel, as a double-click would.
    emit w.grid()->activated(0);
    QCOMPARE(w.panel()->value("shengfen"), QStringLiteral("江苏"));
    qobject_cast<QLineEdit*>(w.panel()->field("QGoods"))->setText("120");
    w.panel()->saveButton()->click();
    QVERIFY(m_fx.prompt->messages().isEmpty());
    const QSqlRecord r = m_fx.dm->db().row("SELECT shengfen, QGoods FROM cargo_bj");
    QCOMPARE(r.value(0).toString(), QStringLiteral("江苏"));
    QCOMPARE(Money::fromVariant(r.value(1)), Money::parse("120"));
}

void TestBrokersQuotes::brokersByRoute()
{
    Database& db = m_fx.dm->db();
    db.exec("INSERT INTO HuangNiu (paramcode, Hname, Htel) VALUES ('广州-上海', '老王', '13800000001')");
    // The second broker's route is not in the 调车路线 catalogue, so the tree built from that
    // catalogue gives it no node.
    db.exec("INSERT INTO HuangNiu (paramcode, Hname, Htel) VALUES ('已停线路', '老李', '13800000002')");
    THuangNiu w(m_fx.session());
    w.addBroker(); // no route chosen: nothing to add to
    // With nothing chosen, saving must leave the two seeded rows alone, as the count then checks.
    w.saveBroker();
    QCOMPARE(db.value("SELECT COUNT(*) FROM HuangNiu").toInt(), 2);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QStringList routes;
    for (int i = 0; i < w.routes()->topLevelItemCount(); ++i)
        routes << w.routes()->topLevelItem(i)->text(0);
    QStringList catalogue = Catalogue::values(db, "调车路线");
    catalogue.sort();
    QCOMPARE(routes, catalogue); // ordered by route text; the stopped route has no node

    w.chooseRoute("广州-上海");
    QCOMPARE(w.brokers()->rowCount(), 1);
    QCOMPARE(w.panel()->value("Hname"), QStringLiteral("老王"));
    // F1 and F2 are sent to the window itself; the broker they add takes the chosen route as its
    // paramcode.
    QTest::keyClick(&w, Qt::Key_F1);
    qobject_cast<QLineEdit*>(w.panel()->field("Hname"))->setText("小赵");
    qobject_cast<QLineEdit*>(w.panel()->field("Htel"))->setText("13900000003");
    QTest::keyClick(&w, Qt::Key_F2);
    QCOMPARE(db.value("SELECT paramcode FROM HuangNiu WHERE Hname='小赵'").toString(), QStringLiteral("广州-上海"));
    QCOMPARE(w.brokers()->rowCount(), 2);

    w.deleteBroker(); // at once, without a question
    QCOMPARE(w.brokers()->rowCount(), 1);
    // The table went from 2 to 3 rows with the add and back to 2 here, so the delete reached the
    // database as well as the grid.
    QCOMPARE(db.value("SELECT COUNT(*) FROM HuangNiu").toInt(), 2);
    QVERIFY(m_fx.prompt->shown.isEmpty());
}

KARVEL_DB_TEST_MAIN_GUI(TestBrokersQuotes)
#include "tst_brokersquotes.moc"
