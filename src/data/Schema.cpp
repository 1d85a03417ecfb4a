#include "Schema.h"

#include "Database.h"
#include "ListTotals.h"

#include <QHash>
#include <QScopeGuard>
#include <QSqlField>

namespace Schema {

namespace {

using T = ColumnType;

QList<Column> saleOrderColumns(ColumnType idType)
{
    return {
        {"id", idType},          {"运单号", T::Text},    {"接单日期", T::DateTime}, {"开单日期", T::DateTime},
        {"开单人", T::Text},     {"起运站", T::Text},    {"目的网点", T::Text},     {"发货方", T::Text},
        {"发货人手机", T::Text}, {"发货方地址", T::Text}, {"收货方", T::Text},      {"收货人手机", T::Text},
        {"收货方地址", T::Text}, {"总金额", T::Money},   {"付款方式", T::Text},     {"现付", T::Money},
        {"到付", T::Money},      {"回付", T::Money},     {"回单份数", T::Int},      {"送货方式", T::Text},
        {"代收货款", T::Money},  {"回扣", T::Money},     {"回扣结算", T::Text},     {"备注", T::Text},
        {"Readme", T::Text},     {"nowpay", T::Flag},    {"topay", T::Flag},        {"bakpay", T::Flag},
        {"DaiShou", T::Flag},    {"huikou", T::Flag},    {"ispay", T::Flag},        {"zxing", T::Flag},
        {"zxpay", T::Flag},      {"isprint", T::Flag},
    };
}

QList<Table> buildTables()
{
    QList<Table> t;
    t.append({"SaleOrder", saleOrderColumns(T::Key)});
    t.append({"SaleOrderDetail",
              {{"id", T::Key},
               {"orderid", T::Int},
               {"货物名称", T::Text},
               {"包装", T::Text},
               {"件数", T::Text},
               {"重量", T::Real},
               {"体积", T::Real},
               {"运费", T::Money},
               {"提货费", T::Money},
               {"送货费", T::Money},
               {"其它费", T::Money},
               {"保险费", T::Money},
               {"货物保价", T::Money}}});
    t.append({"RepealOrder", saleOrderColumns(T::PlainId)});
    t.append({"bianhao", {{"id", T::Key}, {"BH", T::Text}, {"tno", T::Int}}});
    t.append({"ZhuanXianOrder",
              {{"id", T::Key},
               {"orderid", T::Int},
               {"承运方", T::Text},
               {"承运费", T::Money},
               {"回扣", T::Money},
               {"承运单号", T::Text},
               {"查货电话", T::Text},
               {"承运日期", T::DateTime},
               {"备注", T::Text},
               {"操作员", T::Text}}});
    t.append({"OrderHere",
              {{"id", T::Key},
               {"orderid", T::Int},
               {"hdate", T::DateTime},
               {"huser", T::Text},
               {"here", T::Text},
               {"readme", T::Text},
               {"issend", T::Flag}}});
    t.append({"FinanceOut",
              {{"id", T::Key},
               {"FName", T::Text},
               {"Fdate", T::DateTime},
               {"FMoney", T::Money},
               {"OMoney", T::Money},
               {"PayFs", T::Text},
               {"Freadme", T::Text},
               {"FEmployee", T::Text},
               {"Fuser", T::Text},
               {"app", T::Flag},
               {"flg", T::Flag},
               {"orderid", T::Int},
               {"Toaddr", T::Text},
               {"ruz", T::Flag},
               {"ruzuser", T::Text}}});
    t.append({"OrderFinance",
              {{"id", T::Key},
               {"OrderID", T::Int},
               {"FName", T::Text},
               {"Fdatetime", T::DateTime},
               {"ddje", T::Money},
               {"FMoney", T::Money},
               {"Radme", T::Text}}});
    t.append({"LowFile",
              {{"id", T::Key},
               {"paramcode", T::Text},
               {"parambm", T::Text},
               {"paramname", T::Text},
               {"str1", T::Text},
               {"readme", T::Text}}});
    t.append({"customer",
              {{"id", T::Key},
               {"公司名称", T::Text},
               {"联系人", T::Text},
               {"手机", T::Text},
               {"电话", T::Text},
               {"传真", T::Text},
               {"地址", T::Text},
               {"网址", T::Text},
               {"性别", T::Text},
               {"类别", T::Text},
               {"客户等级", T::Text},
               {"归属地", T::Text},
               {"关键词", T::Text},
               {"备注", T::Text}}});
    t.append({"custman",
              {{"id", T::Key},
               {"custid", T::Int},
               {"客户名称", T::Text},
               {"姓名", T::Text},
               {"职务", T::Text},
               {"手机", T::Text},
               {"电话", T::Text},
               {"备注", T::Text},
               {"操作员", T::Text}}});
    t.append({"custlink",
              {{"id", T::Key},
               {"custid", T::Int},
               {"客户名称", T::Text},
               {"日期", T::DateTime},
               {"事项", T::Text},
               {"备注", T::Text},
               {"操作员", T::Text}}});
    t.append({"GetFromAddr", {{"num", T::PlainId}, {"city", T::Text}}});
    t.append({"zhuanxian",
              {{"id", T::Key},
               {"公司名称", T::Text},
               {"联系人", T::Text},
               {"联系手机", T::Text},
               {"联系电话", T::Text},
               {"公司电话", T::Text},
               {"公司地址", T::Text},
               {"归属地", T::Text},
               {"省份", T::Text},
               {"城市", T::Text},
               {"客户等级", T::Text},
               {"备注", T::Text}}});
    t.append({"HuangNiu",
              {{"id", T::Key}, {"paramcode", T::Text}, {"Hname", T::Text}, {"Htel", T::Text}, {"Readme", T::Text}}});
    t.append({"cargo_bj",
              {{"id", T::Key},
               {"shengfen", T::Text},
               {"city", T::Text},
               {"pinyin", T::Text},
               {"QGoods", T::Money},
               {"ZGoods", T::Money},
               {"zc", T::Money},
               {"night", T::Money},
               {"ThreeTeen", T::Money},
               {"seventeen", T::Money},
               {"zhangpeng", T::Money},
               {"zxm", T::Money},
               {"zxt", T::Money}}});
    t.append({"companyinfo",
              {{"id", T::Key},
               {"CompanyName", T::Text},
               {"CAddress", T::Text},
               {"CTel", T::Text},
               {"CFax", T::Text},
               {"Readme", T::Text},
               {"Bookkeeper", T::Text},
               {"ShortName", T::Text}}});
    t.append({"UserInfo", {{"id", T::Key}, {"Name", T::Text}, {"PW", T::Text}, {"dept", T::Text}}});
    t.append({"SystemRight", {{"id", T::PlainId}, {"Smodule", T::Text}, {"Rname", T::Text}, {"URight", T::Flag}}});
    // No column named id: the main window's rights query reads id from SystemRight.
    t.append({"UserRight",
              {{"rightkey", T::Key}, {"UserID", T::Int}, {"Smodule", T::Text}, {"Rname", T::Text}, {"URight", T::Bit}}});
    // Exactly four value columns, in the order message, time, user, detail.
    t.append({"syslog", {{"msg", T::Text}, {"logtime", T::DateTime}, {"username", T::Text}, {"readme", T::Text}}});
    return t;
}

QString columnDdl(const Dialect& d, const Column& c)
{
    switch (c.type) {
    case T::Key:
        return c.name + u' ' + d.keyType();
    case T::PlainId:
        return c.name + QStringLiteral(" INTEGER NOT NULL PRIMARY KEY");
    case T::Int:
        return c.name + QStringLiteral(" INTEGER DEFAULT 0");
    case T::Flag:
        return c.name + QStringLiteral(" INTEGER NOT NULL DEFAULT 0");
    case T::Bit:
        return c.name + u' ' + d.boolType() + QStringLiteral(" NOT NULL DEFAULT 0");
    case T::Money:
        return c.name + u' ' + d.moneyType() + QStringLiteral(" DEFAULT 0");
    case T::Real:
        return c.name + u' ' + d.realType() + QStringLiteral(" DEFAULT 0");
    case T::Text:
        return c.name + u' ' + d.textType();
    case T::DateTime:
        return c.name + u' ' + d.dateTimeType();
    }
    return {};
}

QString createTable(const Dialect& d, const Table& t)
{
    QStringList cols;
    for (const Column& c : t.columns) cols << columnDdl(d, c);
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, cols.join(QStringLiteral(", ")));
}

QStringList viewDdl()
{
    const QString lineTotal = QStringLiteral(
        "COALESCE(d.运费,0)+COALESCE(d.提货费,0)+COALESCE(d.送货费,0)+COALESCE(d.其它费,0)+COALESCE(d.保险费,0)");
    return {
        QStringLiteral("CREATE VIEW Vsaleorder AS SELECT s.*, s.id AS orderid FROM SaleOrder s"),
        QStringLiteral("CREATE VIEW VorderDetail AS SELECT d.*, %1 AS 小计 FROM SaleOrderDetail d").arg(lineTotal),
        QStringLiteral("CREATE VIEW OrderMoney AS SELECT s.id AS orderid, s.接单日期, s.发货方, s.运单号, "
                       "s.起运站, s.目的网点, s.总金额, s.现付, s.到付, s.回付, s.代收货款, s.回扣 FROM SaleOrder s"),
        QStringLiteral("CREATE VIEW OrderDetailMoney AS SELECT s.id AS orderid, s.接单日期, s.发货方, s.运单号, "
                       "s.起运站, s.目的网点, s.总金额, s.现付, s.到付, s.回付, s.代收货款, s.回扣, "
                       "COALESCE(z.承运费,0) AS 承运费, "
                       "COALESCE(s.总金额,0)-COALESCE(z.承运费,0)-COALESCE(s.回扣,0) AS 利润 "
                       "FROM SaleOrder s LEFT JOIN ZhuanXianOrder z ON z.orderid = s.id"),
    };
}

// Indexes for the filters and orders of the list windows.
QStringList indexDdl(const Dialect& d)
{
    QStringList s = {
        "CREATE INDEX ix_saleorder_branch ON SaleOrder (起运站, id)",
        "CREATE INDEX ix_saleorder_dest ON SaleOrder (目的网点, zxing, id)",
        "CREATE INDEX ix_saleorder_date ON SaleOrder (接单日期)",
        "CREATE INDEX ix_saleorder_no ON SaleOrder (运单号)",
        "CREATE INDEX ix_saleorder_shipper ON SaleOrder (发货方)",
        "CREATE INDEX ix_saleorder_consignee ON SaleOrder (收货方)",
        "CREATE INDEX ix_saleorder_zxing ON SaleOrder (zxing, id)",
        "CREATE INDEX ix_saleorder_nowpay ON SaleOrder (nowpay, id)",
        "CREATE INDEX ix_saleorder_topay ON SaleOrder (topay, id)",
        "CREATE INDEX ix_saleorder_bakpay ON SaleOrder (bakpay, id)",
        "CREATE INDEX ix_saleorder_huikou ON SaleOrder (huikou, id)",
        "CREATE INDEX ix_saleorder_daishou ON SaleOrder (DaiShou, id)",
        "CREATE INDEX ix_saleorder_zxpay ON SaleOrder (zxpay, id)",
        "CREATE INDEX ix_detail_order ON SaleOrderDetail (orderid)",
        "CREATE UNIQUE INDEX ux_zxorder_order ON ZhuanXianOrder (orderid)",
        "CREATE INDEX ix_orderhere_order ON OrderHere (orderid, hdate)",
        "CREATE INDEX ix_financeout_order ON FinanceOut (orderid)",
        "CREATE INDEX ix_financeout_date ON FinanceOut (Fdate)",
        "CREATE INDEX ix_financeout_user ON FinanceOut (FEmployee, Fdate)",
        "CREATE INDEX ix_orderfinance_order ON OrderFinance (OrderID)",
        "CREATE INDEX ix_lowfile_list ON LowFile (paramcode, paramname)",
        "CREATE INDEX ix_customer_branch ON customer (关键词)",
        "CREATE INDEX ix_customer_name ON customer (公司名称)",
        "CREATE INDEX ix_custman_cust ON custman (custid)",
        "CREATE INDEX ix_custlink_cust ON custlink (custid)",
        "CREATE INDEX ix_custlink_date ON custlink (日期)",
        "CREATE UNIQUE INDEX ux_bianhao_bh ON bianhao (BH)",
        "CREATE UNIQUE INDEX ux_userright ON UserRight (UserID, Rname)",
        "CREATE UNIQUE INDEX ux_systemright_name ON SystemRight (Rname)",
        "CREATE INDEX ix_zhuanxian_name ON zhuanxian (公司名称)",
        "CREATE INDEX ix_huangniu_route ON HuangNiu (paramcode)",
        "CREATE INDEX ix_cargobj_city ON cargo_bj (city)",
    };
    if (d.kind() == Dialect::Kind::SQLite) {
        // LIKE 'v%' ignores case on SQLite, so only a NOCASE index serves prefix searches.
        s << "CREATE INDEX ix_saleorder_no_nc ON SaleOrder (运单号 COLLATE NOCASE)"
          << "CREATE INDEX ix_saleorder_shipper_nc ON SaleOrder (发货方 COLLATE NOCASE)";
    }
    return s;
}

// Trigram indexes for contains-searches on PostgreSQL, created only when pg_trgm is available.
QStringList trigramDdl()
{
    return {
        "CREATE INDEX ix_saleorder_no_trgm ON SaleOrder USING gin (运单号 gin_trgm_ops)",
        "CREATE INDEX ix_saleorder_shipper_trgm ON SaleOrder USING gin (发货方 gin_trgm_ops)",
        "CREATE INDEX ix_saleorder_consignee_trgm ON SaleOrder USING gin (收货方 gin_trgm_ops)",
        "CREATE INDEX ix_customer_name_trgm ON customer USING gin (公司名称 gin_trgm_ops)",
        "CREATE INDEX ix_saleorder_shipper_addr_trgm ON SaleOrder USING gin (发货方地址 gin_trgm_ops)",
        "CREATE INDEX ix_saleorder_consignee_addr_trgm ON SaleOrder USING gin (收货方地址 gin_trgm_ops)",
    };
}

// The trigram indexes of the address columns, which searches of three characters and more use.
QStringList addressTrigramIndexes()
{
    return {QStringLiteral("ix_saleorder_shipper_addr_trgm"), QStringLiteral("ix_saleorder_consignee_addr_trgm")};
}

bool tryTrigram(Database& db)
{
    if (db.kind() != Dialect::Kind::PostgreSQL) return false;
    try {
        if (!db.value("SELECT 1 FROM pg_extension WHERE extname='pg_trgm'").isValid())
            db.execRaw("CREATE EXTENSION IF NOT EXISTS pg_trgm");
        return true;
    } catch (const DbError&) {
        return false; // not allowed for this role: searches still work, only slower
    }
}

void makeTrigramIndexes(Database& db)
{
    for (const QString& sql : trigramDdl()) {
        const QString name = sql.section(u' ', 2, 2);
        if (db.value(db.dialect().indexExists(), {name}).isValid()) continue;
        db.execRaw(sql);
    }
}

void stepTables(Database& db)
{
    for (const Table& t : tables()) db.execRaw(createTable(db.dialect(), t));
    db.execRaw("CREATE TABLE schema_version (version INTEGER NOT NULL)");
    db.exec("INSERT INTO schema_version (version) VALUES (0)");
}

void stepViewsAndIndexes(Database& db)
{
    for (const QString& v : viewDdl()) db.execRaw(v);
    for (const QString& i : indexDdl(db.dialect())) db.execRaw(i);
}

// A carrier's mobile number identifies it: two workstations saving the same number at once must
// not both succeed, which only the database can guarantee.
void stepUniqueCarrierMobile(Database& db)
{
    db.execRaw("CREATE UNIQUE INDEX ux_zhuanxian_mobile ON zhuanxian (联系手机) "
               "WHERE 联系手机 IS NOT NULL AND 联系手机 <> ''");
}

// The user who posts to the company books is a setting of the firm, kept with its profile.
// A database laid down since has the column from the first step already.
void stepBookkeeper(Database& db)
{
    const QSqlRecord rec = db.query(QStringLiteral("SELECT * FROM companyinfo WHERE 1=0")).record();
    if (rec.indexOf(QStringLiteral("Bookkeeper")) < 0)
        db.execRaw(QStringLiteral("ALTER TABLE companyinfo ADD Bookkeeper ") + db.dialect().textType());
}

// The firm's short name signs its text messages; a profile from before keeps its details.
void stepShortName(Database& db)
{
    const QSqlRecord rec = db.query(QStringLiteral("SELECT * FROM companyinfo WHERE 1=0")).record();
    if (rec.indexOf(QStringLiteral("ShortName")) < 0)
        db.execRaw(QStringLiteral("ALTER TABLE companyinfo ADD ShortName ") + db.dialect().textType());
}

// Told what a long step is doing; set by upgrade() while it runs.
const std::function<void(const QString&)>* g_progress = nullptr;

void report(const QString& text)
{
    if (g_progress && *g_progress) (*g_progress)(text);
}

// The unigrams and bigrams of lower(t). Every one of a term's is among those of a text containing
// it, so a GIN index over them finds the one- and two-character contains-searches that trigrams
// cannot serve. Repeats are left in: GIN keeps each key once per row and containment ignores
// them, and sorting them out took half the time of an index build. The pairs come from the array
// of characters, not substr() of the text, which counts from the start of multibyte text on each
// call (20,000 characters took 3.3 s); PL/pgSQL reads an array variable's elements in place. Any
// new version must give the very same arrays, or the built indexes no longer find what they hold.
const char* const kGramsFunction =
    "CREATE OR REPLACE FUNCTION karvel_grams(t text) RETURNS text[] LANGUAGE plpgsql IMMUTABLE STRICT "
    "PARALLEL SAFE AS $$ DECLARE c text[] := string_to_array(lower(t), NULL); r text[] := c; "
    "BEGIN FOR i IN 1 .. cardinality(c) - 1 LOOP r := r || (c[i] || c[i + 1]); END LOOP; RETURN r; END $$";

// What a search term asks of karvel_grams(): its bigrams (a term of one character: itself). The
// unigrams they are made of add no condition, and left out they keep the planner from taking a
// frequent pair for a rare one (it multiplies the frequencies of the parts as if independent) and
// reading every match through the index where the newest rows would have been found at once.
const char* const kTermGramsFunction =
    "CREATE OR REPLACE FUNCTION karvel_term_grams(t text) RETURNS text[] LANGUAGE plpgsql IMMUTABLE STRICT "
    "PARALLEL SAFE AS $$ DECLARE c text[] := string_to_array(lower(t), NULL); r text[] := '{}'; "
    "BEGIN IF cardinality(c) < 2 THEN RETURN ARRAY[lower(t)]; END IF; "
    "FOR i IN 1 .. cardinality(c) - 1 LOOP r := r || (c[i] || c[i + 1]); END LOOP; "
    "RETURN ARRAY(SELECT DISTINCT g FROM unnest(r) AS g); END $$";


void stepShortTermIndexes(Database& db)
{
    if (db.kind() != Dialect::Kind::PostgreSQL) return;
    db.execRaw(QString::fromUtf8(kGramsFunction));
    db.execRaw(QString::fromUtf8(kTermGramsFunction));
    // GIN builds sort their keys in this memory; the default makes large tables slow.
    db.execRaw("SET LOCAL maintenance_work_mem = '256MB'");
    const QStringList columns = shortTermColumns();
    for (int i = 0; i < columns.size(); ++i) {
        const QString name = gramIndexName(columns.at(i));
        report(QStringLiteral("正在建立索引 %1（%2/%3）…").arg(name).arg(i + 1).arg(columns.size()));
        db.execRaw(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON SaleOrder USING gin (karvel_grams(%2))")
                       .arg(name, columns.at(i)));
    }
}

// Searches of three characters and more on the addresses leave the bigram index to the trigram
// index, like 发货方 and 收货方 (without pg_trgm they scan, as before).
void stepAddressTrigrams(Database& db)
{
    if (db.kind() != Dialect::Kind::PostgreSQL) return;
    // The same grams as before, found twice as fast (see kGramsFunction): built indexes stay valid.
    db.execRaw(QString::fromUtf8(kGramsFunction));
    if (!db.value("SELECT 1 FROM pg_extension WHERE extname='pg_trgm'").isValid()) return;
    db.execRaw("SET LOCAL maintenance_work_mem = '256MB'");
    const QStringList names = addressTrigramIndexes();
    for (const QString& sql : trigramDdl()) {
        const QString name = sql.section(u' ', 2, 2);
        const int i = names.indexOf(name);
        if (i < 0) continue;
        report(QStringLiteral("正在建立索引 %1（%2/%3）…").arg(name).arg(i + 1).arg(names.size()));
        db.execRaw(QString(sql).replace(QStringLiteral("CREATE INDEX "), QStringLiteral("CREATE INDEX IF NOT EXISTS ")));
    }
}

// The carrier-payment list of a destination branch shows the waybills still to settle with their
// carriers, newest first. They are few among millions: without an index of their own the server
// reads past every settled and every waiting one to find them.
void stepCarrierPaymentIndex(Database& db)
{
    const QString name = QStringLiteral("ix_saleorder_carrier_open");
    if (db.value(db.dialect().indexExists(), {name}).isValid()) return;
    report(QStringLiteral("正在建立索引 %1…").arg(name));
    db.execRaw(QStringLiteral("CREATE INDEX %1 ON SaleOrder (目的网点, id) WHERE zxing<>0 AND zxpay<>4").arg(name));
}

// The gram functions in linear time on long text (see kGramsFunction). The grams are the same, so
// the indexes built with the former ones stay as they are.
void stepLinearGrams(Database& db)
{
    if (db.kind() != Dialect::Kind::PostgreSQL) return;
    db.execRaw(QString::fromUtf8(kGramsFunction));
    db.execRaw(QString::fromUtf8(kTermGramsFunction));
}

// The tracking page looks a number up among cancelled waybills too, for every number it is
// asked, known or not: without an index each probe would read the whole table.
void stepRepealNumberIndex(Database& db)
{
    const QString name = QStringLiteral("ix_repealorder_no");
    if (db.value(db.dialect().indexExists(), {name}).isValid()) return;
    report(QStringLiteral("正在建立索引 %1…").arg(name));
    db.execRaw(QStringLiteral("CREATE INDEX %1 ON RepealOrder (运单号)").arg(name));
}

// The gram tokens of a row's shortTermColumns() as one text (`row`: "new.", "old." or the table's
// own columns when empty): at each character, the unigram and the bigram starting there, lower-cased
// as LIKE folds case (ASCII only), as hex text so the ascii tokenizer keeps each one whole. A JSON
// array of length(c) zeros counts the positions: a trigger may hold no recursive query.
QString sqliteGramTokens(const QString& row)
{
    QStringList parts;
    for (const QString& c : shortTermColumns())
        parts << QStringLiteral("COALESCE((SELECT group_concat('%1' || hex(substr(lower(%2), p.key + 1, 1)) || ' %1' || "
                                "hex(substr(lower(%2), p.key + 1, 2)), ' ') FROM json_each('[' || "
                                "substr(replace(hex(zeroblob(length(%2))), '00', ',0'), 2) || ']') AS p), '')")
                     .arg(gramTag(c), row + c);
    return parts.join(QStringLiteral(" || ' ' || "));
}

constexpr int kFullTextStep = 10;
const char* const kFullTextTriggers[] = {"saleorder_fts_ai", "saleorder_fts_ad", "saleorder_fts_au"};

// Whether this SQLite has FTS5 with the trigram tokenizer (3.34 and later, built with FTS5).
bool sqliteFullText(Database& db)
{
    try {
        db.execRaw("CREATE VIRTUAL TABLE temp.karvel_fts_probe USING fts5(x, tokenize='trigram')");
        db.execRaw("DROP TABLE temp.karvel_fts_probe");
        return true;
    } catch (const DbError&) {
        return false;
    }
}

bool sqliteObjectExists(Database& db, const QString& type, const QString& name)
{
    return db.value("SELECT 1 FROM sqlite_master WHERE type=? AND name=?", {type, name}).isValid();
}

// Builds the full-text indexes of SaleOrder on SQLite when this SQLite has them and they are not
// there yet; without FTS5 the searches read the table, as before, and check() says why.
void makeSqliteFullText(Database& db)
{
    if (db.kind() != Dialect::Kind::SQLite || !sqliteFullText(db)) return;
    const QString trgm = QLatin1String(kTrigramTable), grams = QLatin1String(kGramTable);
    if (sqliteObjectExists(db, QStringLiteral("table"), trgm) && sqliteObjectExists(db, QStringLiteral("table"), grams))
        return;
    const QString columns = shortTermColumns().join(QStringLiteral(", "));
    QStringList newValues, oldValues;
    for (const QString& c : shortTermColumns()) {
        newValues << QStringLiteral("new.") + c;
        oldValues << QStringLiteral("old.") + c;
    }
    db.execRaw(QStringLiteral("DROP TABLE IF EXISTS %1").arg(trgm));
    db.execRaw(QStringLiteral("DROP TABLE IF EXISTS %1").arg(grams));
    for (const char* t : kFullTextTriggers) db.execRaw(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(t)));
    // The trigram index reads its text from SaleOrder itself; the gram tokens exist nowhere else, and
    // only their presence in a row matters (detail=none keeps no positions).
    db.execRaw(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='SaleOrder', content_rowid='id', "
                              "tokenize='trigram')")
                   .arg(trgm, columns));
    db.execRaw(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(g, content='', detail=none, tokenize='ascii')").arg(grams));
    const QString insertNew = QStringLiteral("INSERT INTO %1 (rowid, %2) VALUES (new.id, %3); "
                                             "INSERT INTO %4 (rowid, g) VALUES (new.id, %5);")
                                  .arg(trgm, columns, newValues.join(QStringLiteral(", ")), grams,
                                       sqliteGramTokens(QStringLiteral("new.")));
    // Entries leave an external-content or contentless index only by its 'delete' command, given the
    // values they were made of.
    const QString deleteOld = QStringLiteral("INSERT INTO %1 (%1, rowid, %2) VALUES ('delete', old.id, %3); "
                                             "INSERT INTO %4 (%4, rowid, g) VALUES ('delete', old.id, %5);")
                                  .arg(trgm, columns, oldValues.join(QStringLiteral(", ")), grams,
                                       sqliteGramTokens(QStringLiteral("old.")));
    db.execRaw(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON SaleOrder BEGIN %2 END")
                   .arg(QLatin1String(kFullTextTriggers[0]), insertNew));
    db.execRaw(QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON SaleOrder BEGIN %2 END")
                   .arg(QLatin1String(kFullTextTriggers[1]), deleteOld));
    // Only edits of the indexed columns touch the indexes; flags and amounts change far more often.
    db.execRaw(QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON SaleOrder BEGIN %3 %4 END")
                   .arg(QLatin1String(kFullTextTriggers[2]), columns, deleteOld, insertNew));
    const qint64 last = db.value("SELECT MAX(id) FROM SaleOrder").toLongLong();
    constexpr qint64 kChunk = 100000;
    for (qint64 from = 0; from < last; from += kChunk) {
        report(QStringLiteral("正在建立全文索引（%1/%2 行）…").arg(qMin(from + kChunk, last)).arg(last));
        const QVariantList range = {from, from + kChunk};
        db.exec(QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT id, %2 FROM SaleOrder WHERE id > ? AND id <= ?")
                    .arg(trgm, columns),
                range);
        db.exec(QStringLiteral("INSERT INTO %1 (rowid, g) SELECT id, %2 FROM SaleOrder WHERE id > ? AND id <= ?")
                    .arg(grams, sqliteGramTokens({})),
                range);
    }
}

