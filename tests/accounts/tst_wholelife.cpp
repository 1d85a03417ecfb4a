#include "AccountsFixture.h"
#include "TestDb.h"
#include "accounts/logic/CollectionListQuery.h"
#include "accounts/logic/CollectionRefused.h"
#include "accounts/logic/CollectionStore.h"
#include "data/Clock.h"
#include "dispatch/logic/DispatchRefused.h"
#include "dispatch/logic/DispatchStore.h"
#include "waybills/logic/WaybillRefused.h"
#include "waybills/logic/WaybillRules.h"
#include "waybills/logic/WaybillStore.h"

#include <QElapsedTimer>
#include <array>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlRecord>
#include <QTest>
#include <functional>
#include <map>
#include <optional>

// Random lives of many waybills, driven through the stores the windows call, by two workstations
// on one database. After every step the books are checked against what the money rules say the
// actions done so far must have booked, kept here in a small model of each waybill that knows
// nothing of how the stores work:
//
// - 现付, 回单付, 回扣 and 代收货款 are each taken or paid once, for the amount the waybill holds;
// - 到付 is taken once, by "到付收款" or by "结单";
// - the carrier's fee is booked once: where the carrier collects the freight ("到付", "提付") it
//   keeps the fee when 到付 is taken ("付款" never applies); elsewhere "付款" pays it and no
//   collection deducts it; a fee of 0 is never booked;
// - a collected or paid amount, and once handed to a carrier the terms and 到付, cannot be edited;
//   a settled (ispay) or cancelled waybill cannot be edited at all;
// - a cancelled waybill takes no further action;
// - a refused action writes nothing.
//
// KARVEL_LIFE_STEPS sets the length of the walk, KARVEL_LIFE_SEED its seed (random when unset;
// always printed), KARVEL_LIFE_BACKEND (sqlite, postgres) one engine alone. On a failure the shortest sequence of actions found that still fails is printed.
class TestWholeLife : public QObject
{
    Q_OBJECT
private slots:
    void walk();
};

namespace {

enum class Act { New, Edit, Cancel, Dispatch, Arrive, ArriveAll, Pay, Settle, Collect, Count };

const char* actName(Act a)
{
    switch (a) {
    case Act::New:
        return "开单";
    case Act::Edit:
        return "修改";
    case Act::Cancel:
        return "退单";
    case Act::Dispatch:
        return "出货";
    case Act::Arrive:
        return "到货";
    case Act::ArriveAll:
        return "批量到货";
    case Act::Pay:
        return "付款";
    case Act::Settle:
        return "结单";
    case Act::Collect:
        return "收付款";
    case Act::Count:
        break;
    }
    return "?";
}

const char* kindName(CollectionKind k)
{
    switch (k) {
    case CollectionKind::Prepaid:
        return "现付收款";
    case CollectionKind::CashOnDelivery:
        return "到付收款";
    case CollectionKind::ReceiptReturned:
        return "回付收款";
    case CollectionKind::Rebate:
        return "回扣付款";
    case CollectionKind::GoodsMoney:
        return "代收货款付款";
    }
    return "?";
}

// One step of a walk. Its details (amounts, texts, what is edited) are drawn from `seed` against
// the state the waybill is in when the step runs, so a shortened sequence replays as itself.
struct Action
{
    Act act = Act::New;
    int waybill = 0;  // index in order of entry
    int kind = 0;     // CollectionKind for Collect
    bool onB = false; // done at the second workstation
    // The other workstation acts on the same waybill while this one has its window open.
    Act meanwhile = Act::Count;
    int meanwhileKind = 0;
    quint64 seed = 0;
};

QString describe(const Action& a)
{
    QString s = QStringLiteral("运单#%1 %2%3")
                    .arg(a.waybill)
                    .arg(a.onB ? QStringLiteral("[乙] ") : QStringLiteral("[甲] "))
                    .arg(QString::fromUtf8(actName(a.act)));
    if (a.act == Act::Collect) s += u' ' + QString::fromUtf8(kindName(CollectionKind(a.kind)));
    if (a.meanwhile != Act::Count) {
        s += QStringLiteral("（窗口打开时另一工作站：%1").arg(QString::fromUtf8(actName(a.meanwhile)));
        if (a.meanwhile == Act::Collect) s += u' ' + QString::fromUtf8(kindName(CollectionKind(a.meanwhileKind)));
        s += u'）';
    }
    return s + QStringLiteral(" seed=%1").arg(a.seed);
}

bool collectedAtDestination(const QString& terms)
{
    return terms == QStringLiteral("到付") || terms == QStringLiteral("提付");
}

// A journal row as the model expects it: kind text, income, expense.
struct Posting
{
    QString name;
    Money in, out;
    bool operator==(const Posting&) const = default;
};

QString text(const Posting& p)
{
    return QStringLiteral("%1 收%2 支%3").arg(p.name, p.in.toPlainText(), p.out.toPlainText());
}

// What the money rules say one waybill is, from the actions done to it.
struct Life
{
    qint64 id = 0;
    QString number;
    QString terms;
    Money total, now, to, back, goods, rebate;
    bool cancelled = false;
    bool dispatched = false, arrived = false;
    Money fee;
    QString carrier;
    bool nowTaken = false, toTaken = false, backTaken = false, rebatePaid = false, goodsPaid = false;
    bool carrierClosed = false; // the fee booked, or nothing owed (fee 0)
    bool settled = false;       // ispay: every freight amount taken at the last freight collection
    QList<Posting> journal;
    int records = 0; // OrderFinance rows
    int tracking = 0;

