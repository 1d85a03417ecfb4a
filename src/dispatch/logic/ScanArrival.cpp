#include "ScanArrival.h"

#include "DispatchRefused.h"
#include "DispatchStore.h"
#include "data/Database.h"
#include "reports/ReportDatasets.h"

ScanArrival::ScanArrival(Database& db, const QString& user, bool admin, const QString& dept)
    : m_db(db), m_user(user), m_admin(admin), m_dept(dept)
{
}

int ScanArrival::soundOf(Result r)
{
    switch (r) {
    case Result::Recorded:
    case Result::PieceCounted: return 0;
    case Result::AllScanned:
    case Result::AlreadyArrived: return 1;
    case Result::NotDispatched:
    case Result::OtherBranch: return 2;
    case Result::Unknown: return 3;
    }
    return 3;
}

QString ScanArrival::stateText(Result r)
{
    switch (r) {
    case Result::Recorded:
    case Result::PieceCounted:
    case Result::AllScanned: return QStringLiteral("已到货");
    case Result::AlreadyArrived: return QStringLiteral("早已到货");
    case Result::NotDispatched: return QStringLiteral("未发货");
    case Result::OtherBranch: return QStringLiteral("非本网点");
    case Result::Unknown: return QStringLiteral("无此单");
    }
    return {};
}

ScanArrival::Outcome ScanArrival::scan(const QString& text)
{
    Outcome out;
    const QString number = text.trimmed();
    if (number.isEmpty()) {
        out.message = QStringLiteral("请扫描标签上的条码");
        return out;
    }

    // A waybill seen before in this session: count one more piece.
    for (int i = 0; i < m_lines.size(); ++i) {
        Line& l = m_lines[i];
        if (l.number != number) continue;
        out.line = i;
        if (l.scanned >= l.pieces) {
            out.result = l.state == Result::Recorded ? Result::AllScanned : l.state;
            out.message = QStringLiteral("%1 的 %2 件都已扫过，本次不计").arg(number).arg(l.pieces);
            if (out.result != Result::AllScanned) out.message = QStringLiteral("%1：%2").arg(number, stateText(l.state));
            return out;
        }
        ++l.scanned;
        out.result = l.state == Result::Recorded ? Result::PieceCounted : l.state;
        out.message = QStringLiteral("%1 已扫 %2/%3").arg(number).arg(l.scanned).arg(l.pieces);
        if (l.state != Result::Recorded) out.message += QStringLiteral("（%1，未记录到货）").arg(stateText(l.state));
        return out;
    }

    const QList<QSqlRecord> found =
        m_db.rows(QStringLiteral("SELECT id, 收货方, 目的网点, zxing FROM SaleOrder WHERE 运单号=?"), {number});
    if (found.size() != 1) {
        out.message = found.isEmpty() ? QStringLiteral("没有运单号为 %1 的订单").arg(number)
                                      : QStringLiteral("运单号 %1 对应 %2 张订单，请在列表中处理").arg(number).arg(found.size());
        return out;
    }
    const QSqlRecord& w = found.first();
    Line line;
    line.id = w.value(0).toLongLong();
    line.number = number;
    line.consignee = w.value(1).toString();
    int pieces = 0;
    for (const QSqlRecord& r : m_db.rows(QStringLiteral("SELECT 件数 FROM SaleOrderDetail WHERE orderid=?"), {line.id}))
        pieces += LabelText::pieceCount(r.value(0));
    line.pieces = qMax(1, pieces);
    line.scanned = 1;

    const int zxing = w.value(3).toInt();
    if (!m_admin && w.value(2).toString() != m_dept) {
        line.state = Result::OtherBranch;
    } else if (zxing == 0) {
        line.state = Result::NotDispatched;
    } else if (zxing == 2) {
        line.state = Result::AlreadyArrived;
    } else {
        try {
            DispatchStore(m_db, m_user).arrive(line.id);
            line.state = Result::Recorded;
        } catch (const DispatchRefused&) {
            // Another workstation moved it meanwhile.
            const int now = m_db.value(QStringLiteral("SELECT zxing FROM SaleOrder WHERE id=?"), {line.id}).toInt();
            line.state = now == 2 ? Result::AlreadyArrived : Result::NotDispatched;
        }
    }
    m_lines << line;
    out.line = m_lines.size() - 1;
    out.result = line.state;
    switch (line.state) {
    case Result::Recorded:
        out.message = QStringLiteral("%1 到货已记录，已扫 1/%2").arg(number).arg(line.pieces);
        break;
    case Result::AlreadyArrived: out.message = QStringLiteral("%1 早已到货，未重复记录").arg(number); break;
    case Result::NotDispatched: out.message = QStringLiteral("%1 还没有发货，不能记录到货").arg(number); break;
    case Result::OtherBranch:
        out.message = QStringLiteral("%1 发往%2，不是本网点的货").arg(number, w.value(2).toString());
        break;
    default: break;
    }
    return out;
}
