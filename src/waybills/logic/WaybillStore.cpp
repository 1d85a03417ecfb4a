/*
 * Reads and writes waybills: a SaleOrder header row with its SaleOrderDetail goods lines, the
 * nowpay, topay, bakpay, DaiShou and huikou flags, and a syslog entry for each save. save converts
 * every box of the WaybillForm first. Then, in one transaction, it either locks, re-reads, checks
 * and updates a stored row, or inserts a new one. It then writes the goods lines, draws a number
 * from the counter when none was typed, and logs. load and copyInto fill a form from stored rows,
 * findSaved resolves a save token, and cancel moves a row to RepealOrder. Refusals throw
 * WaybillRefused.
 */
#include "WaybillStore.h"

#include "WaybillRefused.h"
#include "WaybillRules.h"
#include "data/Database.h"
#include "data/Money.h"

#include <QSqlRecord>

namespace {

// The counter name bound into the dialect's draw statement in drawNumber.
const QString kCounter = QStringLiteral("saleorder");

// 28 placeholders: 运单号, 接单日期 and 开单日期, then the 20 shared header values in save's order, then the
// five flags.
const QString kInsertHeader = QStringLiteral(
    "INSERT INTO SaleOrder (运单号, 接单日期, 开单日期, 开单人, 起运站, 目的网点, 发货方, 发货人手机, 发货方地址, "
    "收货方, 收货人手机, 收货方地址, 总金额, 付款方式, 现付, 到付, 回付, 回单份数, 送货方式, 代收货款, 回扣, "
    "回扣结算, 备注, nowpay, topay, bakpay, DaiShou, huikou) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

// A flag already at 2 (collected or paid) stays 2 while its amount is unchanged; the comparison
// is in cents against the stored value, evaluated on the row as it was before this update.
// %1..%5: the stored amounts in cents, as the dialect writes them.
const QString kUpdateHeader =
    QStringLiteral("UPDATE SaleOrder SET 运单号=?, 接单日期=?, 开单人=?, 起运站=?, 目的网点=?, 发货方=?, 发货人手机=?, "
                   "发货方地址=?, 收货方=?, 收货人手机=?, 收货方地址=?, 总金额=?, 付款方式=?, 现付=?, 到付=?, 回付=?, "
                   "回单份数=?, 送货方式=?, 代收货款=?, 回扣=?, 回扣结算=?, 备注=?, "
                   "nowpay=CASE WHEN nowpay=2 AND %1=? THEN 2 ELSE ? END, "
                   "topay=CASE WHEN topay=2 AND %2=? THEN 2 ELSE ? END, "
                   "bakpay=CASE WHEN bakpay=2 AND %3=? THEN 2 ELSE ? END, "
                   "DaiShou=CASE WHEN DaiShou=2 AND %4=? THEN 2 ELSE ? END, "
                   "huikou=CASE WHEN huikou=2 AND %5=? THEN 2 ELSE ? END "
                   "WHERE id=? AND ispay=0");

const QString kSetNumber = QStringLiteral("UPDATE SaleOrder SET 运单号=? WHERE id=?");
const QString kDeleteLines = QStringLiteral("DELETE FROM SaleOrderDetail WHERE orderid=?");
const QString kInsertLine = QStringLiteral(
    "INSERT INTO SaleOrderDetail (orderid, 货物名称, 包装, 件数, 重量, 体积, 运费, 提货费, 送货费, 其它费, 货物保价, "
    "保险费) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
// %1 takes the dialect's now() text as SQL. The three placeholders are the message, the user and
// the waybill number.
const QString kLog = QStringLiteral("INSERT INTO syslog (msg, logtime, username, readme) VALUES (?, %1, ?, ?)");

const QString kHeader = QStringLiteral("SELECT * FROM SaleOrder WHERE id=?");
const QString kLines = QStringLiteral("SELECT * FROM SaleOrderDetail WHERE orderid=? ORDER BY id");
const QString kJournal = QStringLiteral("SELECT * FROM FinanceOut WHERE orderid=? ORDER BY id");
const QString kPaid = QStringLiteral("SELECT ispay FROM SaleOrder WHERE id=?");
// Lets goneText tell a cancelled waybill from one that no longer exists.
const QString kRepealed = QStringLiteral("SELECT 1 FROM RepealOrder WHERE id=?");
// Takes the waybill's row lock for the rest of the saving transaction, so that the stored values
// the edit is judged against cannot change before the commit (another workstation collecting).
const QString kInsertSaveToken = QStringLiteral("INSERT INTO savetoken (token, orderid) VALUES (?, ?)");
// Maps a save token to the id stored with it by save.
const QString kFindSaveToken = QStringLiteral("SELECT orderid FROM savetoken WHERE token=?");
const QString kNumberOf = QStringLiteral("SELECT 运单号 FROM SaleOrder WHERE id=?");
const QString kRepealNumberOf = QStringLiteral("SELECT 运单号 FROM RepealOrder WHERE id=?");
// Sets ispay to itself, so no value changes; a count of 0 means no row has that id.
const QString kLockRow = QStringLiteral("UPDATE SaleOrder SET ispay=ispay WHERE id=?");

const QString kTrack =
    QStringLiteral("INSERT INTO OrderHere (orderid, huser, hdate, here, issend) VALUES (?, ?, ?, ?, 1)");
// Uses SELECT * without a column list, so RepealOrder must have SaleOrder's columns in the same
// number and order.
const QString kRepeal = QStringLiteral("INSERT INTO RepealOrder SELECT * FROM SaleOrder WHERE id=?");
const QString kDelete = QStringLiteral("DELETE FROM SaleOrder WHERE id=?");

// A money box of the waybill: a number with at most two decimals, never below zero.
Money amount(const QString& text, const QString& box)
{
    return Money::parseEntry(text, box);
}

// A flag at 2 means that amount was collected or paid; zxing above 0 means the goods were handed over.
WaybillLocks locksOf(const QSqlRecord& h)
{
    // Flag value 2 marks an amount as collected or paid; 0 and 1 do not lock.
    auto done = [&h](const char* flag) { return h.value(QString::fromLatin1(flag)).toInt() == 2; };
    WaybillLocks l;
    const bool handedOver = h.value(QStringLiteral("zxing")).toInt() > 0;
    l.nowPay = done("nowpay");
    // 到付 is locked either by its own collection or by the hand-over; 付款方式 is locked by the
    // hand-over alone.
    l.toPay = done("topay") || handedOver;
    l.backPay = done("bakpay");
    l.collect = done("DaiShou");
    l.rebate = done("huikou");
    l.paymentType = handedOver;
    return l;
}

bool sameTerms(const QString& a, const QString& b)
{
    // Only surrounding whitespace is ignored: "到付 " matches "到付", but "提付" does not.
    return a.trimmed() == b.trimmed();
}

// The first box the edit changes although it may no longer change, as a message; empty when none.
QString lockedChange(const QSqlRecord& h, const WaybillLocks& l, const QString& paymentType, Money nowPay, Money toPay,
                     Money backPay, Money collect, Money rebate)
{
    const QString number = h.value(QStringLiteral("运单号")).toString();
    auto stored = [&h](const char* column) { return Money::fromVariant(h.value(QString::fromUtf8(column))); };
    const bool handedOver = h.value(QStringLiteral("zxing")).toInt() > 0;
    auto collected = [&](const QString& box, const QString& done) {
        return QStringLiteral("运单 %1 的%2%3，不能修改（更正请用收支凭证）").arg(number, box, done);
    };
    // The boxes are checked in the order 现付, 到付, 回付, 代收货款, 回扣, then 付款方式; only the first locked
    // change is reported.
    if (l.nowPay && nowPay != stored("现付")) return collected(QStringLiteral("现付"), QStringLiteral("已收款"));
    if (l.toPay && toPay != stored("到付")) {
        // A 到付 whose topay flag is 2 gets the collected-money message. One locked only by the
        // hand-over gets the carrier message instead.
        if (h.value(QStringLiteral("topay")).toInt() == 2)
            return collected(QStringLiteral("到付"), QStringLiteral("已收款"));
        return QStringLiteral("运单 %1 已交专线发货，到付不能修改").arg(number);
    }
    if (l.backPay && backPay != stored("回付")) return collected(QStringLiteral("回单付"), QStringLiteral("已收款"));
    if (l.collect && collect != stored("代收货款"))
        return collected(QStringLiteral("代收货款"), QStringLiteral("已付款"));
    if (l.rebate && rebate != stored("回扣")) return collected(QStringLiteral("回扣"), QStringLiteral("已付款"));
    if (l.paymentType && handedOver && !sameTerms(paymentType, h.value(QStringLiteral("付款方式")).toString()))
        return QStringLiteral("运单 %1 已交专线发货，付款方式不能修改").arg(number);
    return {};
}

QString goneText(Database& db, qint64 id, const QString& doing)
{
    // `doing` completes the sentence, for example "，不能修改！" from save or "。" from cancel.
    if (db.value(kRepealed, {id}).isValid()) return QStringLiteral("此单已经作废") + doing;
    return QStringLiteral("此订单已不存在") + doing;
}

// A goods row converted for storing.
struct Line
{
    QString name, packing, pieces;
    double weight = 0, volume = 0;
    Money freight, pickup, delivery, other, declared, insurance;
};

// `row` counts from 1 and goes into every error name. A non-number in any box throws before save
// writes anything.
Line convert(const GoodsRow& r, int row)
{
    using WaybillRules::rowBoxName;
    Line l;
    l.name = r.name;
    l.packing = r.packing;
    l.pieces = r.pieces;
    l.weight = WaybillRules::parseQuantity(r.weight, rowBoxName(QStringLiteral("重量(T)"), row));
    l.volume = WaybillRules::parseQuantity(r.volume, rowBoxName(QStringLiteral("体积(m3)"), row));
    l.freight = amount(r.freight, rowBoxName(QStringLiteral("运费"), row));
    l.pickup = amount(r.pickup, rowBoxName(QStringLiteral("提货费"), row));
    l.delivery = amount(r.delivery, rowBoxName(QStringLiteral("送货费"), row));
    l.other = amount(r.other, rowBoxName(QStringLiteral("其他费"), row));
    l.declared = amount(r.declared, rowBoxName(QStringLiteral("货物保价"), row));
    l.insurance = amount(r.insurance, rowBoxName(QStringLiteral("保险费"), row));
    return l;
}

// Row 1 always, rows 2 and 3 when they name their goods.
QList<Line> linesToStore(const WaybillForm& form)
{
    // A blank row 2 is skipped, so a named row 3 is stored as the second line and comes back as
    // row 2 on load.
    QList<Line> out;
    for (int i = 0; i < 3; ++i)
        if (i == 0 || form.rows[i].hasGoods()) out << convert(form.rows[i], i + 1);
    return out;
}

QString text(const QSqlRecord& r, const char* name)
{
    return r.value(QString::fromUtf8(name)).toString();
}

QString money(const QSqlRecord& r, const char* name)
{
    return Money::fromVariant(r.value(QString::fromUtf8(name))).toPlainText();
}

// A NULL value shows as "0". Up to 15 significant digits avoid binary noise, so a stored 0.1 reads
// back as "0.1".
QString number(const QSqlRecord& r, const char* name)
{
    const QVariant v = r.value(QString::fromUtf8(name));
    if (v.isNull()) return QStringLiteral("0");
    return QString::number(v.toDouble(), 'g', 15);
}

void fillRows(const QList<QSqlRecord>& lines, WaybillForm* form)
{
    // Clears all three rows first, so fewer stored lines leave the rest blank; lines beyond the
    // third are not shown.
    form->rows = {};
    for (int i = 0; i < 3 && i < lines.size(); ++i) {
        const QSqlRecord& l = lines[i];
        GoodsRow& g = form->rows[i];
        g.name = text(l, "货物名称");
        g.packing = text(l, "包装");
        g.pieces = text(l, "件数");
        g.weight = number(l, "重量");
        g.volume = number(l, "体积");
        g.freight = money(l, "运费");
        g.pickup = money(l, "提货费");
        g.delivery = money(l, "送货费");
        g.other = money(l, "其它费");
        g.declared = money(l, "货物保价");
        g.insurance = money(l, "保险费");
    }
}

} // namespace

WaybillStore::WaybillStore(Database& db) : m_db(db) {}

qint64 WaybillStore::idFromText(const QString& text)
{
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

QString WaybillStore::drawNumber()
{
    // The dialect supplies the statement that advances the counter and returns its value.
    const QVariant n = m_db.value(m_db.dialect().drawNumber(), {kCounter});
    if (!n.isValid() || n.isNull()) throw DbError(QStringLiteral("编号表 bianhao 中没有运单计数器“saleorder”。"));
    // The drawn value gets the prefix "000": a counter value of 1234 becomes "0001234".
    return QStringLiteral("000") + QString::number(n.toLongLong());
}

WaybillStore::Saved WaybillStore::save(const WaybillForm& form, Mode mode, qint64 id, const QString& user)
{
    // Everything typed is converted before the first statement, so a bad box writes nothing.
    const Money total = amount(form.total, QStringLiteral("总金额"));
    const Money nowPay = amount(form.pay.nowPay, QStringLiteral("现付"));
    const Money toPay = amount(form.pay.toPay, QStringLiteral("到付"));
    const Money backPay = amount(form.pay.backPay, QStringLiteral("回单付"));
    const Money collect = amount(form.pay.collect, QStringLiteral("代收货款"));
    const Money rebate = amount(form.pay.rebate, QStringLiteral("回扣"));
    // A blank 回单份数 is stored as 0.
    const int copies = WaybillRules::parseCount(form.receiptCopies, QStringLiteral("回单份数"));
    const QList<Line> lines = linesToStore(form);
    // Flags come from the typed amounts; on modify, the UPDATE may keep an existing 2 instead.
    const WaybillRules::Flags f = WaybillRules::flagsFor(nowPay, toPay, backPay, collect, rebate);

    // The header columns a new and a modified waybill both store, in statement order.
    const QVariantList header = {
        form.issuer,         form.origin,         form.destination,     form.shipper,          form.shipperMobile,
        form.shipperAddress, form.consignee,      form.consigneeMobile, form.consigneeAddress, total.toVariant(),
        form.paymentType,    nowPay.toVariant(),  toPay.toVariant(),    backPay.toVariant(),   copies,
        form.deliveryMode,   collect.toVariant(), rebate.toVariant(),   form.rebateSettlement, form.remark};

    Saved saved;
    // Starts as the typed number; only a new waybill with a blank number gets one drawn below.
    saved.number = form.number;
    m_db.transaction([&] {
        if (mode == Mode::Modify) {
            // The lock is taken before anything is read, so the checks that follow judge a row no
            // other save can change meanwhile.
            if (m_db.exec(kLockRow, {id}) == 0)
                throw WaybillRefused(goneText(m_db, id, QStringLiteral("，不能修改！")));
            // Judged on the row as it is now: another workstation may have collected or dispatched
            // since the window loaded it.
            const QSqlRecord stored = m_db.row(kHeader, {id});
            // Any ispay other than 0 refuses the edit outright, before the box-by-box locks are
            // checked.
            if (stored.value(QStringLiteral("ispay")).toInt() != 0)
                throw WaybillRefused(QStringLiteral("订单已付款，不能修改！"));
            const QString locked =
                lockedChange(stored, locksOf(stored), form.paymentType, nowPay, toPay, backPay, collect, rebate);
            if (!locked.isEmpty()) throw WaybillRefused(locked);
            const Dialect& d = m_db.dialect();
            // %1 to %5 become the dialect's cents expressions for the stored columns, compared
            // with the new amounts in cents. Example: stored 现付 100 with nowpay 2 and new 现付 100
            // keeps nowpay 2; a zero amount otherwise sets it to 0.
            const QString update = kUpdateHeader.arg(d.cents(QStringLiteral("现付")), d.cents(QStringLiteral("到付")),
                                                     d.cents(QStringLiteral("回付")), d.cents(QStringLiteral("代收货款")),
                                                     d.cents(QStringLiteral("回扣")));
            // Parameters in order: number and 接单日期, the 20 header values, a cents and flag pair
            // for each of the five amounts, then the id. 开单日期 is not rewritten on modify.
            const int changed = m_db.exec(
                update, QVariantList{form.number, form.acceptedAt} + header +
                                   QVariantList{nowPay.cents(), f.nowPay, toPay.cents(), f.toPay, backPay.cents(),
                                                f.backPay, collect.cents(), f.collect, rebate.cents(), f.rebate, id});
            // The WHERE ispay=0 clause matched no row, so the waybill is treated as paid.
            if (changed == 0) throw WaybillRefused(QStringLiteral("订单已付款，不能修改！"));
            // The old goods lines are deleted here and written again from the form below.
            m_db.exec(kDeleteLines, {id});
            saved.id = id;
        } else {
            // insert returns the generated value of the id column, which the lines, the token and
            // the number update all use.
            saved.id = m_db.insert(kInsertHeader,
                                   QVariantList{saved.number, form.acceptedAt, form.createdAt} + header +
                                       QVariantList{f.nowPay, f.toPay, f.backPay, f.collect, f.rebate},
                                   QStringLiteral("id"));
        }
        // A second save of the same entry fails on the key instead of storing the waybill twice.
        if (mode == Mode::New && !form.saveToken.isEmpty())
            m_db.exec(kInsertSaveToken, {form.saveToken, saved.id});
        // Runs in both modes; a modified waybill gets its full set of lines again after the delete
        // above.
        for (const Line& l : lines)
            m_db.exec(kInsertLine, {saved.id, l.name, l.packing, l.pieces, l.weight, l.volume, l.freight.toVariant(),
                                    l.pickup.toVariant(), l.delivery.toVariant(), l.other.toVariant(),
                                    l.declared.toVariant(), l.insurance.toVariant()});
        // The counter row stays locked from the draw to the commit, so it is drawn last: saves of
        // other workstations wait only for the end of this one, not for all of it.
        if (mode == Mode::New && saved.number.trimmed().isEmpty()) {
            // Runs only for a new waybill with a blank number; a typed number is stored as typed.
            saved.number = drawNumber();
            m_db.exec(kSetNumber, {saved.number, saved.id});
        }
        // Logs each save with the waybill number as readme, the drawn number when one was drawn.
        m_db.exec(kLog.arg(m_db.dialect().now()), {QStringLiteral("开了新订单"), user, saved.number});
    });
    return saved;
}

namespace {
// Shipper and consignee: what a loaded and a copied waybill both take over.
void readParties(const QSqlRecord& h, WaybillForm* form)
{
    form->shipper = text(h, "发货方");
    form->shipperMobile = text(h, "发货人手机");
    form->shipperAddress = text(h, "发货方地址");
    form->consignee = text(h, "收货方");
    form->consigneeMobile = text(h, "收货人手机");
    form->consigneeAddress = text(h, "收货方地址");
}
} // namespace

std::optional<WaybillStore::Saved> WaybillStore::findSaved(const QString& saveToken)
{
    // No token, or no savetoken row for it, means the entry was never stored.
    if (saveToken.isEmpty()) return std::nullopt;
    const QVariant id = m_db.value(kFindSaveToken, {saveToken});
    if (!id.isValid() || id.isNull()) return std::nullopt;
    Saved s;
    s.id = id.toLongLong();
    QVariant number = m_db.value(kNumberOf, {s.id});
    // Cancelled since (by another workstation): still stored once.
    if (!number.isValid()) number = m_db.value(kRepealNumberOf, {s.id});
    // If neither table holds the id, the invalid QVariant gives an empty number.
    s.number = number.toString();
    return s;
}

bool WaybillStore::load(qint64 id, WaybillForm* form)
{
    // An empty record means no SaleOrder row has this id, and the form is left untouched.
    const QSqlRecord h = header(id);
    if (h.isEmpty()) return false;
    form->number = text(h, "运单号");
    form->origin = text(h, "起运站");
    form->destination = text(h, "目的网点");
    form->acceptedAt = Db::toDateTime(h.value(QStringLiteral("接单日期")));
    form->createdAt = Db::toDateTime(h.value(QStringLiteral("开单日期")));
    form->issuer = text(h, "开单人");
    readParties(h, form);
    form->total = money(h, "总金额");
    form->paymentType = text(h, "付款方式");
    form->pay = {money(h, "现付"), money(h, "到付"), money(h, "回付"), money(h, "代收货款"), money(h, "回扣")};
    // A NULL 回单份数 loads as "0".
    form->receiptCopies = QString::number(h.value(QStringLiteral("回单份数")).toInt());
    form->deliveryMode = text(h, "送货方式");
    form->rebateSettlement = text(h, "回扣结算");
    form->remark = text(h, "备注");
    // Locks come from the row as loaded; save re-reads the row before judging an edit.
    form->locks = locksOf(h);
    fillRows(lines(id), form);
    return true;
}

bool WaybillStore::copyInto(qint64 id, WaybillForm* form)
{
    // Takes over parties, 代收货款, 回扣, receipt copies, delivery mode, 回扣结算 and goods, and sets the
    // three collected boxes to "0". Number, dates, stations, total, 付款方式, remark and locks keep
    // whatever the form held.
    const QSqlRecord h = header(id);
    if (h.isEmpty()) return false;
    readParties(h, form);
    form->pay.nowPay = QStringLiteral("0");
    form->pay.toPay = QStringLiteral("0");
    form->pay.backPay = QStringLiteral("0");
    form->receiptCopies = QString::number(h.value(QStringLiteral("回单份数")).toInt());
    form->deliveryMode = text(h, "送货方式");
    form->pay.collect = money(h, "代收货款");
    form->pay.rebate = money(h, "回扣");
    form->rebateSettlement = text(h, "回扣结算");
    fillRows(lines(id), form);
    return true;
}

QSqlRecord WaybillStore::header(qint64 id)
{
    return m_db.row(kHeader, {id});
}

QList<QSqlRecord> WaybillStore::lines(qint64 id)
{
    return m_db.rows(kLines, {id});
}

QList<QSqlRecord> WaybillStore::journal(qint64 id)
{
    return m_db.rows(kJournal, {id});
}

bool WaybillStore::isPaid(qint64 id)
{
    const QVariant v = m_db.value(kPaid, {id});
    // A missing row gives false, the same as an unpaid one.
    return v.isValid() && v.toInt() != 0;
}

void WaybillStore::cancel(qint64 id, const QString& reason, const QString& user, const QDateTime& when)
{
    m_db.transaction([&] {
        // The tracking row is written first, with the reason suffixed "_退单". The copy to
        // RepealOrder must hit a row before the delete runs; a count of 0 refuses with goneText.
        m_db.exec(kTrack, {id, user, when, reason + QStringLiteral("_退单")});
        if (m_db.exec(kRepeal, {id}) == 0) throw WaybillRefused(goneText(m_db, id, QStringLiteral("。")));
        m_db.exec(kDelete, {id});
    });
}
