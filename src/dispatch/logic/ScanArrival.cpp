/*
 * Turns scanner input into arrival records, keeping one Line per waybill met in this session. scan
 * splits the text into candidate readings of a number and a piece. It tries each reading first
 * against the lines already held (again), then against SaleOrder (first), and stops at the first
 * unique match. first settles the waybill's state once, recording the arrival through
 * DispatchStore::arrive, and stores that state on the Line. Later scans of the same waybill only
 * count pieces and repeat the stored state.
 */
#include "ScanArrival.h"

#include "DispatchRefused.h"
#include "DispatchStore.h"
#include "data/Database.h"
#include "data/PieceCode.h"
#include "reports/ReportDatasets.h"

#include <QSqlRecord>

ScanArrival::ScanArrival(Database& db, const QString& user, bool admin, const QString& dept)
    : m_db(db), m_user(user), m_admin(admin), m_dept(dept)
{
}

int ScanArrival::soundOf(Result r)
{
    switch (r) {
    case Result::Recorded:
    case Result::PieceCounted: return 0;
    case Result::Repeated:
    case Result::NoPiece:
    case Result::AlreadyArrived: return 1;
    case Result::NotDispatched:
    case Result::OtherBranch: return 2;
    case Result::Unknown:
    case Result::WrongPiece: return 3;
    }
    // Also reached for values outside the enumerators, which are treated as unknown.
    return 3;
}

QString ScanArrival::stateText(Result r)
{
    switch (r) {
    case Result::Recorded:
    case Result::PieceCounted:
    case Result::Repeated:
    case Result::NoPiece: return QStringLiteral("已到货");
    case Result::AlreadyArrived: return QStringLiteral("早已到货");
    case Result::NotDispatched: return QStringLiteral("未发货");
    case Result::OtherBranch: return QStringLiteral("非本网点");
    case Result::Unknown:
    case Result::WrongPiece: return QStringLiteral("无此单");
    }
    return {};
}

QString ScanArrival::countText(const Line& l)
{
    return QStringLiteral("已扫 %1/%2 件").arg(l.scanned).arg(l.pieces);
}

ScanArrival::Outcome ScanArrival::scan(const QString& text)
{
    Outcome out;
    const QString code = text.trimmed();
    // An empty list means the text could not be read as any code, so nothing is looked up.
    const QList<PieceCode::Parts> readings = PieceCode::readings(code);
    if (readings.isEmpty()) {
        out.message = QStringLiteral("请扫描标签上的条码");
        return out;
    }
    // The text as a whole number first: a number may itself end in "-n".
    int several = 0;
    for (const PieceCode::Parts& r : readings) {
        for (int i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].number == r.number) return again(i, code, r.piece);
        const QList<QSqlRecord> found =
            m_db.rows(QStringLiteral("SELECT id, 收货方, 目的网点, zxing, 运单号 FROM SaleOrder WHERE 运单号=?"), {r.number});
        // Only exactly one matching order is accepted. When several orders share a number, the
        // count from the first such reading is kept for the message.
        if (found.size() == 1) return first(found.first(), code, r.piece);
        if (found.size() > 1 && !several) several = int(found.size());
    }
    // The message quotes the scanned code as a whole, not the parsed number, and out.line stays
    // -1.
    out.message = several ? QStringLiteral("运单号 %1 对应 %2 张订单，请在列表中处理").arg(code).arg(several)
                          : QStringLiteral("没有运单号为 %1 的订单").arg(code);
    return out;
}

