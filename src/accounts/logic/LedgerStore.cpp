/*
 * Lists, totals, posts and exports unposted cash-journal rows, and books vouchers. load builds the
 * query from a date condition that since or between supplies. It keeps rows with some money, app=1
 * and ruz=0, and it limits users without the finance right to the rows they recorded. post marks
 * one row posted, and only the bookkeeper may do so. book checks a VoucherInput, parses its amount
 * and writes it through JournalWriter in one transaction. headings and cells share one column
 * order for export.
 */
#include "LedgerStore.h"

#include "data/Database.h"
#include "data/DbError.h"
#include "reports/Spreadsheet.h"

#include <QSqlRecord>

LedgerStore::LedgerStore(Database& db, const QString& user, bool finance, const QString& bookkeeper)
    : m_db(db), m_user(user), m_finance(finance), m_bookkeeper(bookkeeper)
{
}

bool LedgerStore::canPost() const
{
    // An empty user never matches, so an empty bookkeeper lets nobody post.
    return !m_user.isEmpty() && m_user == m_bookkeeper;
}

QStringList LedgerStore::headings()
{
    return {QStringLiteral("账务类型"), QStringLiteral("项目名称"), QStringLiteral("目的地"), QStringLiteral("发生人员"),
            QStringLiteral("日期"),     QStringLiteral("收入金额"), QStringLiteral("支出金额"), QStringLiteral("支付方式"),
            QStringLiteral("备注说明"), QStringLiteral("操作员")};
}

QVariantList LedgerStore::cells(const LedgerRow& r)
{
    // Same order as headings, with the amounts turned into doubles for the spreadsheet.
    return {r.kind,
            r.item,
            r.toAddr,
            r.employee,
            Db::dateTimeText(r.date),
            r.income.toDouble(),
            r.expense.toDouble(),
            r.payType,
            r.remark,
            r.user};
}

Money LedgerStore::totalIncome(const QList<LedgerRow>& rows)
{
    Money sum;
    for (const LedgerRow& r : rows)
        sum += r.income;
    return sum;
}

Money LedgerStore::totalExpense(const QList<LedgerRow>& rows)
{
    Money sum;
    for (const LedgerRow& r : rows)
        sum += r.expense;
    return sum;
}

QList<LedgerRow> LedgerStore::load(const QString& dateCondition, const QVariantList& dates)
{
    // dateCondition holds one placeholder for each entry of dates, in order; the user filter is
    // appended after it, so its parameter comes last.
    QString sql = QStringLiteral("SELECT id, orderid, FName, Toaddr, FEmployee, Fdate, FMoney, OMoney, PayFs, Freadme, "
                                 "Fuser FROM FinanceOut WHERE (FMoney <> 0 OR OMoney <> 0) AND app=1 AND ruz=0 AND ")
                  + dateCondition;
    QVariantList params;
    for (const QVariant& d : dates)
        params << m_db.bindable(d);
    // Without the finance right a user sees only the rows they recorded.
    if (!m_finance) {
        sql += QStringLiteral(" AND Fuser=?");
        params << m_user;
    }
    // Ordering by id as well keeps rows that share a date in a fixed order.
    sql += QStringLiteral(" ORDER BY Fdate, id");
    QList<LedgerRow> out;
    for (const QSqlRecord& rec : m_db.rows(sql, params)) {
        LedgerRow r;
        r.id = rec.value("id").toLongLong();
        r.orderId = rec.value("orderid").toLongLong();
        // A row without a waybill id is a voucher.
        r.kind = r.orderId == 0 ? QStringLiteral("流水账") : QStringLiteral("业务账");
        r.item = rec.value("FName").toString();
        r.toAddr = rec.value("Toaddr").toString();
        r.employee = rec.value("FEmployee").toString();
        r.date = Db::toDateTime(rec.value("Fdate"));
        r.income = Money::fromVariant(rec.value("FMoney"));
        r.expense = Money::fromVariant(rec.value("OMoney"));
        r.payType = rec.value("PayFs").toString();
        r.remark = rec.value("Freadme").toString();
        r.user = rec.value("Fuser").toString();
        out << r;
    }
    return out;
}

QList<LedgerRow> LedgerStore::since(const QDate& day)
{
    // From midnight of day, with no upper bound.
    return load(QStringLiteral("Fdate>=?"), {QDateTime(day, QTime(0, 0))});
}

QList<LedgerRow> LedgerStore::between(const QDate& from, const QDate& to)
{
    // The end day counts in full: everything before the next midnight.
    return load(QStringLiteral("Fdate>=? AND Fdate<?"), {QDateTime(from, QTime(0, 0)), QDateTime(to.addDays(1), QTime(0, 0))});
}

bool LedgerStore::post(qint64 id)
{
    // Ids below 1 and users who are not the bookkeeper are refused without touching the database.
    if (id < 1 || !canPost()) return false;
    int changed = 0;
    // Conditional on ruz=0 so that two workstations never both post the same row.
    m_db.transaction([&] {
        changed = m_db.exec(QStringLiteral("UPDATE FinanceOut SET ruz=2, ruzuser=? WHERE id=? AND ruz=0"), {m_user, id});
    });
    // One changed row means this call posted it; 0 means it was already posted or does not exist.
    return changed == 1;
}

QString LedgerStore::check(const VoucherInput& in)
{
    // The checks run in this order, and only the first failure is reported.
    if (in.payType.isEmpty()) return QStringLiteral("支付方式不能为空！");
    if (in.item.isEmpty()) return QStringLiteral("项目名称不能为空！");
    // An amount of spaces would be booked as 0 and never listed.
    if (in.amount.trimmed().isEmpty()) return QStringLiteral("金额不能为空！");
    return {};
}

qint64 LedgerStore::book(PostingKind kind, const VoucherInput& in)
{
    const QString problem = check(in);
    // book runs check again, so a caller that skipped it still gets its message, as
    // ConversionError.
    if (!problem.isEmpty()) throw ConversionError(problem);
    JournalVoucher v;
    v.item = in.item;
    // A non-numeric amount fails here, before the transaction starts.
    v.amount = Money::parseEntry(in.amount, QStringLiteral("金额"));
    v.payType = in.payType;
    v.remark = in.remark;
    v.employee = in.employee;
    v.when = in.when;
    qint64 id = 0;
    // The payment-type check inside postVoucher runs within the transaction, so a refusal there
    // writes nothing.
    m_db.transaction([&] { id = JournalWriter(m_db, m_user).postVoucher(kind, v); });
    return id;
}

bool LedgerStore::exportTo(const QList<LedgerRow>& rows, const QString& path, QString* error)
{
    QList<QVariantList> table;
    for (const LedgerRow& r : rows)
        table << cells(r);
    // Rows are written in the order given, under the same headings the grid uses.
    return Spreadsheet::exportTable(headings(), table, path, error, QStringLiteral("财务凭证"));
}