    bool cod() const { return collectedAtDestination(terms); }
    bool outstanding(Money m, bool taken) const { return !m.isZero() && !taken; }
    void freightTaken()
    {
        if (!outstanding(now, nowTaken) && !outstanding(back, backTaken) && !outstanding(to, toTaken)) settled = true;
    }
    // What "结单" still has to book.
    bool settlementOpen() const { return dispatched && cod() && !toTaken && (!to.isZero() || !carrierClosed); }
    bool payOpen() const { return dispatched && !cod() && !carrierClosed; }
    // The fee the carrier keeps out of 到付 when it is taken now.
    Money feeKept() const { return cod() && !carrierClosed ? fee : Money(); }
    Money due(CollectionKind k) const
    {
        switch (k) {
        case CollectionKind::Prepaid:
            return now;
        case CollectionKind::CashOnDelivery:
            return to;
        case CollectionKind::ReceiptReturned:
            return back;
        case CollectionKind::Rebate:
            return rebate;
        case CollectionKind::GoodsMoney:
            return goods;
        }
        return {};
    }
    bool taken(CollectionKind k) const
    {
        switch (k) {
        case CollectionKind::Prepaid:
            return nowTaken;
        case CollectionKind::CashOnDelivery:
            return toTaken;
        case CollectionKind::ReceiptReturned:
            return backTaken;
        case CollectionKind::Rebate:
            return rebatePaid;
        case CollectionKind::GoodsMoney:
            return goodsPaid;
        }
        return false;
    }
    Money expected(CollectionKind k) const { return k == CollectionKind::CashOnDelivery ? to - feeKept() : due(k); }
    bool collectOpen(CollectionKind k) const
    {
        if (k == CollectionKind::CashOnDelivery && !dispatched) return false;
        return !due(k).isZero() && !taken(k);
    }
    int flag(Money m, bool taken) const { return m.isZero() ? 0 : (taken ? 2 : 1); }
};

// What a collection dialog saw when it opened, to tell whether the waybill changed before "收款".
struct Seen
{
    Money due, expected, fee;
    bool operator==(const Seen&) const = default;
};

Seen seen(const Life& l, CollectionKind k)
{
    return {l.due(k), l.expected(k), k == CollectionKind::CashOnDelivery && l.dispatched ? l.fee : Money()};
}

// Everything one waybill has in the database, to show that a refused action wrote nothing.
QString snapshot(Database& db, qint64 id)
{
    QStringList out;
    auto add = [&](const QString& sql) {
        for (const QSqlRecord& r : db.rows(sql, {id})) {
            QStringList cells;
            for (int i = 0; i < r.count(); ++i)
                cells << r.fieldName(i) + u'=' + r.value(i).toString();
            out << cells.join(u',');
        }
    };
    add(QStringLiteral("SELECT * FROM SaleOrder WHERE id=?"));
    add(QStringLiteral("SELECT * FROM SaleOrderDetail WHERE orderid=? ORDER BY id"));
    add(QStringLiteral("SELECT * FROM ZhuanXianOrder WHERE orderid=? ORDER BY id"));
    add(QStringLiteral("SELECT id, FName, FMoney, OMoney FROM FinanceOut WHERE orderid=? ORDER BY id"));
    add(QStringLiteral("SELECT id, FMoney FROM OrderFinance WHERE OrderID=? ORDER BY id"));
    add(QStringLiteral("SELECT id, here FROM OrderHere WHERE orderid=? ORDER BY id"));
    add(QStringLiteral("SELECT id FROM RepealOrder WHERE id=?"));
    return out.join(u'\n');
}

Money money(QRandomGenerator& r, std::initializer_list<qint64> cents)
{
    const qint64* c = cents.begin();
    return Money::fromCents(c[r.bounded(int(cents.size()))]);
}

const QStringList kTerms{QStringLiteral("现付"), QStringLiteral("到付"), QStringLiteral("提付"),
                         QStringLiteral("回单付"), QStringLiteral("月结")};

// The boxes of the entry window for terms, total, goods money and rebate, balanced as the
// window's rules fill them (COD terms may carry part of the freight as 现付).
void fillAmounts(WaybillForm& f, const QString& terms, Money total, Money goods, Money rebate, Money split)
{
    f.paymentType = terms;
    f.rows[0].freight = total.toPlainText();
    f.total = total.toPlainText();
    f.pay.collect = goods.toPlainText();
    f.pay.rebate = rebate.toPlainText();
    if (collectedAtDestination(terms)) {
        const Money part = split > total ? total : split;
        f.pay.nowPay = part.toPlainText();
        f.pay.toPay = (total - part + goods + rebate).toPlainText();
        f.pay.backPay = QStringLiteral("0");
    } else if (terms == QStringLiteral("现付")) {
        f.pay.nowPay = (total + rebate).toPlainText();
        f.pay.toPay = goods.toPlainText();
        f.pay.backPay = QStringLiteral("0");
    } else {
        f.pay.nowPay = QStringLiteral("0");
        f.pay.toPay = goods.toPlainText();
        f.pay.backPay = (total + rebate).toPlainText();
    }
}

class Walk
{
public:
    Walk(Database& a, Database& b) : m_a(a), m_b(b) {}

