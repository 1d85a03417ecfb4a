#pragma once

#include "JournalWriter.h"
#include "data/Money.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

class Database;

// One row of the company ledger, in grid order.
struct LedgerRow
{
    qint64 id = 0;
    qint64 orderId = 0;
    QString kind;     // "流水账" (no waybill) or "业务账"
    QString item;     // FName
    QString toAddr;   // Toaddr
    QString employee; // FEmployee
    QDateTime date;   // Fdate
    Money income;     // FMoney
    Money expense;    // OMoney
    QString payType;  // PayFs
    QString remark;   // Freadme
    QString user;     // Fuser
};

// What a voucher dialog collects, as typed.
struct VoucherInput
{
    QString item;
    QString amount;
    QString payType;
    QString remark;
    QString employee;
    QDateTime when; // shown in the dialog when it opened
};

// The unposted cash-journal rows of a date range, vouchers and posting to the company books.
class LedgerStore
{
public:
    // `finance`: the user may see every operator's rows; otherwise only their own. `bookkeeper`: the
    // user the firm's profile lets post rows to the company books (CompanyProfile::bookkeeper);
    // empty when that could not be read, and then nobody posts.
    LedgerStore(Database& db, const QString& user, bool finance, const QString& bookkeeper = {});

    // Whether the user is the bookkeeper.
    bool canPost() const;

    static QStringList headings();
    static QVariantList cells(const LedgerRow& row);
    static Money totalIncome(const QList<LedgerRow>& rows);
    static Money totalExpense(const QList<LedgerRow>& rows);

    // Unposted rows dated on `day` or later (what the window shows on opening).
    QList<LedgerRow> since(const QDate& day);
    // Unposted rows dated from the start of `from` to the end of `to`.
    QList<LedgerRow> between(const QDate& from, const QDate& to);

    // Posts one row to the company books. False when it was already posted (here or at another
    // workstation) or does not exist; the row is then left as it is.
    bool post(qint64 id);

    // The first failed check's message, or empty when the voucher may be booked.
    static QString check(const VoucherInput& input);
    // Books an income or expense voucher in one transaction and returns its id. Throws
    // ConversionError when a check fails or the amount is not a number; nothing is written then.
    qint64 book(PostingKind kind, const VoucherInput& input);

    // Writes `rows` to a spreadsheet (.xls or .xlsx by extension), one column per grid column.
    static bool exportTo(const QList<LedgerRow>& rows, const QString& path, QString* error);

private:
    QList<LedgerRow> load(const QString& dateCondition, const QVariantList& dates);

    Database& m_db;
    QString m_user;
    bool m_finance;
    QString m_bookkeeper;
};
