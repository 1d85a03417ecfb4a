/*
 * Holds the fixed values of the three statistics reports and builds each report's row query and
 * picker defaults from them. member returns references to function-local statics built once on
 * first call.
 */
#include "StatisticsQuery.h"

#include "data/Dialect.h"

namespace Statistics {

const StatMember& member(Member m)
{
    // Initializers follow StatMember's field order: class, caption, filter label, source, date
    // column, name column, order, template, export suffix, printAndExport, startsToday.
    static const StatMember volume{QStringLiteral("TOrderFee"),     QStringLiteral("客户业务量统计表"),
                                   QStringLiteral("客户"),          QStringLiteral("OrderMoney"),
                                   QStringLiteral("接单日期"),      QStringLiteral("发货方"),
                                   QStringLiteral("接单日期"),      QStringLiteral("OrderFee.fr3"),
                                   QStringLiteral("_业务量统计表.xls"), true, false};
    static const StatMember profit{QStringLiteral("TOrderDetailFee"), QStringLiteral("公司营业利润统计表"),
                                   QStringLiteral("客户"),            QStringLiteral("OrderDetailMoney"),
                                   QStringLiteral("接单日期"),        QStringLiteral("发货方"),
                                   QStringLiteral("接单日期"),        QStringLiteral("OrderDetailFee.fr3"),
                                   QStringLiteral("_利润表.xls"),     true, false};
    static const StatMember contacts{QStringLiteral("TCustLinkView"), QStringLiteral("客户联系记录"),
                                     QStringLiteral("操作员"),        QStringLiteral("custlink"),
                                     QStringLiteral("日期"),          QStringLiteral("操作员"),
                                     QStringLiteral("操作员,日期"),   QStringLiteral("CustLinkView.fr3"),
                                     QStringLiteral("_联系记录.xls"), false, true};
    // Contacts, and any value outside the enum, fall out of the switch to the contact records.
    switch (m) {
    case Member::Volume: return volume;
    case Member::Profit: return profit;
    case Member::Contacts: break;
    }
    return contacts;
}

Query query(const StatMember& m, const Dialect& d, const QDate& from, const QDate& to, const QString& name)
{
    // The end day counts as a whole: everything before the following midnight.
    Query q;
    // Table and column names come from the member and go into the text. Only the two bounds and
    // the pattern are bound as parameters, and arg fills both %2.
    q.sql = QStringLiteral("SELECT * FROM %1 WHERE %2 >= ? AND %2 < ? AND %3 ORDER BY %4")
                .arg(m.source, m.dateColumn, d.like(m.nameColumn), m.orderBy);
    q.params = {from.startOfDay(), to.addDays(1).startOfDay(),
                QStringLiteral("%") + escapeLike(name) + QStringLiteral("%")};
    return q;
}

QDateTime defaultStart(const StatMember& m, const QDateTime& now)
{
    // The volume and profit windows start one month before the moment they open, the contact
    // records at that moment.
    return m.startsToday ? now : now.addMonths(-1);
}

// Adds a full day, so the end picker shows the following day's date.
QDateTime defaultEnd(const QDateTime& now) { return now.addSecs(24 * 3600); }

QString exportFileName(const StatMember& m, const QString& name) { return name + m.exportSuffix; }

} // namespace Statistics