    // Runs one action; a non-empty result says which rule the books broke.
    QString run(const Action& a)
    {
        m_failure.clear();
        if (a.act == Act::New) {
            enter(a);
            return m_failure;
        }
        if (a.waybill >= m_lives.size()) return {}; // its entry was left out of a shortened sequence
        Life& l = m_lives[a.waybill];
        Database& db = a.onB ? m_b : m_a;
        QRandomGenerator r(a.seed);
        m_before = snapshot(m_a, l.id);
        m_model = l;
        bool done = false;
        bool expectDone = false;
        try {
            switch (a.act) {
            case Act::Edit:
                edit(db, a, l, r, done, expectDone);
                break;
            case Act::Cancel:
                expectDone = !l.cancelled;
                WaybillStore(db).cancel(l.id, QStringLiteral("客户取消"), user(a), Clock::now());
                done = true;
                l.cancelled = true;
                l.tracking += 1;
                break;
            case Act::Dispatch:
                dispatch(db, a, l, r, done, expectDone);
                break;
            case Act::Arrive:
            case Act::ArriveAll:
                expectDone = !l.cancelled && l.dispatched && !l.arrived;
                if (a.act == Act::Arrive) {
                    DispatchStore(db, user(a)).arrive(l.id);
                    done = true;
                } else {
                    done = DispatchStore(db, user(a)).arriveAll({l.id}).recorded == 1;
                }
                if (done) {
                    l.arrived = true;
                    l.tracking += 1;
                }
                break;
            case Act::Pay:
                expectDone = !l.cancelled && l.payOpen();
                if (DispatchStore(db, user(a)).pay(l.id) == DispatchStore::Outcome::Done) {
                    done = true;
                    l.journal << Posting{l.carrier + QStringLiteral("-专线付款"), {}, l.fee};
                    l.carrierClosed = true;
                }
                break;
            case Act::Settle:
                settle(db, a, l, done, expectDone);
                break;
            case Act::Collect:
                collect(db, a, l, r, done, expectDone);
                break;
            case Act::New:
            case Act::Count:
                break;
            }
        } catch (const DispatchRefused&) {
        } catch (const CollectionRefused&) {
        } catch (const WaybillRefused&) {
        } catch (const ConversionError&) {
        } catch (const DbError& e) {
            // Opening a window on a waybill that is gone; anything else is a fault.
            if (!(l.cancelled && e.message() == QStringLiteral("此单已经作废")))
                return QStringLiteral("数据库错误：") + e.message();
        }
        if (!m_failure.isEmpty()) return m_failure;
        m_tally[QString::fromUtf8(actName(a.act)) +
                (a.act == Act::Collect ? QString::fromUtf8(kindName(CollectionKind(a.kind))) : QString())]
               [done ? 0 : 1] += 1;
        if (done != expectDone) {
            return QStringLiteral("%1 运单 %2：规则说%3，实际%4")
                .arg(QString::fromUtf8(actName(a.act)), l.number,
                     expectDone ? QStringLiteral("应当办理") : QStringLiteral("应当拒绝"),
                     done ? QStringLiteral("办理了") : QStringLiteral("被拒绝"));
        }
        if (!done) {
            l = m_model;
            const QString after = snapshot(m_a, l.id);
            if (after != m_before) return QStringLiteral("被拒绝的操作写了数据：\n前：%1\n后：%2").arg(m_before, after);
        }
        if (const QString f = check(l); !f.isEmpty()) return f;
        return listSums();
    }

    // The money lists' footer sums as their grids ask for them (kept by the database where it
    // keeps them) against the sums of the lists' rows, for an administrator and for each branch.
    QString listSums()
    {
        for (const QString& cls : CollectionListQuery::classNames()) {
            for (const QString& dept : {QString(), QStringLiteral("上海"), QStringLiteral("杭州")}) {
                const AccountsFixture::ListSums s = AccountsFixture::listSums(m_a, cls, dept);
                for (int i = 0; i < s.fields.size(); ++i)
                    if (s.shown.at(i) != s.rows.at(i))
                        return QStringLiteral("%1%2 的合计 %3 为 %4，行的合计为 %5")
                            .arg(s.caption, dept.isEmpty() ? QString() : QStringLiteral("（") + dept + QStringLiteral("）"),
                                 s.fields.at(i), s.shown.at(i).toPlainText(), s.rows.at(i).toPlainText());
            }
        }
        return {};
    }