// Contains-searches on SQLite, which read the whole table for a rare name, go through full-text
// indexes (PostgreSQL has its gram and trigram indexes since steps 5 and 6).
void stepSqliteFullText(Database& db)
{
    makeSqliteFullText(db);
}

// The key a new waybill's entry window chose before saving, stored in the saving transaction: after
// a save whose outcome is unknown (the connection went during COMMIT) the window looks it up before
// it lets the clerk save again, so one entry never becomes two waybills.
void stepSaveTokens(Database& db)
{
    if (db.hasTable(QStringLiteral("savetoken"))) return;
    db.execRaw(QStringLiteral("CREATE TABLE savetoken (token VARCHAR(40) NOT NULL PRIMARY KEY, orderid INTEGER NOT NULL)"));
}

// The money lists' footer sums, kept by the server that holds millions of open waybills.
void stepListTotals(Database& db)
{
    report(QStringLiteral("正在计算收付款列表的合计…"));
    ListTotals::install(db);
}

struct Step
{
    int version;
    void (*run)(Database&);
};

const QList<Step>& steps()
{
    static const QList<Step> s = {{1, stepTables}, {2, stepViewsAndIndexes}, {3, stepUniqueCarrierMobile}, {4, stepBookkeeper}, {5, stepShortTermIndexes}, {6, stepAddressTrigrams}, {7, stepCarrierPaymentIndex}, {8, stepLinearGrams}, {9, stepRepealNumberIndex}, {10, stepSqliteFullText}, {11, stepShortName}, {12, stepSaveTokens}, {13, stepListTotals}};
    return s;
}

