#include "TestDb.h"
#include "data/Money.h"
#include "data/Schema.h"
#include "widgets/logic/GridColumn.h"
#include "widgets/logic/PagedQueryModel.h"
#include "widgets/logic/SearchCondition.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

// The search bar's conditions and the paged list query, run on a real database.
class TestListQuery : public QObject
{
    Q_OBJECT

    std::unique_ptr<Database> m_db;

    qint64 addCustomer(const QString& name, const QString& mobile = {})
    {
        return m_db->insert("INSERT INTO customer (公司名称, 手机, 客户等级) VALUES (?, ?, ?)",
                            {name, mobile, QStringLiteral("来往客户")});
    }

    QStringList names(const SqlPart& cond)
    {
        ListQuery q;
        q.head = QStringLiteral("SELECT * FROM customer");
        q.where = {cond};
        q.keyColumn = QStringLiteral("id");
        QStringList out;
        for (const QSqlRecord& r : m_db->rows(q.full(m_db->dialect()).sql, q.full(m_db->dialect()).params))
            out << r.value(QStringLiteral("公司名称")).toString();
        out.sort();
        return out;
    }

    static SearchSpec spec(LikeForm form)
    {
        SearchSpec s;
        s.fields = SearchSpec::itemsAsColumns({QStringLiteral("公司名称"), QStringLiteral(" 手机 ")});
        s.likeForm = form;
        return s;
    }

private slots:
    void init() { m_db = TestDb::fresh(); }
    void cleanup() { m_db.reset(); }