    // Every waybill of the walk, once more.
    QString checkAll()
    {
        for (const Life& l : std::as_const(m_lives))
            if (const QString f = check(l); !f.isEmpty()) return f;
        return {};
    }

    int lives() const { return int(m_lives.size()); }
    // Per action: how often it was done and how often refused.
    QString tally() const
    {
        QStringList out;
        for (auto it = m_tally.begin(); it != m_tally.end(); ++it)
            out << QStringLiteral("%1 %2/%3").arg(it.key()).arg(it.value()[0]).arg(it.value()[1]);
        return out.join(QStringLiteral("，"));
    }
    const Life& life(int i) const { return m_lives[i]; }

private:
    static QString user(const Action& a) { return a.onB ? QStringLiteral("乙") : QStringLiteral("甲"); }

    void enter(const Action& a)
    {
        QRandomGenerator r(a.seed);
        WaybillForm f;
        f.origin = QStringLiteral("广州");
        // Two destinations: the carrier-payment list of one branch sums its own waybills only.
        f.destination = a.seed % 3 == 0 ? QStringLiteral("杭州") : QStringLiteral("上海");
        f.acceptedAt = Clock::now();
        f.createdAt = Clock::now();
        f.issuer = user(a);
        f.shipper = QStringLiteral("华丰物流");
        f.consignee = QStringLiteral("南方贸易");
        f.consigneeAddress = QStringLiteral("上海市浦东新区");
        f.deliveryMode = QStringLiteral("送货");
        f.receiptCopies = QStringLiteral("1");
        f.rows[0].name = QStringLiteral("机器");
        const QString terms = kTerms[r.bounded(int(kTerms.size()))];
        const Money total = money(r, {0, 30000, 50000, 1234, 99999, 38000});
        const Money goods = r.bounded(3) == 0 ? money(r, {100000, 5050, 38000}) : Money();
        const Money rebate = r.bounded(3) == 0 ? money(r, {2000, 3333, 12000}) : Money();
        const Money split = r.bounded(4) == 0 ? money(r, {10000, 1}) : Money();
        fillAmounts(f, terms, total, goods, rebate, split);
        if (const QString problem = WaybillRules::firstFailedCheck(f); !problem.isEmpty()) {
            m_failure = QStringLiteral("生成的运单过不了开单检查：") + problem;
            return;
        }
        const WaybillStore::Saved saved = WaybillStore(a.onB ? m_b : m_a).save(f, WaybillStore::Mode::New, 0, user(a));
        Life l;
        l.id = saved.id;
        l.number = saved.number;
        readAmounts(f, l);
        m_lives.push_back(l);
        m_failure = check(m_lives.back());
    }

    static void readAmounts(const WaybillForm& f, Life& l)
    {
        l.terms = f.paymentType.trimmed();
        l.total = Money::parse(f.total);
        l.now = Money::parse(f.pay.nowPay);
        l.to = Money::parse(f.pay.toPay);
        l.back = Money::parse(f.pay.backPay);
        l.goods = Money::parse(f.pay.collect);
        l.rebate = Money::parse(f.pay.rebate);
    }

    // The other workstation acts on the waybill while this one has a window open on it.
    void meanwhile(const Action& a)
    {
        if (a.meanwhile == Act::Count) return;
        Action other;
        other.act = a.meanwhile;
        other.kind = a.meanwhileKind;
        other.waybill = a.waybill;
        other.onB = !a.onB;
        other.seed = a.seed ^ 0x9e3779b97f4a7c15ull;
        const QString f = run(other);
        m_failure = f.isEmpty() ? QString() : QStringLiteral("（另一工作站）") + f;
        // What this workstation's action is judged against: the waybill as the other one left it.
        m_before = snapshot(m_a, m_lives[a.waybill].id);
        m_model = m_lives[a.waybill];
    }