ScanArrival::Outcome ScanArrival::again(int index, const QString& code, int piece)
{
    Outcome out;
    out.line = index;
    Line& l = m_lines[index];
    // A label whose piece is past the waybill's piece count is rejected before the repeat check,
    // and nothing is counted.
    if (piece > l.pieces) {
        out.result = Result::WrongPiece;
        out.message = QStringLiteral("%1：运单 %2 只有 %3 件，不是它的标签").arg(code, l.number).arg(l.pieces);
        return out;
    }
    // A line counts pieces as "accepted" only when its first scan recorded the arrival; otherwise
    // each result repeats the stored state so the sound stays the same.
    const bool accepted = l.state == Result::Recorded;
    if (piece > 0 && l.seen.contains(piece)) {
        out.result = Result::Repeated;
        out.message = QStringLiteral("%1 第 %2 件已扫过，本次不计（%3）").arg(l.number).arg(piece).arg(countText(l));
        return out;
    }
    // A piece of 0 is a plain number: nothing is counted.
    if (piece == 0) {
        out.result = accepted ? Result::NoPiece : l.state;
        out.message = QStringLiteral("%1 没有件号，本次不计，请扫描标签上的条码（%2）").arg(code, countText(l));
    } else {
        l.seen.insert(piece);
        // Example: pieces 3 and seen {1}; scanning piece 2 makes seen {1,2}, scanned 2, and the
        // text "已扫 2/3 件".
        l.scanned = int(l.seen.size());
        out.result = accepted ? Result::PieceCounted : l.state;
        out.message = QStringLiteral("%1 第 %2 件，%3").arg(l.number).arg(piece).arg(countText(l));
        if (l.scanned == l.pieces) out.message += QStringLiteral("，已到齐");
    }
    // Non-recorded lines still count pieces, but every message states that no arrival was written.
    if (!accepted) out.message += QStringLiteral("（%1，未记录到货）").arg(stateText(l.state));
    return out;
}

ScanArrival::Outcome ScanArrival::first(const QSqlRecord& w, const QString& code, int piece)
{
    Outcome out;
    Line line;
    line.id = w.value(0).toLongLong();
    line.number = w.value(4).toString();
    line.consignee = w.value(1).toString();
    int pieces = 0;
    for (const QSqlRecord& r : m_db.rows(QStringLiteral("SELECT 件数 FROM SaleOrderDetail WHERE orderid=?"), {line.id}))
        pieces += LabelText::pieceCount(r.value(0));
    // With no detail rows or a zero total, the waybill still counts as one piece.
    line.pieces = qMax(1, pieces);
    if (piece > line.pieces) {
        // Not a label this waybill printed: nothing is recorded on its strength.
        out.result = Result::WrongPiece;
        out.message = QStringLiteral("%1：运单 %2 只有 %3 件，不是它的标签").arg(code, line.number).arg(line.pieces);
        // Returning here leaves m_lines untouched, so the next scan of this waybill queries the
        // database again.
        return out;
    }
    if (piece > 0) line.seen.insert(piece);
    line.scanned = int(line.seen.size());

    const int zxing = w.value(3).toInt();
    // The branch rule is checked before the stage, so another branch's waybill is never recorded,
    // whatever its zxing.
    if (!m_admin && w.value(2).toString() != m_dept) {
        line.state = Result::OtherBranch;
    } else if (zxing == 0) {
        line.state = Result::NotDispatched;
    } else if (zxing == 2) {
        line.state = Result::AlreadyArrived;
    } else {
        try {
            // The arrival runs in its own transaction with the lock and guarded update; a DbError
            // is not caught and propagates to the caller of scan.
            DispatchStore(m_db, m_user).arrive(line.id);
            line.state = Result::Recorded;
        } catch (const DispatchRefused&) {
            // Another workstation moved it meanwhile.
            const int now = m_db.value(QStringLiteral("SELECT zxing FROM SaleOrder WHERE id=?"), {line.id}).toInt();
            line.state = now == 2 ? Result::AlreadyArrived : Result::NotDispatched;
        }
    }
    m_lines << line;
    out.line = int(m_lines.size()) - 1;
    out.result = line.state;
    // A plain number records the arrival but says that no piece was counted.
    const QString counted = piece > 0 ? countText(line) : QStringLiteral("没有件号，未计件，%1").arg(countText(line));
    switch (line.state) {
    case Result::Recorded: out.message = QStringLiteral("%1 到货已记录，%2").arg(line.number, counted); break;
    case Result::AlreadyArrived: out.message = QStringLiteral("%1 早已到货，未重复记录").arg(line.number); break;
    case Result::NotDispatched: out.message = QStringLiteral("%1 还没有发货，不能记录到货").arg(line.number); break;
    case Result::OtherBranch:
        out.message = QStringLiteral("%1 发往%2，不是本网点的货").arg(line.number, w.value(2).toString());
        break;
    default: break;
    }
    return out;
}
