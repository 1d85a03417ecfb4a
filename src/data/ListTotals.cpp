#include "ListTotals.h"

#include "Database.h"

namespace ListTotals {

namespace {

// What one waybill "s" adds to each list it is on; "fee" is its carrier's fee (NULL before it is
// handed to one). The same conditions and sums as the lists' own queries: the whole-life test
// compares the two after every step.
struct Part
{
    List list;
    const char* condition;
    const char* a1;
    const char* a2;
    const char* branch;
};

const Part kParts[] = {
    {Prepaid, "s.nowpay=1", "s.现付", "0", "NULL"},
    {OnDelivery, "s.topay=1 AND s.zxing<>0", "s.到付",
     "COALESCE(s.到付, 0) - CASE WHEN LTRIM(RTRIM(s.付款方式)) IN ('到付', '提付') AND s.zxpay<>4 "
     "THEN COALESCE(fee, 0) ELSE 0 END",
     "NULL"},
    {ReceiptReturned, "s.bakpay=1", "s.回付", "0", "NULL"},
    {Rebate, "s.huikou=1", "s.回扣", "0", "NULL"},
    {GoodsMoney, "s.DaiShou=1", "s.代收货款", "0", "NULL"},
    {CarrierPayment, "s.zxing<>0 AND s.zxpay<>4", "fee", "0", "s.目的网点"},
};

QString partsFunction()
{
    QStringList selects;
    for (const Part& p : kParts)
        selects << QStringLiteral("SELECT %1::smallint, (%2)::text, COALESCE(%3, 0)::numeric, COALESCE(%4, 0)::numeric "
                                  "WHERE %5")
                       .arg(int(p.list))
                       .arg(QString::fromUtf8(p.branch), QString::fromUtf8(p.a1), QString::fromUtf8(p.a2),
                            QString::fromUtf8(p.condition));
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION karvel_list_parts(s saleorder, fee numeric) "
               "RETURNS TABLE (list smallint, branch text, a1 numeric, a2 numeric) LANGUAGE sql STABLE AS $$ ") +
           selects.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" $$");
}

// The difference between a waybill's parts after and before a change (either side NULL: not there).
// PL/pgSQL keeps the statement's plan, with the parts function inlined; as an SQL function it was
// planned again on every call, which made saving a waybill six times slower.
const char* const kDeltaFunction = R"(
CREATE OR REPLACE FUNCTION karvel_list_delta(after saleorder, after_fee numeric, before saleorder, before_fee numeric)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO listtotal (list, branch, a1, a2)
    SELECT p.list, p.branch, SUM(p.a1), SUM(p.a2) FROM (
        SELECT * FROM karvel_list_parts(after, after_fee)
        UNION ALL SELECT n.list, n.branch, -n.a1, -n.a2 FROM karvel_list_parts(before, before_fee) n) p
    GROUP BY p.list, p.branch HAVING SUM(p.a1) <> 0 OR SUM(p.a2) <> 0;
END $$)";

// A restore loads the tables with karvel.totals 'off' and rebuilds the sums once at the end.
const char* const kWaybillTrigger = R"(
CREATE OR REPLACE FUNCTION karvel_saleorder_totals() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    fee numeric;
BEGIN
    IF COALESCE(current_setting('karvel.totals', true), '') = 'off' THEN RETURN NULL; END IF;
    IF TG_OP = 'UPDATE' AND (OLD.id, OLD.nowpay, OLD.topay, OLD.bakpay, OLD.huikou, OLD.daishou, OLD.zxing, OLD.zxpay,
            OLD.现付, OLD.到付, OLD.回付, OLD.回扣, OLD.代收货款, OLD.付款方式, OLD.目的网点)
        IS NOT DISTINCT FROM (NEW.id, NEW.nowpay, NEW.topay, NEW.bakpay, NEW.huikou, NEW.daishou, NEW.zxing,
            NEW.zxpay, NEW.现付, NEW.到付, NEW.回付, NEW.回扣, NEW.代收货款, NEW.付款方式, NEW.目的网点) THEN
        RETURN NULL;
    END IF;
    IF TG_OP = 'INSERT' THEN
        SELECT z.承运费 INTO fee FROM zhuanxianorder z WHERE z.orderid = NEW.id;
        PERFORM karvel_list_delta(NEW, fee, NULL, NULL);
    ELSIF TG_OP = 'DELETE' THEN
        SELECT z.承运费 INTO fee FROM zhuanxianorder z WHERE z.orderid = OLD.id;
        PERFORM karvel_list_delta(NULL, NULL, OLD, fee);
    ELSE
        SELECT z.承运费 INTO fee FROM zhuanxianorder z WHERE z.orderid = NEW.id;
        PERFORM karvel_list_delta(NEW, fee, OLD, fee);
    END IF;
    RETURN NULL;
END $$)";

// A carrier fee that changes changes its waybill's parts. The waybill's row is locked first: a
// workstation changing the waybill at the same moment either finished (its difference was worked
// out with the old fee, ours starts from its row) or waits for us (and then reads the new fee).
const char* const kFeeFunction = R"(
CREATE OR REPLACE FUNCTION karvel_fee_delta(order_id integer, before_fee numeric, after_fee numeric)
RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    s saleorder;
BEGIN
    SELECT * INTO s FROM saleorder WHERE id = order_id FOR UPDATE;
    IF FOUND THEN PERFORM karvel_list_delta(s, after_fee, s, before_fee); END IF;