    void edit(Database& db, const Action& a, Life& l, QRandomGenerator& r, bool& done, bool& expectDone)
    {
        WaybillStore store(db);
        WaybillForm f;
        if (!store.load(l.id, &f)) {
            // The list would not offer it; the window cannot open.
            expectDone = false;
            return;
        }
        meanwhile(a);
        if (!m_failure.isEmpty()) return;
        // What the clerk changes: the remark, the freight absorbed by an open box, the terms, the
        // goods money with 到付, or (as a window without locks would let through) a locked box.
        const int what = r.bounded(5);
        f.remark = QStringLiteral("改%1").arg(r.bounded(1000));
        auto shift = [&](QString& box, Money by) {
            const Money v = Money::parse(box) + by;
            if (v < Money()) return false;
            box = v.toPlainText();
            return true;
        };
        const Money delta = money(r, {1000, -1000, 1, 25000});
        if (what == 1) {
            QString* open = !Money::parse(f.pay.backPay).isZero() ? &f.pay.backPay : &f.pay.nowPay;
            if (shift(*open, delta)) {
                f.rows[0].freight = (Money::parse(f.rows[0].freight) + delta).toPlainText();
                if (Money::parse(f.rows[0].freight) < Money()) return;
                f.total = f.rows[0].freight;
            }
        } else if (what == 2) {
            f.paymentType = kTerms[r.bounded(int(kTerms.size()))];
        } else if (what == 3) {
            if (!shift(f.pay.collect, delta) || !shift(f.pay.toPay, delta)) return;
        } else if (what == 4) {
            // A collected or locked box changed, balanced by 现付 so the window's own checks pass.
            QString* box = nullptr;
            if (l.rebatePaid)
                box = &f.pay.rebate;
            else if (l.nowTaken)
                box = &f.pay.backPay;
            else if (l.dispatched || l.toTaken)
                box = &f.pay.toPay;
            else if (l.backTaken)
                box = &f.pay.backPay;
            else
                box = &f.pay.rebate;
            // 回扣 counts against the other boxes: it moves with 现付, the others with 回扣.
            QString* other = box == &f.pay.rebate ? &f.pay.nowPay : &f.pay.rebate;
            if (!shift(*box, delta) || !shift(*other, delta)) return;
        }
        if (!WaybillRules::firstFailedCheck(f).isEmpty()) return; // the window says so and saves nothing
        Life next = l;
        readAmounts(f, next);
        const bool locked = (l.nowTaken && next.now != l.now) || (l.backTaken && next.back != l.back) ||
                            (l.rebatePaid && next.rebate != l.rebate) || (l.goodsPaid && next.goods != l.goods) ||
                            ((l.toTaken || l.dispatched) && next.to != l.to) || (l.dispatched && next.terms != l.terms);
        expectDone = !l.cancelled && !l.settled && !locked;
        store.save(f, WaybillStore::Mode::Modify, l.id, user(a));
        done = true;
        l = next;
    }

    void dispatch(Database& db, const Action& a, Life& l, QRandomGenerator& r, bool& done, bool& expectDone)
    {
        // Fees below, equal to and above 到付, zero, cents, and what a clerk may mistype.
        const int pick = r.bounded(10);
        QString fee;
        switch (pick) {
        case 0:
            fee = QStringLiteral("0");
            break;
        case 1:
            fee = l.to.toPlainText();
            break;
        case 2:
            fee = (l.to + Money::fromCents(10000)).toPlainText();
            break;
        case 3:
            fee = (l.to - Money::fromCents(7)).toPlainText();
            break;
        case 4:
            fee = QStringLiteral("12.34");
            break;
        case 5:
            fee = QStringLiteral("-200");
            break;
        case 6:
            fee = QStringLiteral("+5");
            break;
        case 7:
            fee = QStringLiteral("1,380");
            break;
        default:
            fee = QStringLiteral("380");
            break;
        }
        Money parsed;
        const bool valid =
            Money::tryParse(fee, &parsed) && parsed >= Money() && !fee.startsWith(u'+') && !fee.startsWith(u'-');
        expectDone = valid && !l.cancelled && !l.dispatched;
        const QString carrier = QStringLiteral("专线%1").arg(r.bounded(3));
        const ConsignmentForm form{carrier, QStringLiteral("ZX"), fee, Clock::now(), QStringLiteral("0571-1"), {}};
        if (DispatchStore(db, user(a)).dispatch(l.id, form, QStringLiteral("上海")) == DispatchStore::Outcome::Done) {
            done = true;
            l.dispatched = true;
            l.fee = parsed;
            l.carrier = carrier;
            l.carrierClosed = parsed.isZero();
            l.tracking += 1;
        }
    }

    void settle(Database& db, const Action& a, Life& l, bool& done, bool& expectDone)
    {
        DispatchStore store(db, user(a));
        const ConsignmentSheet sheet = store.load(l.id);
        meanwhile(a);
        if (!m_failure.isEmpty()) return;
        // What the window asks the clerk to confirm.
        const Money confirmed = sheet.toPay - sheet.fee;
        expectDone = !l.cancelled && l.settlementOpen() && confirmed == l.to - l.feeKept();
        if (store.settle(l.id, confirmed) != DispatchStore::Outcome::Done) return;
        done = true;
        l.journal << Posting{QStringLiteral("订单到付-收款"), l.to, {}};
        if (!l.feeKept().isZero()) l.journal << Posting{QStringLiteral("到付专线-付款"), {}, l.feeKept()};
        l.toTaken = true;
        l.carrierClosed = true;
        l.freightTaken();
    }