    void operators_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        const int contains = int(LikeForm::Contains), prefix = int(LikeForm::Prefix);
        QTest::newRow("like contains") << contains << 0 << "ab" << QStringList{"abz", "xaby"};
        QTest::newRow("like prefix") << prefix << 0 << "ab" << QStringList{"abz"};
        QTest::newRow("like ignores case") << prefix << 0 << "AB" << QStringList{"abz"};
        QTest::newRow("like empty lists all")
            << contains << 0 << "" << QStringList{"abz", "b'c", "q", "x%y", "x_y", "xaby", "xy"};
        QTest::newRow("equal") << contains << 1 << "abz" << QStringList{"abz"};
        QTest::newRow("not equal") << contains << 2 << "q" << QStringList{"abz", "b'c", "x%y", "x_y", "xaby", "xy"};
        QTest::newRow("greater compares text") << contains << 3 << "x" << QStringList{"x%y", "x_y", "xaby", "xy"};
        QTest::newRow("less compares text") << contains << 4 << "b" << QStringList{"abz"};
        // Hostile values: searched for as text, never as SQL or as wildcards.
        QTest::newRow("quote equal") << contains << 1 << "b'c" << QStringList{"b'c"};
        QTest::newRow("quote like") << contains << 0 << "'" << QStringList{"b'c"};
        QTest::newRow("percent") << contains << 0 << "%" << QStringList{"x%y"};
        QTest::newRow("underscore") << prefix << 0 << "x_" << QStringList{"x_y"};
        QTest::newRow("sql text like") << contains << 0 << "'; drop table SaleOrder; --" << QStringList{};
        QTest::newRow("sql text equal") << contains << 1 << "x' or '1'='1" << QStringList{};
    }
    void operators()
    {
        QFETCH(int, form);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        for (const char* n : {"abz", "xaby", "xy", "x%y", "x_y", "b'c", "q"})
            addCustomer(QString::fromUtf8(n));

        const SqlPart cond = SearchCondition::build(spec(LikeForm(form)), 0, op, value, m_db->dialect());
        // The typed value is bound, never part of the SQL text; the column comes from the window's list.
        QVERIFY(cond.sql.startsWith(QStringLiteral("公司名称 ")));
        QCOMPARE(cond.sql.count(u'?'), 1);
        QCOMPARE(cond.params.size(), 1);
        if (op != 0) QCOMPARE(cond.params.first().toString(), value);
        QCOMPARE(names(cond), expected);
        QVERIFY(m_db->hasTable(QStringLiteral("SaleOrder")));
    }

    void fieldComesFromTheWindowsList()
    {
        addCustomer("甲", "13800001111");
        addCustomer("乙", "13900002222");
        const SearchSpec s = spec(LikeForm::Prefix);
        const SqlPart byMobile = SearchCondition::build(s, 1, 0, "138", m_db->dialect());
        QVERIFY(byMobile.sql.startsWith(QStringLiteral("手机 "))); // trimmed chooser text
        QCOMPARE(names(byMobile), QStringList{"甲"});
        QVERIFY(SearchCondition::build(s, 2, 0, "x", m_db->dialect()).sql.isEmpty());
        QVERIFY(SearchCondition::build(s, -1, 0, "x", m_db->dialect()).sql.isEmpty());
    }

    // Keyset pages deliver the whole result once, in the list's order, and the sums cover rows
    // that were never fetched.
    void pagesAndSums_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("no limit") << 0;
        QTest::newRow("limit 23") << 23;
    }
    void pagesAndSums()
    {
        QFETCH(int, limit);
        QList<qint64> ids;
        QList<Money> amounts;
        for (int i = 0; i < 57; ++i) {
            const Money m = Money::fromCents(12345 * (i + 1) + (i % 7) * 3);
            const QString branch = i % 3 == 0 ? QStringLiteral("乙") : QStringLiteral("甲");
            const qint64 id = m_db->insert("INSERT INTO SaleOrder (运单号, 起运站, 总金额) VALUES (?, ?, ?)",
                                           {QString::number(i), branch, m.toVariant()});
            if (branch == u"甲") {
                ids << id;
                amounts << m;
            }
        }
        std::reverse(ids.begin(), ids.end());
        std::reverse(amounts.begin(), amounts.end());
        if (limit > 0) {
            ids = ids.mid(0, limit);
            amounts = amounts.mid(0, limit);
        }
        Money total;
        for (const Money& m : amounts)
            total += m;

        ListQuery q;
        q.head = QStringLiteral("SELECT case ispay when 1 then '已付款' ELSE '未付款' END as payzt,* FROM SaleOrder");
        q.where = {{QStringLiteral("起运站=?"), {QStringLiteral("甲")}}};
        q.keyColumn = QStringLiteral("id");
        q.limit = limit;

        PagedQueryModel model;
        model.setColumns({GridColumn::text("运单号"), GridColumn::money("总金额")});
        model.setPageSize(10);
        model.run(*m_db, q);
        QCOMPARE(model.rowCount(), 10);
        QVERIFY(model.canFetchMore());

        const SqlPart sums = q.sums(m_db->dialect(), {QStringLiteral("总金额")});
        QCOMPARE(Money::fromVariant(m_db->value(sums.sql, sums.params)), total);

        model.fetchAll();
        QList<qint64> fetched;
        for (int r = 0; r < model.rowCount(); ++r)
            fetched << model.value(r, QStringLiteral("id")).toLongLong();
        QCOMPARE(fetched, ids);
        QCOMPARE(model.index(0, 1).data().toString(), amounts.first().toDisplayText());
    }

    // A "类似" search on a column with the short-term index finds exactly the rows the plain LIKE
    // finds (and that contain the term, case ignored), on every column, whatever the term, and an
    // index serves it.
    void shortTermIndexSameRows_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("gramsAlone"); // on PostgreSQL, found exactly by the gram index
        QTest::newRow("1 Chinese") << "华" << true;
        QTest::newRow("2 Chinese") << "华丰" << true;
        QTest::newRow("2 Chinese absent") << "丰华" << true;
        QTest::newRow("3 Chinese") << "华丰物" << false;
        QTest::newRow("8 Chinese") << "杭州华丰物流有限" << false;
        QTest::newRow("1 Latin other case") << "K" << true;
        QTest::newRow("2 Latin other case") << "aB" << true;
        QTest::newRow("2 accented other case") << "Éa" << false;
        QTest::newRow("2 digits") << "12" << true;
        QTest::newRow("1 digit") << "7" << true;
        QTest::newRow("percent") << "%" << true;
        QTest::newRow("underscore and letter") << "_x" << true;
        QTest::newRow("backslash") << "\\" << true;
        QTest::newRow("quote") << "'" << true;
        QTest::newRow("space and char") << " 路" << true;
        QTest::newRow("3 Latin other case") << "kAB" << false;
        QTest::newRow("3 with percent") << "x%y" << false;
        QTest::newRow("3 with backslash") << "b\\c" << false;
        QTest::newRow("3 with quote") << "q'r" << false;
        QTest::newRow("3 with double quotes") << "\"b\"" << false;
        QTest::newRow("3 with space") << "山 路" << false;
        QTest::newRow("3 digits absent") << "123" << false;
    }
    void shortTermIndexSameRows()
    {
        QFETCH(QString, term);
        QFETCH(bool, gramsAlone);
        const QStringList values = {"杭州华丰物流有限公司", "华", "丰华", "Kab 12号", "ABC7", "x%y", "a_xz", "b\\c",
                                    "q'r", "中山 路1", "", "k", "Éa路", "a\"b\"c"};
        for (int i = 0; i < values.size(); ++i) {
            const QString v = values.at(i), w = values.at((i + 5) % values.size());
            m_db->insert("INSERT INTO SaleOrder (运单号, 发货方, 收货方, 发货方地址, 收货方地址) VALUES (?, ?, ?, ?, ?)",
                         {QString::number(i), v, w, w + v, i % 3 ? QVariant(v) : QVariant(QMetaType(QMetaType::QString))});
        }
        // Edits and deletions after the rows went in: the indexes kept by triggers must follow them.
        m_db->exec("UPDATE SaleOrder SET 发货方=?, 收货方地址=? WHERE 运单号=?", {"丰华 KAB", "x%y 路", "10"});
        m_db->exec("UPDATE SaleOrder SET 收货方=NULL WHERE 运单号=?", {"3"});
        m_db->exec("UPDATE SaleOrder SET ispay=1");
        m_db->exec("DELETE FROM SaleOrder WHERE 运单号=?", {"1"});
        const bool sqlite = TestDb::backend() == TestDb::Backend::SQLite;
        for (const QString& column : Schema::shortTermColumns()) {
            SearchSpec s;
            s.fields = {{column, column}};
            const SqlPart plain = SearchCondition::build(s, 0, 0, term, m_db->dialect());
            QVERIFY(plain.sql.startsWith(column + u' ') && !plain.sql.contains(QStringLiteral(" IN ")));
            s.fields.first().shortTermIndex = true;
            const SqlPart indexed = SearchCondition::build(s, 0, 0, term, m_db->dialect());
            const bool served = TestDb::backend() == TestDb::Backend::PostgreSQL;
            // One or two characters: the gram index; longer terms: the LIKE alone, which the
            // trigram index serves.
            const bool grams = served && gramsAlone;
            QCOMPARE(indexed.sql.contains(QStringLiteral("karvel_grams")), grams);
            // SQLite: the gram tokens for one and two characters, the trigrams for more.
            const int length = int(term.toUcs4().size());
            QCOMPARE(indexed.sql.contains(QLatin1String(Schema::kGramTable)), sqlite && length < 3);
            QCOMPARE(indexed.sql.contains(QLatin1String(Schema::kTrigramTable)), sqlite && length >= 3);
            // Chosen by the term's frequency (these terms are rare): through the index, the same rows.
            const SqlPart chosen = SearchCondition::build(s, 0, 0, term, *m_db);
            if (sqlite) QCOMPARE(chosen.sql, indexed.sql);
            else QCOMPARE(chosen.sql.contains(QStringLiteral("karvel_grams")), grams);

            auto ids = [&](const SqlPart& cond) {
                QStringList out;
                for (const QSqlRecord& r : m_db->rows("SELECT 运单号 FROM SaleOrder WHERE " + cond.sql, cond.params))
                    out << r.value(0).toString();
                out.sort();
                return out;
            };
            QStringList expected;
            for (const QSqlRecord& r : m_db->rows(QStringLiteral("SELECT 运单号, %1 FROM SaleOrder").arg(column)))
                if (r.value(1).toString().contains(term, Qt::CaseInsensitive) && !r.isNull(1))
                    expected << r.value(0).toString();
            expected.sort();
            QCOMPARE(ids(plain), expected);
            QCOMPARE(ids(indexed), expected);
            QCOMPARE(ids(chosen), expected);
            if (sqlite) {
                QString plan;
                for (const QSqlRecord& r : m_db->rows("EXPLAIN QUERY PLAN SELECT 运单号 FROM SaleOrder WHERE " + indexed.sql,
                                                      indexed.params))
                    plan += r.value(QStringLiteral("detail")).toString() + u'\n';
                QVERIFY2(plan.contains(QStringLiteral("VIRTUAL TABLE INDEX")), qPrintable(plan));
                QVERIFY2(!plan.contains(QStringLiteral("SCAN SaleOrder")), qPrintable(plan));
            }
            if (served) {
                // The index is what finds them once the table is large: forbid the scan to see it used.
                m_db->transaction([&] {
                    m_db->execRaw("SET LOCAL enable_seqscan = off");
                    // EXPLAIN cannot be prepared: the test's own terms go in as quoted literals.
                    QString sql = "EXPLAIN SELECT 运单号 FROM SaleOrder WHERE " + indexed.sql;
                    for (const QVariant& p : indexed.params)
                        sql.replace(sql.indexOf(u'?'), 1, u'\'' + p.toString().replace(u'\'', "''") + u'\'');
                    QString plan;
                    QSqlQuery q(m_db->qt());
                    QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
                    while (q.next()) plan += q.value(0).toString();
                    QVERIFY2(plan.contains(grams ? QStringLiteral("_grams") : QStringLiteral("_trgm")), qPrintable(plan));
                });
            }
        }
    }

    // A term in thousands of rows is searched with the plain LIKE, which finds the newest of them at
    // once and sums them in one read of the table; a rare one through the index. The rows are the
    // same either way.
    void frequentTermLeavesTheIndex()
    {
        m_db->execRaw("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20005) "
                      "INSERT INTO SaleOrder (运单号, 发货方, 收货方) SELECT CAST(i AS VARCHAR(20)), "
                      "CASE WHEN i % 4000 = 0 THEN '甲乙丙公司' WHEN i <= 894 THEN '丁公司庚' "
                      "WHEN i <= 1789 THEN '丁公司辛' ELSE '丁公司' END, '戊' FROM n");
        SearchSpec s;
        s.fields = {{QStringLiteral("发货方"), QStringLiteral("发货方"), true}};
        const bool sqlite = TestDb::backend() == TestDb::Backend::SQLite;
        // PostgreSQL tells frequent grams by the statistics of its gram index.
        if (!sqlite) m_db->execRaw("ANALYZE SaleOrder");
        struct Case
        {
            QString term;
            int rows;
            bool index; // on SQLite, through the full-text index
        };
        for (const Case& c : {Case{"公司", 20005, false}, Case{"丁公司", 20000, false}, Case{"甲乙", 5, true},
                              Case{"乙丙公", 5, true}, Case{"公", 20005, false}, Case{"戊", 0, true},
                              Case{"甲乙丙公司", 5, true}, Case{"丙公司庚", 0, true}, Case{"丁公司庚", 894, true}}) {
            const SqlPart chosen = SearchCondition::build(s, 0, 0, c.term, *m_db);
            // PostgreSQL: longer terms go to the LIKE alone (its trigram index), whatever their frequency.
            const bool viaIndex = chosen.sql.contains(sqlite ? QStringLiteral(" IN (") : QStringLiteral("karvel_grams"));
            QCOMPARE(viaIndex, c.index && (sqlite || c.term.size() < 3));
            QCOMPARE(m_db->value("SELECT COUNT(*) FROM SaleOrder WHERE " + chosen.sql, chosen.params).toInt(), c.rows);
        }
        if (!sqlite) return;
        // A long term goes through its rarest piece when few rows hold it, through the whole term
        // when every piece is in many; either way the LIKE decides.
        for (const auto& [term, looked] : {std::pair<QString, QString>{"甲乙丙公司", "甲乙丙"}, {"丙公司庚", "丙公司"},
                                           {"丁公司庚", "丁公司庚"}})
            QCOMPARE(SearchCondition::build(s, 0, 0, term, *m_db).params.first().toString(), looked);
        // Either side of the bound on 20,005 rows: 894 * 894 < 40 * 20005 <= 895 * 895. The count stops
        // early, but never before it can tell the two apart.
        for (const Case& c : {Case{"庚", 894, true}, Case{"辛", 895, false}}) {
            const SqlPart chosen = SearchCondition::build(s, 0, 0, c.term, *m_db);
            QCOMPARE(chosen.sql.contains(QStringLiteral(" IN (")), c.index);
            QCOMPARE(m_db->value("SELECT COUNT(*) FROM SaleOrder WHERE " + chosen.sql, chosen.params).toInt(), c.rows);
        }
    }

    void footerFormat_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero shows nothing") << qint64(0) << "";
        QTest::newRow("rounds down to nothing") << qint64(49) << "";
        QTest::newRow("rounds half up") << qint64(150) << "2";
        QTest::newRow("thousands") << qint64(123456789) << "1,234,568";
        QTest::newRow("exact thousand") << qint64(100000) << "1,000";
        QTest::newRow("negative") << qint64(-1234550) << "-12,346";
    }
    void footerFormat()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(GridFormat::footerSum(Money::fromCents(cents)), text);
    }
};

KARVEL_DB_TEST_MAIN(TestListQuery)
#include "tst_listquery.moc"