void setVersion(Database& db, int v)
{
    db.exec("UPDATE schema_version SET version=?", {v});
}

} // namespace

QString gramIndexName(const QString& column)
{
    static const QHash<QString, QString> names = {{QStringLiteral("发货方"), QStringLiteral("shipper")},
                                                  {QStringLiteral("收货方"), QStringLiteral("consignee")},
                                                  {QStringLiteral("发货方地址"), QStringLiteral("shipper_addr")},
                                                  {QStringLiteral("收货方地址"), QStringLiteral("consignee_addr")}};
    return QStringLiteral("ix_saleorder_%1_grams").arg(names.value(column));
}

QString createTableSql(const Dialect& dialect, const Table& table)
{
    return createTable(dialect, table);
}

const QList<Table>& tables()
{
    static const QList<Table> t = buildTables();
    return t;
}

const Table* table(const QString& name)
{
    for (const Table& t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

QStringList viewNames()
{
    return {"Vsaleorder", "VorderDetail", "OrderMoney", "OrderDetailMoney"};
}

int latestVersion()
{
    return steps().last().version;
}

int currentVersion(Database& db)
{
    if (!db.hasTable("schema_version")) return 0;
    return db.value("SELECT MAX(version) FROM schema_version").toInt();
}

void create(Database& db, const std::function<void()>& fill)
{
    for (const Table& t : tables())
        if (db.hasTable(t.name))
            throw DbError(QStringLiteral("数据库中已有表 %1，不能再次初始化。请使用空数据库，或用 upgrade 升级。").arg(t.name));
    const bool trigram = tryTrigram(db);
    // The steps' own transactions nest in this one: all engines roll table creation back.
    db.transaction([&] {
        upgrade(db);
        if (fill) fill();
    });
    if (trigram) makeTrigramIndexes(db);
}

QStringList shortTermColumns()
{
    return {QStringLiteral("发货方"), QStringLiteral("收货方"), QStringLiteral("发货方地址"), QStringLiteral("收货方地址")};
}

QString gramTag(const QString& column)
{
    static const QHash<QString, QString> tags = {{QStringLiteral("发货方"), QStringLiteral("gs")},
                                                 {QStringLiteral("收货方"), QStringLiteral("gc")},
                                                 {QStringLiteral("发货方地址"), QStringLiteral("as")},
                                                 {QStringLiteral("收货方地址"), QStringLiteral("ac")}};
    return tags.value(column);
}

int upgrade(Database& db, const std::function<void(const QString&)>& progress)
{
    g_progress = &progress;
    const auto reset = qScopeGuard([] { g_progress = nullptr; });
    // Index builds on a large table outlast any time-out meant for a clerk's query.
    const Database::Unbounded longWork(db);
    // PostgreSQL: the extension and its indexes are optional and made outside the steps, since a
    // failure to create them would abort the transaction. Inside init's transaction, init makes them.
    const bool trigram = !db.inTransaction() && tryTrigram(db);
    int ran = 0;
    const int from = currentVersion(db);
    for (const Step& s : steps()) {
        if (s.version <= from) continue;
        report(QStringLiteral("升级到版本 %1…").arg(s.version));
        db.transaction([&] {
            s.run(db);
            setVersion(db, s.version);
        });
        ++ran;
    }
    if (trigram) makeTrigramIndexes(db);
    // Made after the fact when the step ran on an SQLite without FTS5 and this one has it.
    if (db.kind() == Dialect::Kind::SQLite && currentVersion(db) >= kFullTextStep && !db.inTransaction())
        db.transaction([&] { makeSqliteFullText(db); });
    return ran;
}

CheckResult check(Database& db)
{
    CheckResult r;
    for (const Table& t : tables()) {
        QSqlRecord rec;
        try {
            QSqlQuery q = db.query(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(t.name));
            rec = q.record();
        } catch (const DbError&) {
            r.missing << t.name;
            continue;
        }
        for (const Column& c : t.columns)
            if (rec.indexOf(c.name) < 0) r.missing << t.name + u'.' + c.name;
    }
    for (const QString& v : viewNames()) {
        try {
            db.query(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(v));
        } catch (const DbError&) {
            r.missing << v;
        }
    }
    if (db.kind() == Dialect::Kind::PostgreSQL) {
        const QString ctype = db.value("SELECT datctype FROM pg_database WHERE datname = current_database()").toString();
        if (!ctype.contains("UTF-8", Qt::CaseInsensitive) && !ctype.contains("UTF8", Qt::CaseInsensitive))
            r.warnings << QStringLiteral("数据库的 LC_CTYPE 为 %1，不是 UTF-8 区域：中文的包含查询无法使用三元组索引，会很慢。"
                                         "请用 UTF-8 区域（如 C.UTF-8 或 zh_CN.UTF-8）创建数据库。")
                              .arg(ctype);
        if (currentVersion(db) >= 5)
            for (const QString& c : shortTermColumns())
                if (!db.value(db.dialect().indexExists(), {gramIndexName(c)}).isValid())
                    r.missing << QStringLiteral("索引 %1（SaleOrder.%2 的一、二字包含查询）").arg(gramIndexName(c), c);
        if (currentVersion(db) >= 13 && !db.hasTable(QStringLiteral("listtotal")))
            r.missing << QStringLiteral("表 listtotal（收付款列表的合计）：请运行 karvel-db upgrade");
        if (currentVersion(db) >= 13 && !db.hasTable(QStringLiteral("listtotal")))
            r.missing << QStringLiteral("表 listtotal（收付款列表的合计）：请运行 karvel-db upgrade");
        if (!db.value("SELECT 1 FROM pg_extension WHERE extname='pg_trgm'").isValid())
            r.warnings << QStringLiteral("未安装 pg_trgm 扩展：包含查询不能使用索引。");
        else if (currentVersion(db) >= 6)
            for (const QString& i : addressTrigramIndexes())
                if (!db.value(db.dialect().indexExists(), {i}).isValid())
                    r.missing << QStringLiteral("索引 %1（SaleOrder 地址的三字以上包含查询）").arg(i);
    }
    if (db.kind() == Dialect::Kind::SQLite && currentVersion(db) >= kFullTextStep) {
        if (!sqliteFullText(db)) {
            r.warnings << QStringLiteral("此 SQLite 库（版本 %1）没有 FTS5 三元组分词（需 3.34 以上且含 FTS5）："
                                         "发货方、收货方和地址的包含查询只能逐行查找，会很慢。")
                              .arg(db.value("SELECT sqlite_version()").toString());
        } else {
            for (const char* t : {kTrigramTable, kGramTable})
                if (!sqliteObjectExists(db, QStringLiteral("table"), QLatin1String(t)))
                    r.missing << QStringLiteral("全文索引 %1（SaleOrder 发货方、收货方和地址的包含查询）：请运行 karvel-db upgrade")
                                     .arg(QLatin1String(t));
            for (const char* t : kFullTextTriggers)
                if (!sqliteObjectExists(db, QStringLiteral("trigger"), QLatin1String(t)))
                    r.missing << QStringLiteral("触发器 %1（维护 SaleOrder 的全文索引）").arg(QLatin1String(t));
        }
    }
    const int v = currentVersion(db);
    if (r.missing.isEmpty() && v < latestVersion())
        r.warnings << QStringLiteral("数据库结构版本为 %1，最新为 %2：请运行 karvel-db upgrade。").arg(v).arg(latestVersion());
    return r;
}

} // namespace Schema