    void collect(Database& db, const Action& a, Life& l, QRandomGenerator& r, bool& done, bool& expectDone)
    {
        const auto kind = CollectionKind(a.kind);
        CollectionStore store(db);
        const CollectionSheet sheet = store.load(kind, l.id);
        const Seen opened = seen(l, kind);
        if (sheet.expected != l.expected(kind)) {
            m_failure = QStringLiteral("%1 运单 %2：对话框的应收/付金额 %3，规则为 %4")
                            .arg(QString::fromUtf8(kindName(kind)), l.number, sheet.expected.toPlainText(),
                                 l.expected(kind).toPlainText());
            return;
        }
        meanwhile(a);
        if (!m_failure.isEmpty()) return;
        // Now and then the clerk types another amount: nothing may happen.
        const bool typo = r.bounded(8) == 0;
        const Money amount = typo ? sheet.expected + Money::fromCents(1) : sheet.expected;
        expectDone = !typo && !l.cancelled && l.collectOpen(kind) && seen(l, kind) == opened;
        if (store.collect(kind, sheet, amount, {}, user(a), Clock::now()) != CollectionStore::Result::Done) return;
        done = true;
        l.records += 1;
        switch (kind) {
        case CollectionKind::Prepaid:
            l.journal << Posting{QStringLiteral("订单现付收款"), l.now, {}};
            l.nowTaken = true;
            l.freightTaken();
            break;
        case CollectionKind::ReceiptReturned:
            l.journal << Posting{QStringLiteral("订单回付收款"), l.back, {}};
            l.backTaken = true;
            l.freightTaken();
            break;
        case CollectionKind::Rebate:
            l.journal << Posting{QStringLiteral("订单回扣付款"), {}, l.rebate};
            l.rebatePaid = true;
            break;
        case CollectionKind::GoodsMoney:
            l.journal << Posting{QStringLiteral("订单代收款付款"), {}, l.goods};
            l.goodsPaid = true;
            break;
        case CollectionKind::CashOnDelivery: {
            l.journal << Posting{QStringLiteral("订单到付收款"), l.to, {}};
            const Money kept = l.feeKept();
            if (!kept.isZero()) {
                l.journal << Posting{QStringLiteral("到付专线付款"), {}, kept};
                l.carrierClosed = true;
            }
            l.toTaken = true;
            l.freightTaken();
            break;
        }
        }
    }

