/*
 * Tests the database schema on the engine that TestDb provides. Schema::create lays down the
 * tables, views, indexes and reference rows. Schema::check lists what is missing. Schema::upgrade
 * moves a database from the version in schema_version up to latestVersion(), returns the number of
 * steps it applied, and can report progress through a callback. Most upgrade tests start from
 * TestDb::fresh(), drop some parts, write an older version back and expect upgrade to restore
 * those parts. The other slots check column defaults, key allocation, views, reference data,
 * numbering under concurrency, rollback, LIKE escaping and dates through Database and its Dialect.
 */
#include "TestDb.h"
#include "data/Database.h"
#include "data/Money.h"
#include "data/ReferenceData.h"
#include "data/Schema.h"

#include <QMutex>
#include <QSqlField>
#include <QThread>

class TestSchema : public QObject
{
    Q_OBJECT

    static QStringList columnsOf(Database& db, const QString& table)
    {
        // WHERE 1=0 returns no rows but still gives the column record. The names are lowered so
        // that comparisons ignore whatever case each engine reports.
        const QSqlRecord r = db.query(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(table)).record();
        QStringList out;
        for (int i = 0; i < r.count(); ++i) out << r.fieldName(i).toLower();
        return out;
    }

private slots:
    void freshDatabaseIsComplete()
    {
        auto db = TestDb::fresh();
        const Schema::CheckResult r = Schema::check(*db);
        QVERIFY2(r.ok(), qPrintable(r.missing.join(", ")));
        // A fresh database already carries the latest version, so no upgrade step is left to run.
        QCOMPARE(Schema::currentVersion(*db), Schema::latestVersion());
    }

    void checkListsWhatIsMissing()
    {
        auto db = TestDb::fresh();
        // Both dropped objects must then appear under these names in missing.
        db->execRaw("DROP VIEW OrderDetailMoney");
        db->execRaw("DROP TABLE custlink");
        const Schema::CheckResult r = Schema::check(*db);
        QVERIFY(!r.ok());
        QVERIFY(r.missing.contains("custlink"));
        QVERIFY(r.missing.contains("OrderDetailMoney"));
    }

    void initRefusesDatabaseWithTables()
    {
        auto db = TestDb::fresh();
        // create throws DbError on a database that already has tables instead of adding to it.
        QVERIFY_THROWS_EXCEPTION(DbError, Schema::create(*db));
    }

    void upgradeMovesOldDatabaseForward()
    {
        // TestDb::empty gives a database with no tables, which create accepts.
        auto db = TestDb::empty();
        // A database laid down by the first step only: tables, no views or indexes.
        Schema::create(*db);
        db->execRaw("DROP VIEW Vsaleorder");
        db->execRaw("DROP VIEW VorderDetail");
        db->execRaw("DROP VIEW OrderMoney");
        db->execRaw("DROP VIEW OrderDetailMoney");
        const QStringList indexes = {"ix_saleorder_branch", "ix_saleorder_dest", "ix_saleorder_date",
                                     "ix_saleorder_no", "ix_saleorder_shipper", "ix_saleorder_consignee",
                                     "ix_saleorder_zxing", "ix_saleorder_nowpay", "ix_saleorder_topay",
                                     "ix_saleorder_bakpay", "ix_saleorder_huikou", "ix_saleorder_daishou",
                                     "ix_saleorder_zxpay", "ix_detail_order", "ux_zxorder_order",
                                     "ix_orderhere_order", "ix_financeout_order", "ix_financeout_date",
                                     "ix_financeout_user", "ix_orderfinance_order", "ix_lowfile_list",
                                     "ix_customer_branch", "ix_customer_name", "ix_custman_cust",
                                     "ix_custlink_cust", "ix_custlink_date", "ux_bianhao_bh", "ux_userright",
                                     "ux_systemright_name", "ix_zhuanxian_name", "ix_huangniu_route",
                                     "ix_cargobj_city"};
        for (const QString& i : indexes) db->execRaw("DROP INDEX " + i);
        // These two indexes are dropped only on SQLite, because the test expects them there alone.
        if (db->kind() == Dialect::Kind::SQLite) {
            db->execRaw("DROP INDEX ix_saleorder_no_nc");
            db->execRaw("DROP INDEX ix_saleorder_shipper_nc");
        }
        db->execRaw("DROP INDEX ux_zhuanxian_mobile");
        // Writing version 1 back makes upgrade run every later step.
        db->exec("UPDATE schema_version SET version=1");
        QVERIFY(!Schema::check(*db).ok());

        // upgrade returns the number of steps it applied: latestVersion() - 1 from version 1. A
        // second call finds nothing to do and returns 0.
        QCOMPARE(Schema::upgrade(*db), Schema::latestVersion() - 1);
        QVERIFY(Schema::check(*db).ok());
        QCOMPARE(Schema::currentVersion(*db), Schema::latestVersion());
        QCOMPARE(Schema::upgrade(*db), 0);
    }

