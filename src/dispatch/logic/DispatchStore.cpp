/*
 * Carries out the carrier hand-over actions against SaleOrder, ZhuanXianOrder, OrderHere and the
 * journal. Each write action runs inside one Database transaction. lockedSheet first touches the
 * waybill row to lock it and to learn whether it still exists, then load reads the joined sheet.
 * The action then checks zxing, zxpay, topay and ispay, and only after that issues its guarded
 * update together with tracking or journal rows. The refusals are thrown before the action's own
 * writes. The static helpers derive button states and amounts from a loaded sheet alone, without
 * touching the database.
 */
#include "DispatchStore.h"

#include "DispatchRefused.h"
#include "accounts/logic/JournalWriter.h"
#include "data/Clock.h"
#include "data/Database.h"

namespace {

// The LEFT JOIN still returns a row for a waybill with no consignment; its z columns are then
// null, and load reads a null zid as "not consigned". The aliases keep the two 回扣/备注 columns
// apart.
const QString kSheet = QStringLiteral(
    "SELECT s.id, s.运单号, s.发货方, s.收货方, s.收货人手机, s.收货方地址, s.付款方式, s.到付, s.zxing, s.zxpay, "
    "s.ispay, s.topay, z.id AS zid, z.承运方, z.承运单号, z.承运费, z.回扣 AS 中转回扣, z.承运日期, z.查货电话, "
    "z.备注 AS 中转备注 FROM SaleOrder s LEFT JOIN ZhuanXianOrder z ON s.id=z.orderid WHERE s.id=?");

// Takes the waybill's row lock for the rest of the action's transaction, so that what is read next
// is what the action decides on and nobody changes it before the commit; no row: it is gone.
const QString kLock = QStringLiteral("UPDATE SaleOrder SET zxpay=zxpay WHERE id=?");
// Only the presence of a row matters: goneText tests whether the first value is valid.
const QString kRepealed = QStringLiteral("SELECT 1 FROM RepealOrder WHERE id=?");
// Whether the settlement's income row was booked (telling a settled waybill from a collected one).
const QString kBooked = QStringLiteral("SELECT COUNT(*) FROM FinanceOut WHERE orderid=? AND FName=?");

// Each action moves the flag only from the state it starts from, as a guard behind the checks.
const QString kDispatch = QStringLiteral("UPDATE SaleOrder SET zxing=1 WHERE id=? AND zxing=0");
// A dispatch with fee 0 marks the carrier as paid at once, so a later "付款" is refused with the
// "承运费为0" message.
const QString kDispatchFree = QStringLiteral("UPDATE SaleOrder SET zxing=1, zxpay=4 WHERE id=? AND zxing=0");
// An affected-row count of 0 means the waybill was not on the way; arriveAll counts such waybills
// as skipped.
const QString kArrive = QStringLiteral("UPDATE SaleOrder SET zxing=2 WHERE id=? AND zxing=1");
// An affected-row count of 0 means another workstation paid first; pay turns that into a refusal.
const QString kPay = QStringLiteral("UPDATE SaleOrder SET zxpay=4 WHERE id=? AND zxpay<>4");
// Settling takes the freight collected at the destination, so the collection lists no longer offer
// it; the waybill is fully collected when no other freight is outstanding, as after a collection.
const QString kSettle = QStringLiteral("UPDATE SaleOrder SET zxpay=4, "
                                       "topay=CASE WHEN topay=1 THEN 2 ELSE topay END, "
                                       "ispay=CASE WHEN nowpay<>1 AND bakpay<>1 THEN 1 ELSE ispay END "
                                       "WHERE id=? AND topay<>2");

const QString kInsertConsignment =
    QStringLiteral("INSERT INTO ZhuanXianOrder (orderid, 承运方, 承运单号, 承运日期, 承运费, 查货电话, 回扣, 备注, "
                   "操作员) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
// Every tracking row starts unsent (issend 0). The five bound values are order id, date, user,
// text and remark.
const QString kInsertTracking =
    QStringLiteral("INSERT INTO OrderHere (orderid, hdate, huser, here, readme, issend) VALUES (?, ?, ?, ?, ?, 0)");
// iss turns the issend flag into text: 0 gives "未发送", and any other value gives "已发送".
const QString kTrackingHead =
    QStringLiteral("SELECT id, orderid, hdate, here, huser, readme, issend, "
                   "CASE issend WHEN 0 THEN '未发送' ELSE '已发送' END AS iss FROM OrderHere");
const QString kCarrierRef = QStringLiteral("SELECT 承运单号, 查货电话 FROM ZhuanXianOrder WHERE orderid=?");

// Why a waybill is no longer there: cancelled waybills live on in RepealOrder.
QString goneText(Database& db, qint64 id)
{
    // A cancelled waybill is reported as such; otherwise the message names the missing id.
    if (db.value(kRepealed, {id}).isValid()) return QStringLiteral("此单已经作废");
    return QStringLiteral("运单（id %1）不存在。").arg(id);
}

} // namespace

DispatchStore::DispatchStore(Database& db, const QString& user) : m_db(db), m_user(user) {}

bool DispatchStore::collectedAtDestination(const QString& payTerms)
{
    // Only an exact match after trimming counts: " 到付 " is collect-at-destination, while an empty
    // string or any other term is not.
    const QString t = payTerms.trimmed();
    return t == QStringLiteral("到付") || t == QStringLiteral("提付");
}

Money DispatchStore::rebate(const QString& payTerms, Money toPay, const QString& feeText)
{
    // Empty fee text returns zero before parsing, so a half-filled form never throws. Non-empty
    // text is parsed even on terms that then return zero.
    if (feeText.trimmed().isEmpty()) return {};
    const Money fee = Money::parse(feeText, QStringLiteral("承运费"));
    // Example: 到付 100 and fee "30" give 70. The same fee on other terms gives 0.
    return collectedAtDestination(payTerms) ? toPay - fee : Money();
}

QString DispatchStore::dispatchText(const QString& dept, const QString& carrierNumber, const QString& phone)
{
    return dept + QStringLiteral("发出_单号:") + carrierNumber + QStringLiteral("_查货电话:") + phone;
}

QString DispatchStore::arrivalText()
{
    return QStringLiteral("货物已到达!");
}

ActionStates DispatchStore::openingStates(const ConsignmentSheet& s)
{
    ActionStates a;
    // Before any consignment row exists, only "出货" and the input fields are open; afterwards the
    // fields stay read-only and "出货" is closed.
    if (!s.consigned) {
        a.dispatch = true;
        a.editable = true;
        return a;
    }
    // Where the carrier collects at the destination it keeps its fee: nothing to pay, settle instead.
    a.pay = s.zxpay != 4 && !collectedAtDestination(s.payTerms);
    // "到货" stays offered until zxing reaches 2. arrive itself refuses a waybill that is not yet at
    // zxing 1.
    a.arrive = s.zxing != 2;
    a.settle = settlementOpen(s);
    return a;
}

ConsignmentSheet DispatchStore::load(qint64 id)
{
    const QSqlRecord r = m_db.row(kSheet, {id});
    // A missing waybill raises DbError here. lockedSheet, by contrast, refuses with
    // DispatchRefused before load is reached.
    if (r.isEmpty()) throw DbError(goneText(m_db, id));
    auto text = [&r](const char* field) { return r.value(QString::fromUtf8(field)).toString(); };
    ConsignmentSheet s;
    s.id = id;
    s.number = text("运单号");
    s.shipper = text("发货方");
    s.consignee = text("收货方");
    s.consigneeMobile = text("收货人手机");
    s.consigneeAddress = text("收货方地址");
    s.payTerms = text("付款方式");
    s.toPay = Money::fromVariant(r.value(QStringLiteral("到付")));
    s.zxing = r.value(QStringLiteral("zxing")).toInt();
    s.zxpay = r.value(QStringLiteral("zxpay")).toInt();
    s.ispay = r.value(QStringLiteral("ispay")).toInt();
    s.topay = r.value(QStringLiteral("topay")).toInt();
    s.consigned = !r.value(QStringLiteral("zid")).isNull();
    // When there is no consignment row, the carrier fields keep their defaults (empty text and
    // zero money).
    if (s.consigned) {
        s.carrier = text("承运方");
        s.carrierNumber = text("承运单号");
        s.fee = Money::fromVariant(r.value(QStringLiteral("承运费")));
        s.rebate = Money::fromVariant(r.value(QStringLiteral("中转回扣")));
        s.date = Db::toDateTime(r.value(QStringLiteral("承运日期")));
        s.phone = text("查货电话");
        s.remark = text("中转备注");
    }
    return s;
}

bool DispatchStore::settlementOpen(const ConsignmentSheet& s)
{
    // topay 2 means 到付 was already taken, so there is nothing left to settle.
    if (!s.consigned || !collectedAtDestination(s.payTerms) || s.topay == 2) return false;
    // Settled before 到付 was marked taken on settling: fully collected and nothing owed to the carrier.
    if (s.topay == 1) return !(s.ispay == 1 && s.zxpay == 4);
    // No 到付 to take: only a carrier still owed its fee is left to settle.
    return s.zxpay != 4;
}

Money DispatchStore::feeDeducted(const ConsignmentSheet& s)
{
    // The fee is booked once: a carrier already paid or settled (zxpay 4) has nothing more to keep.
    return collectedAtDestination(s.payTerms) && s.zxpay != 4 ? s.fee : Money();
}

ConsignmentSheet DispatchStore::lockedSheet(qint64 id)
{
    // exec returns the affected-row count; a 0 here is taken to mean the row is gone. The lock is
    // held until the caller's transaction ends.
    if (m_db.exec(kLock, {id}) == 0) throw DispatchRefused(goneText(m_db, id));
    return load(id);
}

DispatchStore::Outcome DispatchStore::dispatch(qint64 id, const ConsignmentForm& form, const QString& dept)
{
    // Carrier and fee are checked before the fee is parsed. parseEntry can still throw, but it
    // does so before the transaction opens.
    if (form.carrier.trimmed().isEmpty() || form.fee.trimmed().isEmpty()) return Outcome::Incomplete;
    const Money fee = Money::parseEntry(form.fee, QStringLiteral("承运费"));
    m_db.transaction([&] {
        const ConsignmentSheet s = lockedSheet(id);
        // A consignment row without zxing 1 also counts as already dispatched; this keeps a second
        // ZhuanXianOrder row from being added.
        if (s.zxing != 0 || s.consigned) throw DispatchRefused(QStringLiteral("此单已经发货"));
        m_db.exec(fee.isZero() ? kDispatchFree : kDispatch, {id});
        // Stored for the lists; every later action computes it again from the waybill as it is then.
        const Money rebate = collectedAtDestination(s.payTerms) ? s.toPay - fee : Money();
        m_db.exec(kInsertConsignment,
                  {id, form.carrier.trimmed(), form.carrierNumber, form.date.isValid() ? form.date : Clock::now(),
                   fee.toVariant(), form.phone, rebate.toVariant(), form.remark, m_user});
        m_db.exec(kInsertTracking,
                  {id, Clock::now(), m_user, dispatchText(dept, form.carrierNumber, form.phone), QString()});
    });
    return Outcome::Done;
}

void DispatchStore::arrive(qint64 id)
{
    m_db.transaction([&] {
        const ConsignmentSheet s = lockedSheet(id);
        // The two checks tell an already-arrived waybill (zxing 2) apart from one never dispatched
        // (zxing 0).
        if (s.zxing == 2) throw DispatchRefused(QStringLiteral("货物已经到达"));
        if (s.zxing != 1) throw DispatchRefused(QStringLiteral("此单还没有发货"));
        m_db.exec(kArrive, {id});
        m_db.exec(kInsertTracking, {id, Clock::now(), m_user, arrivalText(), QString()});
    });
}

DispatchStore::Outcome DispatchStore::pay(qint64 id)
{
    Outcome outcome = Outcome::Done;
    m_db.transaction([&] {
        const ConsignmentSheet s = lockedSheet(id);
        if (!s.consigned || s.zxing == 0) throw DispatchRefused(QStringLiteral("此单还没有发货"));
        // On collect-at-destination terms the method returns without writing anything, and the
        // caller is told to settle instead.
        if (collectedAtDestination(s.payTerms)) {
            outcome = Outcome::RebateDue;
            return;
        }
        // When zxpay is 4, the message depends on the fee: a zero fee means dispatch already
        // marked it paid.
        if (s.zxpay == 4)
            throw DispatchRefused(s.fee.isZero() ? QStringLiteral("此单承运费为0，不需要付款")
                                                 : QStringLiteral("此单已经付款"));
        if (m_db.exec(kPay, {id}) == 0) throw DispatchRefused(QStringLiteral("此单已经付款"));
        JournalWriter journal(m_db, m_user);
        // The journal row carries the stored fee and is attributed to the carrier, with the
        // consignment remark.
        journal.postWaybill(PostingKind::CarrierPayment, journal.waybill(id), s.fee, s.remark, s.carrier);
    });
    return outcome;
}

DispatchStore::Outcome DispatchStore::settle(qint64 id, Money expectedRebate)
{
    Outcome outcome = Outcome::Done;
    m_db.transaction([&] {
        const ConsignmentSheet s = lockedSheet(id);
        // Checked before the consignment state, so a waybill on other terms never reaches the
        // refusal messages.
        if (!collectedAtDestination(s.payTerms)) {
            outcome = Outcome::NotCollectedAtDestination;
            return;
        }
        if (!s.consigned || s.zxing == 0) throw DispatchRefused(QStringLiteral("此单还没有发货"));
        if (!settlementOpen(s)) {
            // Not open with topay other than 2 means fully settled. When topay is 2, a booked
            // SettlementCollection row means this action took 到付; without one, 到付 was collected by
            // another path.
            const bool settled =
                s.topay != 2 ||
                m_db.value(kBooked, {id, JournalWriter::kindText(PostingKind::SettlementCollection)}).toInt() > 0;
            throw DispatchRefused(settled ? QStringLiteral("此单已经结清") : QStringLiteral("此单到付款已经收取"));
        }
        const Money fee = feeDeducted(s);
        // Example: with 到付 100, fee 30 and zxpay 0, the clerk confirmed 70. If the carrier was
        // paid meanwhile (zxpay 4), the deducted fee drops to 0 and the figure becomes 100, which
        // no longer matches, so the settlement is refused.
        if (s.toPay - fee != expectedRebate)
            throw DispatchRefused(
                QStringLiteral("运单 %1 的金额已被修改，本次未做任何记录，请重新打开。").arg(s.number));
        m_db.exec(kSettle, {id});
        JournalWriter journal(m_db, m_user);
        const JournalWaybill w = journal.waybill(id);
        // The full 到付 is booked as income, and the deducted fee as a separate outgoing row only
        // when it is non-zero.
        journal.postWaybill(PostingKind::SettlementCollection, w, s.toPay);
        if (!fee.isZero()) journal.postWaybill(PostingKind::SettlementCarrierFee, w, fee, s.remark);
    });
    return outcome;
}

ListQuery DispatchStore::trackingQuery(qint64 orderId)
{
    ListQuery q;
    q.head = kTrackingHead;
    q.where = {{QStringLiteral("orderid=?"), {orderId}}};
    q.keyColumn = QStringLiteral("id");
    // The ascending order lists the tracking records oldest first.
    q.descending = false;
    return q;
}

QString DispatchStore::newRecordText(qint64 orderId)
{
    const QSqlRecord r = m_db.row(kCarrierRef, {orderId});
    // Without a consignment row, both parts are empty and the text is "_单号:_查货电话:".
    const QString number = r.isEmpty() ? QString() : r.value(0).toString();
    const QString phone = r.isEmpty() ? QString() : r.value(1).toString();
    return QStringLiteral("_单号:") + number + QStringLiteral("_查货电话:") + phone;
}

qint64 DispatchStore::addRecord(qint64 orderId, const QString& here, const QString& remark)
{
    qint64 newId = 0;
    m_db.transaction([&] {
        // insert returns the generated id column, which the window uses to select the new record.
        newId = m_db.insert(kInsertTracking, {orderId, Clock::now(), m_user, here, remark}, QStringLiteral("id"));
    });
    return newId;
}

DispatchStore::BulkArrival DispatchStore::arriveAll(const QList<qint64>& ids)
{
    BulkArrival result;
    // There is no lock or sheet check per id: the conditional kArrive update alone decides. A
    // duplicate id therefore lands in skipped on its second pass.
    for (const qint64 id : ids) {
        bool recorded = false;
        m_db.transaction([&] {
            if (m_db.exec(kArrive, {id}) == 0) return;
            m_db.exec(kInsertTracking, {id, Clock::now(), m_user, arrivalText(), QString()});
            recorded = true;
        });
        // Exactly one of the two counters grows for each id.
        ++(recorded ? result.recorded : result.skipped);
    }
    return result;
}

QString DispatchStore::bulkArrivalMessage(const BulkArrival& r)
{
    // A plain success text is shown only when every waybill was recorded.
    if (r.skipped == 0) return QStringLiteral("到货成功 ！");
    return QStringLiteral("已记录 %1 单到货；%2 单已不在途中（已到货或未发货），未做记录。")
        .arg(r.recorded)
        .arg(r.skipped);
}