    // The rules, checked on what the database holds for one waybill.
    QString check(const Life& l)
    {
        const QString who = QStringLiteral("运单 %1（id %2）：").arg(l.number).arg(l.id);
        QList<Posting> journal;
        QMap<QString, int> kinds;
        for (const QSqlRecord& r : m_a.rows(QStringLiteral("SELECT FName, FMoney, OMoney FROM FinanceOut "
                                                           "WHERE orderid=? ORDER BY id"),
                                            {l.id})) {
            Posting p{r.value(0).toString(), Money::fromVariant(r.value(1)), Money::fromVariant(r.value(2))};
            journal << p;
            const bool carrierPayment =
                p.name.endsWith(QStringLiteral("-专线付款")) && p.name != QStringLiteral("到付专线-付款");
            kinds[carrierPayment ? QStringLiteral("专线付款") : p.name] += 1;
        }
        for (auto it = kinds.begin(); it != kinds.end(); ++it)
            if (it.value() > 1) return who + QStringLiteral("“%1”记了 %2 次").arg(it.key()).arg(it.value());
        const int fees = kinds.value(QStringLiteral("专线付款")) + kinds.value(QStringLiteral("到付专线付款")) +
                         kinds.value(QStringLiteral("到付专线-付款"));
        if (fees > 1) return who + QStringLiteral("承运费记了 %1 次").arg(fees);
        if (kinds.value(QStringLiteral("订单到付收款")) + kinds.value(QStringLiteral("订单到付-收款")) > 1)
            return who + QStringLiteral("到付收了两次");
        if (collectedAtDestination(l.terms) && kinds.value(QStringLiteral("专线付款")) > 0 &&
            (kinds.value(QStringLiteral("到付专线付款")) + kinds.value(QStringLiteral("到付专线-付款"))) > 0)
            return who + QStringLiteral("专线已自留承运费，又付了一次");
        if (journal != l.journal) {
            QStringList want, got;
            for (const Posting& p : l.journal)
                want << text(p);
            for (const Posting& p : journal)
                got << text(p);
            return who + QStringLiteral("流水账不符\n应为：%1\n实际：%2").arg(want.join(u'；'), got.join(u'；'));
        }
        const int records =
            m_a.value(QStringLiteral("SELECT COUNT(*) FROM OrderFinance WHERE OrderID=?"), {l.id}).toInt();
        if (records != l.records) return who + QStringLiteral("收款记录 %1 条，应为 %2 条").arg(records).arg(l.records);
        const int tracking =
            m_a.value(QStringLiteral("SELECT COUNT(*) FROM OrderHere WHERE orderid=?"), {l.id}).toInt();
        if (tracking != l.tracking)
            return who + QStringLiteral("跟踪记录 %1 条，应为 %2 条").arg(tracking).arg(l.tracking);

        const QSqlRecord h = m_a.row(QStringLiteral("SELECT * FROM SaleOrder WHERE id=?"), {l.id});
        if (l.cancelled) {
            if (!h.isEmpty()) return who + QStringLiteral("已退单却仍在运单表中");
            if (!m_a.value(QStringLiteral("SELECT 1 FROM RepealOrder WHERE id=?"), {l.id}).isValid())
                return who + QStringLiteral("已退单却不在作废表中");
        } else {
            if (h.isEmpty()) return who + QStringLiteral("运单不见了");
            auto flag = [&h](const char* c) { return h.value(QString::fromLatin1(c)).toInt(); };
            const QString got = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                                    .arg(flag("nowpay"))
                                    .arg(flag("topay"))
                                    .arg(flag("bakpay"))
                                    .arg(flag("huikou"))
                                    .arg(flag("DaiShou"))
                                    .arg(flag("ispay"))
                                    .arg(flag("zxing"))
                                    .arg(flag("zxpay"));
            const QString want = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                                     .arg(l.flag(l.now, l.nowTaken))
                                     .arg(l.flag(l.to, l.toTaken))
                                     .arg(l.flag(l.back, l.backTaken))
                                     .arg(l.flag(l.rebate, l.rebatePaid))
                                     .arg(l.flag(l.goods, l.goodsPaid))
                                     .arg(l.settled ? 1 : 0)
                                     .arg(l.dispatched ? (l.arrived ? 2 : 1) : 0)
                                     .arg(l.carrierClosed ? 4 : 0);
            if (got != want)
                return who + QStringLiteral("标志（现付 到付 回付 回扣 代收 ispay zxing zxpay）为 %1，应为 %2")
                                 .arg(got, want);
            // The consignment window offers what is still to do, and nothing else.
            const ActionStates offered = DispatchStore::openingStates(DispatchStore(m_a, {}).load(l.id));
            if (offered.pay != l.payOpen())
                return who + QStringLiteral("“付款”%1")
                                 .arg(offered.pay ? QStringLiteral("不该提供") : QStringLiteral("应当提供"));
            if (offered.settle != l.settlementOpen())
                return who + QStringLiteral("“结单”%1")
                                 .arg(offered.settle ? QStringLiteral("不该提供") : QStringLiteral("应当提供"));
        }
        // Each list shows exactly the waybills with that money still to take or pay.
        const std::pair<const char*, bool> lists[] = {
            {"TOrderMin", !l.cancelled && l.outstanding(l.now, l.nowTaken)},
            {"TOrderToMin", !l.cancelled && l.dispatched && l.outstanding(l.to, l.toTaken)},
            {"TOrderBakMin", !l.cancelled && l.outstanding(l.back, l.backTaken)},
            {"TOrderHKPay", !l.cancelled && l.outstanding(l.rebate, l.rebatePaid)},
            {"TOrderDSPay", !l.cancelled && l.outstanding(l.goods, l.goodsPaid)},
            {"TZhuanxPayMin", !l.cancelled && l.dispatched && !l.carrierClosed},
        };
        for (const auto& [name, listed] : lists) {
            const CollectionListQuery::Declaration d = CollectionListQuery::declaration(QString::fromLatin1(name));
            ListQuery q = d.query;
            q.where.append({q.keyColumn + QStringLiteral("=?"), {l.id}});
            const SqlPart sql = q.full(m_a.dialect());
            const QList<QSqlRecord> rows = m_a.rows(sql.sql, sql.params);
            if (rows.isEmpty() == listed)
                return who + QStringLiteral("%1“%2”列表")
                                 .arg(listed ? QStringLiteral("不在") : QStringLiteral("仍在"), d.caption);
            if (listed && QLatin1String(name) == QLatin1String("TOrderToMin")) {
                const Money shown = Money::fromVariant(rows.first().value(QStringLiteral("中转回扣")));
                if (shown != l.expected(CollectionKind::CashOnDelivery))
                    return who +
                           QStringLiteral("“到付收款”列表的中转回扣 %1，应为 %2")
                               .arg(shown.toPlainText(), l.expected(CollectionKind::CashOnDelivery).toPlainText());
            }
        }
        return {};
    }