    // A database from before a profile setting (the bookkeeper, the short name) gets its column;
    // the firm's row keeps its details and has the setting empty until one is chosen.
    void upgradeAddsProfileColumn_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("before");
        // before is the version written back so that the step adding this column runs again. The
        // expected step count is latestVersion() - before.
        QTest::newRow("bookkeeper") << "Bookkeeper" << 3;
        QTest::newRow("short name") << "ShortName" << 9;
    }
    void upgradeAddsProfileColumn()
    {
        QFETCH(QString, column);
        QFETCH(int, before);
        auto db = TestDb::fresh();
        // A known value in another column shows that adding the column leaves the existing row
        // intact.
        db->exec("UPDATE companyinfo SET CompanyName='甲'");
        db->execRaw("ALTER TABLE companyinfo DROP COLUMN " + column);
        db->exec("UPDATE schema_version SET version=?", {before});
        // check names a missing column as table.column.
        QVERIFY(Schema::check(*db).missing.contains("companyinfo." + column));
        QCOMPARE(Schema::upgrade(*db), Schema::latestVersion() - before);
        QVERIFY(Schema::check(*db).ok());
        const QSqlRecord r = db->row("SELECT CompanyName, " + column + " FROM companyinfo");
        QCOMPARE(r.value(0).toString(), QString("甲"));
        QVERIFY(r.value(1).toString().isEmpty());
        QCOMPARE(Schema::currentVersion(*db), Schema::latestVersion());
    }

    void upgradeAddsShortTermIndexes()
    {
        auto db = TestDb::fresh();
        // Only on PostgreSQL are the gram and trigram indexes and functions present and dropped.
        // Other engines check only the step count, the version and that check passes.
        const bool pg = db->kind() == Dialect::Kind::PostgreSQL;
        const QStringList indexes = {"ix_saleorder_shipper_grams", "ix_saleorder_consignee_grams",
                                     "ix_saleorder_shipper_addr_grams", "ix_saleorder_consignee_addr_grams",
                                     "ix_saleorder_shipper_addr_trgm", "ix_saleorder_consignee_addr_trgm"};
        if (pg) {
            QVERIFY(Schema::check(*db).ok());
            db->execRaw("DROP INDEX ix_saleorder_consignee_grams");
            const Schema::CheckResult r = Schema::check(*db);
            QVERIFY(!r.ok());
            // Each missing index is reported once. After the second drop, the newly missing name
            // is the last entry.
            QCOMPARE(r.missing.size(), 1);
            QVERIFY(r.missing.first().contains("ix_saleorder_consignee_grams"));
            db->execRaw("DROP INDEX ix_saleorder_shipper_addr_trgm");
            QCOMPARE(Schema::check(*db).missing.size(), 2);
            QVERIFY(Schema::check(*db).missing.last().contains("ix_saleorder_shipper_addr_trgm"));
            // IF EXISTS is needed because two of the six indexes were already dropped above.
            for (const QString& i : indexes) db->execRaw("DROP INDEX IF EXISTS " + i);
            // The gram functions are dropped too, so the upgrade must create them again before the
            // indexes that call them.
            db->execRaw("DROP FUNCTION karvel_grams(text)");
            db->execRaw("DROP FUNCTION karvel_term_grams(text)");
        }
        db->exec("UPDATE schema_version SET version=4");
        // Of the 300 rows, 43 (i divisible by 7) get the second shipper name and 257 get the
        // first, so the searches below meet both matches and non-matches.
        for (int i = 0; i < 300; ++i)
            db->insert("INSERT INTO SaleOrder (运单号, 发货方, 收货方, 发货方地址, 收货方地址) VALUES (?, ?, ?, ?, ?)",
                       {QString::number(i), i % 7 ? "华丰物流" : "鸿运", "收" + QString::number(i), "杭州 路" + QString::number(i % 11),
                        QString()});
        QStringList told;
        // The callback collects each progress message. The checks below expect every index name in
        // one of them on PostgreSQL and in none elsewhere.
        QCOMPARE(Schema::upgrade(*db, [&](const QString& what) { told << what; }), Schema::latestVersion() - 4);
        QVERIFY(Schema::check(*db).ok());
        QCOMPARE(Schema::currentVersion(*db), Schema::latestVersion());
        for (const QString& i : indexes) {
            const bool toldOfIt = std::any_of(told.cbegin(), told.cend(), [&](const QString& t) { return t.contains(i); });
            QCOMPARE(toldOfIt, pg);
            if (pg) QVERIFY(db->value("SELECT 1 FROM pg_indexes WHERE indexname=?", {i}).isValid());
        }
        if (pg) {
            // Gram containment narrows the candidates and ILIKE confirms them. The count must
            // equal that of a plain LIKE, so the index path neither loses rows nor adds them.
            QCOMPARE(db->value("SELECT COUNT(*) FROM SaleOrder WHERE karvel_grams(发货方) @> karvel_term_grams(?) AND 发货方 ILIKE ?",
                               {"丰物", "%丰物%"}).toInt(),
                     db->value("SELECT COUNT(*) FROM SaleOrder WHERE 发货方 LIKE '%丰物%'").toInt());
            QCOMPARE(db->value("SELECT COUNT(*) FROM SaleOrder WHERE karvel_grams(发货方地址) @> karvel_term_grams(?)", {"路1"}).toInt(),
                     db->value("SELECT COUNT(*) FROM SaleOrder WHERE 发货方地址 LIKE '%路1%'").toInt());
        }
    }

    // An SQLite database with waybills from before the full-text indexes gets them from the upgrade,
    // filled with the waybills it holds and told as it goes; check names a missing part. Searches
    // through them then find what the plain LIKE finds, also after edits.
    void upgradeAddsSqliteFullText()
    {
        auto db = TestDb::fresh();
        if (db->kind() != Dialect::Kind::SQLite) QSKIP("PostgreSQL has its gram and trigram indexes instead");
        QVERIFY(Schema::check(*db).ok());
        db->execRaw("DROP TRIGGER saleorder_fts_au");
        Schema::CheckResult r = Schema::check(*db);
        QCOMPARE(r.missing.size(), 1);
        // Only the trigger is reported after the first drop.
        QVERIFY(r.missing.first().contains("saleorder_fts_au"));
        db->execRaw("DROP TABLE saleorder_grams");
        QCOMPARE(Schema::check(*db).missing.size(), 2);
        db->execRaw("DROP TABLE saleorder_trgm");
        db->execRaw("DROP TRIGGER saleorder_fts_ai");
        db->execRaw("DROP TRIGGER saleorder_fts_ad");
        db->exec("UPDATE schema_version SET version=9");
        QVERIFY(Schema::check(*db).ok()); // not there yet at version 9: the upgrade brings it
        // One shipper in seven gets the mixed-case name. One consignee address in five is null (50
        // of 250), so the probes meet case folding and null columns.
        for (int i = 0; i < 250; ++i)
            db->insert("INSERT INTO SaleOrder (运单号, 发货方, 收货方, 发货方地址, 收货方地址) VALUES (?, ?, ?, ?, ?)",
                       {QString::number(i), i % 7 ? "华丰物流" : "鸿运 Ab", "收" + QString::number(i),
                        "杭州 路" + QString::number(i % 11), i % 5 ? QVariant("厦门") : QVariant()});
        QStringList told;
        QCOMPARE(Schema::upgrade(*db, [&](const QString& what) { told << what; }), Schema::latestVersion() - 9);
        QVERIFY2(Schema::check(*db).ok(), qPrintable(Schema::check(*db).missing.join(", ")));
        // One progress message must show all 250 waybills filled into the full-text index.
        QVERIFY(std::any_of(told.cbegin(), told.cend(), [](const QString& t) { return t.contains("全文索引（250/250"); }));
        // The update and the delete after the upgrade test the triggers: waybill 7 takes the new
        // name and waybill 14 leaves the indexes.
        db->exec("UPDATE SaleOrder SET 发货方='新华' WHERE 运单号='7'");
        db->exec("DELETE FROM SaleOrder WHERE 运单号='14'");
        struct Probe
        {
            QString column, term;
        };
        // The probes cover case ("ab" against "Ab"), a single character, a term longer than two
        // characters, a term with a space, digits, a leading space, a column with nulls, and the
        // value written by the update above.
        for (const Probe& p : {Probe{"发货方", "ab"}, Probe{"发货方", "华"}, Probe{"发货方", "丰物流"}, Probe{"发货方", "鸿运 A"},
                               Probe{"收货方", "12"}, Probe{"发货方地址", "路1"}, Probe{"发货方地址", " 路10"},
                               Probe{"收货方地址", "厦"}, Probe{"发货方", "新华"}}) {
            // escapeLike makes any % or _ in the term match literally.
            const QString pattern = "%" + escapeLike(p.term) + "%";
            const QString through = QStringLiteral("SELECT COUNT(*) FROM SaleOrder WHERE id IN (%1) AND %2")
                                        .arg(db->dialect().containsCandidates(p.column, int(p.term.toUcs4().size())),
                                             db->dialect().like(p.column));
            const int expected = db->value("SELECT COUNT(*) FROM SaleOrder WHERE " + db->dialect().like(p.column), {pattern}).toInt();
            // Requiring a count above zero stops a probe from passing with two empty counts.
            QVERIFY(expected > 0);
            // The binds follow the placeholders: first the term for the candidate subquery, then
            // the pattern for like.
            QCOMPARE(db->value(through, {p.term, pattern}).toInt(), expected);
        }
    }

    // The gram functions of a database from before the linear ones are replaced by the upgrade,
    // and give the very same arrays as the first ones (whose grams the built indexes hold), so
    // searches through an index built before still find every match.
    void gramFunctionsReplacedWithSameGrams()
    {
        auto db = TestDb::fresh();
        const bool pg = db->kind() == Dialect::Kind::PostgreSQL;
        // The first functions, as schema steps 5 and 6 laid them down.
        const QString first =
            "CREATE OR REPLACE FUNCTION %1(t text) RETURNS text[] LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ "
            "SELECT string_to_array(l, NULL) || ARRAY(SELECT substr(l, i, 2) FROM generate_series(1, length(l) - 1) i) "
            "FROM lower(t) AS l $$";
        // The term version returns the lowered text itself when it has fewer than two characters,
        // and its distinct pairs otherwise.
        const QString firstTerm =
            "CREATE OR REPLACE FUNCTION %1(t text) RETURNS text[] LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ "
            "SELECT CASE WHEN length(l) < 2 THEN ARRAY[l] ELSE ARRAY(SELECT DISTINCT substr(l, i, 2) "
            "FROM generate_series(1, length(l) - 1) i) END FROM lower(t) AS l $$";
        // The repeated characters in some names give duplicate pairs, which the term function
        // removes and the row function keeps.
        const QStringList names = {"华丰物流", "Hua Feng 华丰", "鸿运鸿运", "A", "哈哈哈哈哈"};
        // The old bodies are installed under the live names, so the database looks as it did
        // before the replacement. They are installed again under first_ names, which the upgrade
        // leaves alone and which serve as the reference.
        if (pg) {
            db->execRaw(first.arg("karvel_grams"));
            db->execRaw(firstTerm.arg("karvel_term_grams"));
            db->execRaw(first.arg("first_grams"));
            db->execRaw(firstTerm.arg("first_term_grams"));
        }
        for (int i = 0; i < 200; ++i)
            db->insert("INSERT INTO SaleOrder (运单号, 发货方) VALUES (?, ?)", {QString::number(i), names[i % names.size()]});
        // Version 7 makes the upgrade run the step that replaces the functions. Off PostgreSQL the
        // test stops after the version and check asserts.
        db->exec("UPDATE schema_version SET version=7");
        QCOMPARE(Schema::upgrade(*db), Schema::latestVersion() - 7);
        QCOMPARE(Schema::currentVersion(*db), Schema::latestVersion());
        QVERIFY(Schema::check(*db).ok());
        if (!pg) return;

        auto definition = [&](const QString& f) {
            return db->value("SELECT prosrc FROM pg_proc WHERE proname=?", {f}).toString();
        };
        // The definitions must now differ, showing that the upgrade really replaced them.
        QVERIFY(definition("karvel_grams") != definition("first_grams"));
        QVERIFY(definition("karvel_term_grams") != definition("first_term_grams"));
        // An index expression takes only IMMUTABLE functions.
        QCOMPARE(db->value("SELECT provolatile FROM pg_proc WHERE proname='karvel_grams'").toString(), QString("i"));
        QCOMPARE(db->value("SELECT provolatile FROM pg_proc WHERE proname='karvel_term_grams'").toString(), QString("i"));

        QString mixed;
        // Builds 600 characters by cycling an 11-character pattern of Chinese, Latin, digits,
        // space, comma and newline.
        for (int i = 0; i < 600; ++i) mixed += QStringLiteral("顺达物流Ab 1,\n").at(i % 11);
        // The inputs cover empty text, single characters, letter case, repeated characters,
        // whitespace, non-Latin letters, full-width forms and the long mixed text.
        const QStringList values = {"",        "a",          "顺",         "ab",           "AB",         "华丰物流有限公司",
                                    "Shunda Logistics Co., Ltd.", "ABC物流Co.", "aaaa",    "哈哈哈哈", "a a  a",
                                    "一\n二\t三", QString::fromUtf8("\xF0\xA0\x80\x80\xF0\xA0\x80\x81"), "Σσς ÄÖ", "１２ＡＢ",
                                    mixed};
        for (const QString& v : values) {
            // The row grams are compared as text, order included, because existing index entries
            // hold the arrays made by the first function.
            QCOMPARE(db->value("SELECT karvel_grams(?)::text", {v}).toString(),
                     db->value("SELECT first_grams(?)::text", {v}).toString());
            // A term's grams are a set: their order is no part of the condition.
            QCOMPARE(db->value("SELECT ARRAY(SELECT g FROM unnest(karvel_term_grams(?)) g ORDER BY g)::text", {v}).toString(),
                     db->value("SELECT ARRAY(SELECT g FROM unnest(first_term_grams(?)) g ORDER BY g)::text", {v}).toString());
        }

        // Rows indexed by the first function and rows indexed by the new one, found through the index.
        for (int i = 0; i < 20; ++i)
            db->insert("INSERT INTO SaleOrder (运单号, 发货方) VALUES (?, ?)", {"n" + QString::number(i), names[i % names.size()]});
        db->transaction([&] {
            // SET LOCAL lasts only for this transaction. With sequential scans off, the planner is
            // pushed onto the index, so the counts come from it.
            db->execRaw("SET LOCAL enable_seqscan = off");
            for (const char* term : {"丰物", "华", "hua f", "鸿运鸿", "哈哈"}) {
                // Each count through the index must equal a case-insensitive substring count over
                // the same rows.
                QCOMPARE(db->value("SELECT COUNT(*) FROM SaleOrder WHERE karvel_grams(发货方) @> karvel_term_grams(?)",
                                   {term}).toInt(),
                         db->value("SELECT COUNT(*) FROM SaleOrder WHERE 发货方 ILIKE ?", {"%" + QString::fromUtf8(term) + "%"}).toInt());
            }
        });
    }

    // The tracking page looks numbers up among cancelled waybills: laid down on a new database,
    // built by the upgrade on an older one.
    void repealNumberIndex()
    {
        auto db = TestDb::fresh();
        const QString name = QStringLiteral("ix_repealorder_no");
        // A valid value from the dialect's indexExists query is taken here to mean the index is
        // present.
        QVERIFY(db->value(db->dialect().indexExists(), {name}).isValid());
        db->execRaw("DROP INDEX " + name);
        // Version 7 is low enough for the step that builds this index to run again.
        db->exec("UPDATE schema_version SET version=7");
        QCOMPARE(Schema::upgrade(*db), Schema::latestVersion() - 7);
        QVERIFY(db->value(db->dialect().indexExists(), {name}).isValid());
    }

    // The carrier-payment list of a branch has its own index: laid down on a new database, built by
    // the upgrade on an older one, and (on PostgreSQL) what the list's query reads.
    void carrierPaymentIndex()
    {
        auto db = TestDb::fresh();
        const QString name = QStringLiteral("ix_saleorder_carrier_open");
        QVERIFY(db->value(db->dialect().indexExists(), {name}).isValid());
        db->execRaw("DROP INDEX " + name);
        // Confirming the drop first means the later check shows that the upgrade built the index.
        QVERIFY(!db->value(db->dialect().indexExists(), {name}).isValid());
        db->exec("UPDATE schema_version SET version=6");
        QStringList told;
        QCOMPARE(Schema::upgrade(*db, [&](const QString& what) { told << what; }), Schema::latestVersion() - 6);
        // The progress messages must name the index while it is built.
        QVERIFY(told.join(u'\n').contains(name));
        QVERIFY(db->value(db->dialect().indexExists(), {name}).isValid());
        // A second upgrade finds no steps left and returns 0.
        QCOMPARE(Schema::upgrade(*db), 0);
        if (db->kind() != Dialect::Kind::PostgreSQL) return;
        // 500 rows spread over five branches: 333 have zxing 2 and the rest 0, and 10 have zxpay 0
        // while the rest have 4, so the filter below is selective.
        for (int i = 0; i < 500; ++i)
            db->insert("INSERT INTO SaleOrder (运单号, 目的网点, zxing, zxpay) VALUES (?, ?, ?, ?)",
                       {QString::number(i), QString("网点%1").arg(i % 5), i % 3 ? 2 : 0, i % 50 ? 4 : 0});
        // ANALYZE gives the planner statistics, so it can judge the index worth using.
        db->execRaw("ANALYZE SaleOrder");
        QString plan;
        QSqlQuery q(db->qt()); // EXPLAIN cannot be prepared
        QVERIFY2(q.exec("EXPLAIN SELECT s.* FROM SaleOrder s WHERE s.zxing<>0 AND s.zxpay<>4 "
                        "AND s.目的网点='网点3' ORDER BY s.id DESC LIMIT 200"),
                 qPrintable(q.lastError().text()));
        while (q.next()) plan += q.value(0).toString();
        // The plan text must mention the index, which shows the list query reads it.
        QVERIFY2(plan.contains(name), qPrintable(plan));
    }

    void flagsDefaultToZero()
    {
        auto db = TestDb::fresh();
        // Only 运单号 and 现付 are given, so every flag takes its column default.
        const qint64 id = db->insert("INSERT INTO SaleOrder (运单号, 现付) VALUES (?, ?)", {"0001", 10.0});
        const QSqlRecord r = db->row("SELECT * FROM SaleOrder WHERE id=?", {id});
        for (const char* flag : {"nowpay", "topay", "bakpay", "DaiShou", "huikou", "ispay", "zxing", "zxpay", "isprint"})
            QCOMPARE(r.value(flag).toInt(), 0);
        // The default is a stored 0, not NULL, which a NULL would fail in the <> filter below.
        QVERIFY(!r.value("nowpay").isNull());
        // Lists filter with = and <>: a defaulted flag must be found by both.
        QCOMPARE(db->value("SELECT COUNT(*) FROM SaleOrder WHERE zxing=0 AND zxpay<>4").toInt(), 1);

        const qint64 fo = db->insert("INSERT INTO FinanceOut (FName) VALUES (?)", {"x"});
        const QSqlRecord f = db->row("SELECT orderid, ruz FROM FinanceOut WHERE id=?", {fo});
        QCOMPARE(f.value("orderid").toInt(), 0);
        // orderid defaults to 0 rather than NULL as well.
        QVERIFY(!f.value("orderid").isNull());
        QCOMPARE(f.value("ruz").toInt(), 0);

        const qint64 oh = db->insert("INSERT INTO OrderHere (orderid, here) VALUES (?, ?)", {id, "货物已到达!"});
        QCOMPARE(db->value("SELECT issend FROM OrderHere WHERE id=?", {oh}).toInt(), 0);
    }

    void keysAreNeverReused()
    {
        auto db = TestDb::fresh();
        const qint64 a = db->insert("INSERT INTO SaleOrder (运单号) VALUES ('a')", {});
        const qint64 b = db->insert("INSERT INTO SaleOrder (运单号) VALUES ('b')", {});
        db->exec("DELETE FROM SaleOrder WHERE id=?", {b});
        const qint64 c = db->insert("INSERT INTO SaleOrder (运单号) VALUES ('c')", {});
        // The deleted highest id b is not handed out again: c comes after it.
        QVERIFY(b > a);
        QVERIFY(c > b);
    }

    void repealOrderMirrorsSaleOrder()
    {
        auto db = TestDb::fresh();
        // The same column names in the same order let INSERT ... SELECT * copy a row without
        // listing its columns.
        QCOMPARE(columnsOf(*db, "RepealOrder"), columnsOf(*db, "SaleOrder"));
        // A cancellation copies the row whole, keeping its id.
        const qint64 id = db->insert("INSERT INTO SaleOrder (运单号, 发货方) VALUES ('0009', '甲')", {});
        db->exec("INSERT INTO RepealOrder SELECT * FROM SaleOrder WHERE id=?", {id});
        QCOMPARE(db->value("SELECT 发货方 FROM RepealOrder WHERE id=?", {id}).toString(), QString("甲"));
    }

    void namesIgnoreCase()
    {
        auto db = TestDb::fresh();
        // UserRight has no id column, and syslog has exactly four columns.
        QVERIFY(!columnsOf(*db, "UserRight").contains("id"));
        QCOMPARE(columnsOf(*db, "syslog").size(), 4);
        const int n = db->value("SELECT COUNT(*) FROM LowFile WHERE paramcode='财务信息' AND paramname='网点信息'").toInt();
        QVERIFY(n > 0);
        // A table name written in any case reaches the same table on every engine.
        for (const char* t : {"SaleOrder", "saleorder", "Saleorder"})
            QCOMPARE(db->value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 0);
        // QSqlRecord finds a field by name without regard to case, so "NAME" reaches the column
        // whatever case the engine reports.
        QCOMPARE(db->row("SELECT * FROM UserInfo WHERE id=1").value("NAME").toString(), QString("admin"));
    }

    void viewsCarryWaybillFigures()
    {
        auto db = TestDb::fresh();
        const qint64 id = db->insert("INSERT INTO SaleOrder (运单号, 发货方, 总金额, 回扣) VALUES ('0001', '甲', 165, 15)", {});
        db->exec("INSERT INTO SaleOrderDetail (orderid, 货物名称, 运费, 提货费, 送货费, 其它费, 保险费) "
                 "VALUES (?, '布', 100, 10, 20, 30, 5)",
                 {id});
        db->exec("INSERT INTO ZhuanXianOrder (orderid, 承运方, 承运费) VALUES (?, '某专线', 100)", {id});
        QCOMPARE(db->value("SELECT orderid FROM Vsaleorder WHERE id=?", {id}).toLongLong(), id);
        // The detail fees add up to 100+10+20+30+5 = 165, which is 16500 cents.
        QCOMPARE(Money::fromVariant(db->value("SELECT 小计 FROM VorderDetail WHERE orderid=?", {id})).cents(), 16500);
        const QSqlRecord m = db->row("SELECT * FROM OrderDetailMoney WHERE orderid=?", {id});
        QCOMPARE(Money::fromVariant(m.value("承运费")).cents(), 10000);
        // The profit is 165 total, minus 15 rebate, minus 100 carrier fee, which leaves 50, or
        // 5000 cents.
        QCOMPARE(Money::fromVariant(m.value("利润")).cents(), 5000);
        // A waybill not yet consigned has no carrier fee.
        const qint64 other = db->insert("INSERT INTO SaleOrder (运单号, 总金额) VALUES ('0002', 50)", {});
        // With a total of 50 and no rebate or carrier fee, the profit is the full 50, or 5000
        // cents.
        QCOMPARE(Money::fromVariant(db->value("SELECT 利润 FROM OrderDetailMoney WHERE orderid=?", {other})).cents(),
                 5000);
    }

    void referenceData()
    {
        auto db = TestDb::fresh();
        // SystemRight has one row for each entry in ReferenceData::rights().
        QCOMPARE(db->value("SELECT COUNT(*) FROM SystemRight").toInt(), ReferenceData::rights().size());
        // These rights are seeded with URight 1.
        for (const int id : {1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 28, 29, 30, 31, 32, 33, 34, 67, 68, 69,
                             70, 86, 87, 88, 89, 97, 98, 99, 100, 101})
            QCOMPARE(db->value("SELECT URight FROM SystemRight WHERE id=?", {id}).toInt(), 1);
        // The waybill counter starts at 1.
        QCOMPARE(db->value("SELECT tno FROM bianhao WHERE BH='saleorder'").toInt(), 1);
        // The user with id 1 is granted every right.
        QCOMPARE(db->value("SELECT COUNT(*) FROM UserRight WHERE UserID=1 AND URight=1").toInt(),
                 ReferenceData::rights().size());
        for (const char* pay : {"现付", "到付", "提付", "回单付", "月结"})
            QCOMPARE(db->value("SELECT COUNT(*) FROM LowFile WHERE paramname='支付方式' AND str1=?", {pay}).toInt(), 1);
        for (const char* grade : {"来往客户", "陌生客户", "新客户"})
            QCOMPARE(db->value("SELECT COUNT(*) FROM LowFile WHERE paramname='客户等级' AND str1=?", {grade}).toInt(), 1);
        // Rights names are unique: a second row with the same name is refused.
        QVERIFY_THROWS_EXCEPTION(DbError, db->exec("INSERT INTO SystemRight (id, Smodule, Rname) VALUES (500, 'x', '托运开单')"));
    }

    void drawNumberIsOneStatement()
    {
        auto db = TestDb::fresh();
        db->exec("UPDATE bianhao SET tno=7 WHERE BH='saleorder'");
        // drawNumber returns the current counter and advances it in the same statement: 7 comes
        // back and 8 is stored.
        QCOMPARE(db->value(db->dialect().drawNumber(), {"saleorder"}).toInt(), 7);
        QCOMPARE(db->value("SELECT tno FROM bianhao WHERE BH='saleorder'").toInt(), 8);
    }

    void concurrentNumbersAreDistinct()
    {
        auto db = TestDb::fresh();
        // Each thread opens its own Database from this connection string instead of sharing db.
        const ConnectionString cs = TestDb::lastConnection();
        constexpr int kThreads = 4;
        constexpr int kEach = 60;
        QList<QList<int>> drawn(kThreads);
        QStringList errors;
        QMutex mutex;
        QList<QThread*> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value, so each thread appends only to its own list in drawn. errors
            // is shared and is guarded by mutex.
            threads << QThread::create([&, t] {
                try {
                    auto own = Database::open(cs);
                    for (int i = 0; i < kEach; ++i) {
                        // Each number is drawn and used in one transaction.
                        own->transaction([&] {
                            drawn[t] << own->value(own->dialect().drawNumber(), {"saleorder"}).toInt();
                            own->exec("INSERT INTO SaleOrder (运单号) VALUES (?)", {QString::number(drawn[t].last())});
                        });
                    }
                } catch (const DbError& e) {
                    QMutexLocker lock(&mutex);
                    errors << e.message();
                }
            });
            threads.last()->start();
        }
        for (QThread* th : threads) {
            // Each thread is waited for before it is deleted.
            th->wait();
            delete th;
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join("; ")));
        QSet<int> all;
        for (const auto& list : drawn)
            for (int n : list) all.insert(n);
        // 4 × 60 = 240 numbers, all distinct. The counter starts at 1, so it must end at 241.
        QCOMPARE(all.size(), kThreads * kEach);
        QCOMPARE(db->value("SELECT COUNT(*) FROM SaleOrder").toInt(), kThreads * kEach);
        QCOMPARE(db->value("SELECT tno FROM bianhao WHERE BH='saleorder'").toInt(), 1 + kThreads * kEach);
    }

    void transactionRollsBackEverything()
    {
        auto db = TestDb::fresh();
        try {
            db->transaction([&] {
                db->exec("INSERT INTO SaleOrder (运单号) VALUES ('x1')");
                // The missing table makes the transaction throw after the first insert has already
                // run.
                db->exec("INSERT INTO NoSuchTable VALUES (1)");
            });
            QFAIL("the failing statement did not throw");
        } catch (const DbError& e) {
            QVERIFY(!e.message().isEmpty());
        }
        // The first insert was rolled back with the failing one.
        QCOMPARE(db->value("SELECT COUNT(*) FROM SaleOrder").toInt(), 0);
        // The connection is usable afterwards.
        db->transaction([&] { db->exec("INSERT INTO SaleOrder (运单号) VALUES ('x2')"); });
        QCOMPARE(db->value("SELECT COUNT(*) FROM SaleOrder").toInt(), 1);
    }

    void likeMatchesLiterally_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("matches");
        // The seven rows decide each count. "50%" matches "50% off" but not "50 percent", "a_b"
        // matches "a_b" but not "axb", and "ACME" matches "acme ltd", so the match ignores case.
        QTest::newRow("percent") << "50%" << 1;
        QTest::newRow("underscore") << "a_b" << 1;
        QTest::newRow("quote") << "O'Neil" << 1;
        // The text is bound as a parameter, so it matches no row and the table survives, which
        // hasTable confirms below.
        QTest::newRow("sql text") << "'; drop table SaleOrder; --" << 0;
        QTest::newRow("chinese") << "广州" << 1;
        QTest::newRow("case") << "ACME" << 1;
    }
    void likeMatchesLiterally()
    {
        QFETCH(QString, typed);
        QFETCH(int, matches);
        auto db = TestDb::fresh();
        for (const char* s : {"50% off", "50 percent", "a_b", "axb", "O'Neil", "广州天河", "acme ltd"})
            db->exec("INSERT INTO SaleOrder (发货方) VALUES (?)", {QString::fromUtf8(s)});
        const QString sql = "SELECT COUNT(*) FROM SaleOrder WHERE " + db->dialect().like("发货方");
        QCOMPARE(db->value(sql, {"%" + escapeLike(typed) + "%"}).toInt(), matches);
        QVERIFY(db->hasTable("SaleOrder"));
    }

    void datesRoundTrip()
    {
        auto db = TestDb::fresh();
        // A local date and time that must come back equal after storing.
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
        const qint64 id = db->insert("INSERT INTO SaleOrder (接单日期) VALUES (?)", {when});
        QCOMPARE(Db::toDateTime(db->value("SELECT 接单日期 FROM SaleOrder WHERE id=?", {id})), when);
        // Dates bound as values compare with stored dates on every engine.
        QCOMPARE(db->value("SELECT COUNT(*) FROM SaleOrder WHERE 接单日期 >= ? AND 接单日期 < ?",
                           {QDateTime(QDate(2026, 3, 4), QTime(0, 0)), QDateTime(QDate(2026, 3, 5), QTime(0, 0))})
                     .toInt(),
                 1);
        // serverNow reads the engine's clock, which must lie within 120 seconds of the local
        // clock.
        const QDateTime server = db->serverNow();
        QVERIFY(server.isValid());
        QVERIFY(qAbs(server.secsTo(QDateTime::currentDateTime())) < 120);
    }
};

KARVEL_DB_TEST_MAIN(TestSchema)
#include "tst_schema.moc"