END $$)";

const char* const kCarrierTrigger = R"(
CREATE OR REPLACE FUNCTION karvel_zhuanxianorder_totals() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF COALESCE(current_setting('karvel.totals', true), '') = 'off' THEN RETURN NULL; END IF;
    IF TG_OP = 'UPDATE' AND OLD.orderid IS NOT DISTINCT FROM NEW.orderid THEN
        IF OLD.承运费 IS DISTINCT FROM NEW.承运费 THEN PERFORM karvel_fee_delta(NEW.orderid, OLD.承运费, NEW.承运费); END IF;
        RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN PERFORM karvel_fee_delta(OLD.orderid, OLD.承运费, NULL); END IF;
    IF TG_OP <> 'DELETE' THEN PERFORM karvel_fee_delta(NEW.orderid, NULL, NEW.承运费); END IF;
    RETURN NULL;
END $$)";

// TRUNCATE fires no row triggers: the sums are worked out again.
const char* const kTruncateTrigger = R"(
CREATE OR REPLACE FUNCTION karvel_totals_truncated() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF COALESCE(current_setting('karvel.totals', true), '') = 'off' THEN RETURN NULL; END IF;
    PERFORM karvel_list_rebuild();
    RETURN NULL;
END $$)";

const char* const kRebuildFunction = R"(
CREATE OR REPLACE FUNCTION karvel_list_rebuild() RETURNS void LANGUAGE sql AS $$
DELETE FROM listtotal;
INSERT INTO listtotal (list, branch, a1, a2)
SELECT p.list, p.branch, SUM(p.a1), SUM(p.a2)
FROM saleorder s LEFT JOIN zhuanxianorder z ON z.orderid = s.id CROSS JOIN LATERAL karvel_list_parts(s, z.承运费) p
GROUP BY p.list, p.branch
$$)";

// Reading folds a list's differences into one row per branch once they are many, one reader at a
// time (the others read on); a standby, which cannot write, only reads.
const char* const kReadFunction = R"(
CREATE OR REPLACE FUNCTION karvel_list_sums(which integer, only_branch text)
RETURNS TABLE (a1 numeric, a2 numeric) LANGUAGE plpgsql AS $$
BEGIN
    IF NOT pg_is_in_recovery()
        AND (SELECT count(*) FROM (SELECT 1 FROM listtotal t WHERE t.list = which LIMIT 500) x) >= 500
        AND pg_try_advisory_xact_lock(hashtext('karvel_listtotal'), which) THEN
        BEGIN
            WITH gone AS (DELETE FROM listtotal t WHERE t.list = which RETURNING t.branch, t.a1, t.a2)
            INSERT INTO listtotal (list, branch, a1, a2)
            SELECT which, g.branch, SUM(g.a1), SUM(g.a2) FROM gone g GROUP BY g.branch;
        EXCEPTION WHEN read_only_sql_transaction THEN
            NULL;
        END;
    END IF;
    RETURN QUERY SELECT SUM(t.a1), SUM(t.a2) FROM listtotal t
        WHERE t.list = which AND (only_branch IS NULL OR t.branch = only_branch);
END $$)";

} // namespace

void install(Database& db)
{
    if (!db.dialect().keepsListTotals()) return;
    if (!db.hasTable(QStringLiteral("listtotal"))) {
        db.execRaw("CREATE TABLE listtotal (id BIGSERIAL PRIMARY KEY, list SMALLINT NOT NULL, branch TEXT, "
                   "a1 NUMERIC NOT NULL, a2 NUMERIC NOT NULL)");
        db.execRaw("CREATE INDEX ix_listtotal_list ON listtotal (list, branch)");
    }
    db.execRaw(partsFunction());
    for (const char* f : {kDeltaFunction, kWaybillTrigger, kFeeFunction, kCarrierTrigger, kRebuildFunction,
                          kTruncateTrigger, kReadFunction})
        db.execRaw(QString::fromUtf8(f));
    for (const char* t : {"saleorder", "zhuanxianorder"}) {
        const QString table = QString::fromLatin1(t);
        if (db.value(QStringLiteral("SELECT 1 FROM pg_trigger WHERE tgname = ?"), {table + QStringLiteral("_totals")})
                .isValid())
            continue;
        db.execRaw(QStringLiteral("CREATE TRIGGER %1_totals AFTER INSERT OR UPDATE OR DELETE ON %1 "
                                  "FOR EACH ROW EXECUTE FUNCTION karvel_%1_totals()")
                       .arg(table));
        db.execRaw(QStringLiteral("CREATE TRIGGER %1_totals_truncated AFTER TRUNCATE ON %1 "
                                  "FOR EACH STATEMENT EXECUTE FUNCTION karvel_totals_truncated()")
                       .arg(table));
    }
    rebuild(db);
}

void rebuild(Database& db)
{
    if (!db.dialect().keepsListTotals() || !db.hasTable(QStringLiteral("listtotal"))) return;
    db.value(QStringLiteral("SELECT karvel_list_rebuild()"));
}

QString readSql(const QString& columns)
{
    return QStringLiteral("SELECT %1 FROM karvel_list_sums(?, CAST(? AS TEXT)) k").arg(columns);
}

} // namespace ListTotals