    Database& m_a;
    Database& m_b;
    QList<Life> m_lives;
    QString m_failure;
    // The waybill's rows and model before the action being run (after what the other workstation
    // did meanwhile).
    QString m_before;
    Life m_model;
    QMap<QString, std::array<int, 2>> m_tally;
};

Action randomAction(QRandomGenerator& r, int lives)
{
    Action a;
    a.seed = r.generate64();
    a.onB = r.bounded(3) == 0;
    if (lives == 0 || r.bounded(8) == 0) {
        a.act = Act::New;
        a.waybill = lives;
        return a;
    }
    // Mostly the recent waybills, so that lives go on to their end; now and then an old one.
    const int window = qMin(lives, 12);
    a.waybill = r.bounded(6) == 0 ? r.bounded(lives) : lives - 1 - r.bounded(window);
    static const Act acts[] = {Act::Edit,      Act::Edit,    Act::Cancel,  Act::Dispatch, Act::Dispatch, Act::Arrive,
                               Act::ArriveAll, Act::Pay,     Act::Pay,     Act::Settle,   Act::Settle,   Act::Collect,
                               Act::Collect,   Act::Collect, Act::Collect, Act::Collect};
    a.act = acts[r.bounded(int(std::size(acts)))];
    // Cancelling is rare: it ends a life.
    if (a.act == Act::Cancel && r.bounded(4) != 0) a.act = Act::Collect;
    a.kind = r.bounded(5);
    if ((a.act == Act::Edit || a.act == Act::Collect || a.act == Act::Settle) && r.bounded(5) == 0) {
        static const Act others[] = {Act::Collect, Act::Dispatch, Act::Settle, Act::Pay, Act::Cancel, Act::Collect};
        a.meanwhile = others[r.bounded(int(std::size(others)))];
        a.meanwhileKind = r.bounded(5);
    }
    return a;
}

// Runs `script` on a fresh database; the failure and the index of the failing step, or -1. Waybills
// are numbered again in the order the script enters them, so a script without some of them replays.
std::pair<QString, int> replay(const QList<Action>& script)
{
    auto a = TestDb::fresh();
    auto b = Database::open(TestDb::lastConnection(), QStringLiteral("life-replay-b"));
    Walk walk(*a, *b);
    QHash<int, int> renumbered;
    for (int i = 0; i < script.size(); ++i) {
        Action step = script[i];
        if (step.act == Act::New) renumbered.insert(step.waybill, int(renumbered.size()));
        if (!renumbered.contains(step.waybill)) continue;
        step.waybill = renumbered.value(step.waybill);
        QString f;
        try {
            f = walk.run(step);
        } catch (const std::exception& e) {
            f = QStringLiteral("异常：") + QString::fromUtf8(e.what());
        }
        if (!f.isEmpty()) return {f, i};
    }
    return {QString(), -1};
}

// The shortest sequence found that still fails: up to the failing step, the failing waybill's own
// steps alone when they fail by themselves, then without each single step in turn.
QList<Action> shrink(QList<Action> script, QString* failure)
{
    int budget = 200;
    auto fails = [&](const QList<Action>& s) {
        if (budget-- <= 0) return false;
        const auto [f, at] = replay(s);
        if (at < 0) return false;
        *failure = f;
        return true;
    };
    QList<Action> own;
    for (const Action& a : std::as_const(script))
        if (a.waybill == script.last().waybill) own << a;
    if (own.size() < script.size() && fails(own)) script = own;
    for (int i = script.size() - 1; i >= 0 && budget > 0; --i) {
        QList<Action> without = script;
        without.removeAt(i);
        if (fails(without)) script = without;
    }
    return script;
}

} // namespace

void TestWholeLife::walk()
{
    // A long walk by hand on one engine only: KARVEL_LIFE_BACKEND=sqlite or postgres.
    const QString only = qEnvironmentVariable("KARVEL_LIFE_BACKEND");
    if (!only.isEmpty() && only != TestDb::backendName()) QSKIP("another engine was asked for");
    bool ok = false;
    const int steps = qEnvironmentVariableIntValue("KARVEL_LIFE_STEPS", &ok);
    const int total = ok && steps > 0 ? steps : 300;
    quint64 seed = qEnvironmentVariable("KARVEL_LIFE_SEED").toULongLong(&ok);
    if (!ok) seed = QRandomGenerator::global()->generate64();
    qInfo("whole-life walk on %s: %d steps, KARVEL_LIFE_SEED=%llu", qPrintable(TestDb::backendName()), total,
          static_cast<unsigned long long>(seed));
    Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));

    auto a = TestDb::fresh();
    auto b = Database::open(TestDb::lastConnection(), QStringLiteral("life-b"));
    Walk walk(*a, *b);
    QRandomGenerator r(seed);
    QList<Action> script;
    QElapsedTimer timer;
    timer.start();
    QString failure;
    for (int i = 0; i < total && failure.isEmpty(); ++i) {
        script << randomAction(r, walk.lives());
        if (i > 0 && i % 5000 == 0) qInfo("%d steps, %lld ms", i, timer.elapsed());
        try {
            failure = walk.run(script.last());
        } catch (const std::exception& e) {
            failure = QStringLiteral("异常：") + QString::fromUtf8(e.what());
        }
    }
    if (failure.isEmpty()) failure = walk.checkAll();
    if (failure.isEmpty()) {
        qInfo("%d steps, %d waybills, %lld ms; done/refused: %s", total, walk.lives(), timer.elapsed(),
              qPrintable(walk.tally()));
        Clock::reset();
        return;
    }
    qWarning("whole-life walk failed at step %lld (KARVEL_LIFE_SEED=%llu): %s", qlonglong(script.size()),
             static_cast<unsigned long long>(seed), qPrintable(failure));
    a.reset();
    b.reset();
    QString shortFailure = failure;
    const QList<Action> shortest = shrink(script, &shortFailure);
    QStringList lines;
    for (const Action& s : shortest)
        lines << describe(s);
    Clock::reset();
    QFAIL(qPrintable(QStringLiteral("KARVEL_LIFE_SEED=%1; shortest sequence that fails (%2 steps):\n  %3\n%4")
                         .arg(seed)
                         .arg(shortest.size())
                         .arg(lines.join(QStringLiteral("\n  ")), shortFailure)));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A long walk by hand runs for many minutes: no time-out unless one is asked for.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) qputenv("QTEST_FUNCTION_TIMEOUT", "86400000");
    TestWholeLife tc;
    return TestDb::runAll(&tc, argc, argv);
}
#include "tst_wholelife.moc"
