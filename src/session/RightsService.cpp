/*
 * Loads a user's rights rows joined to the rights catalogue, sets the matching flags on the data
 * module, and collects the ids of denied rights. It also loads the two message suffixes.
 * applyFlags and denied both work from the list that load returns. The two loadSuffixes overloads
 * write the same fields, one into the data module and one into a session value.
 */
#include "RightsService.h"

#include "TDBM.h"

namespace RightsService {

namespace {
// The LEFT JOIN keeps the user's rows that have no catalogue match; their s.id comes back NULL.
const QString kRights = QStringLiteral("SELECT u.URight, s.id FROM UserRight u LEFT JOIN SystemRight s "
                                       "ON u.Rname = s.Rname WHERE u.UserID = ? ORDER BY u.rightkey");
const QString kSuffixes = QStringLiteral("SELECT str1, readme FROM LowFile WHERE paramcode='财务信息' "
                                         "AND paramname='短信后缀' ORDER BY id");
} // namespace

QList<Grant> load(Database& db, int userId)
{
    QList<Grant> out;
    QSqlQuery q = db.query(kRights, {userId});
    while (q.next()) {
        // A NULL catalogue id means the right is not in the catalogue, so the row is dropped.
        if (q.value(1).isNull()) continue;
        // Any nonzero URight counts as granted; URight 0 on catalogue id 13 yields {13, false}.
        out.append({q.value(1).toInt(), q.value(0).toInt() != 0});
    }
    return out;
}

// Ids 19 and 70 switch a flag on when granted; the others set inverted flags when denied. Nothing
// is cleared, so flags left from an earlier user stay unless the fields were reset first.
void applyFlags(TDBM& dm, const QList<Grant>& grants)
{
    for (const Grant& g : grants) {
        switch (g.rightId) {
        case 19:
            if (g.granted) dm.AdminUser = true;
            break;
        case 70:
            if (g.granted) dm.Finance = true;
            break;
        case 13:
            if (!g.granted) dm.oEdit = true;
            break;
        case 14:
            if (!g.granted) dm.oRepeal = true;
            break;
        case 16:
            if (!g.granted) dm.oMsg = true;
            break;
        case 30:
            if (!g.granted) dm.cEdit = true;
            break;
        case 31:
            if (!g.granted) dm.cDel = true;
            break;
        case 33:
            if (!g.granted) dm.zEdit = true;
            break;
        case 34:
            if (!g.granted) dm.zDel = true;
            break;
        default:
            break;
        }
    }
}

QSet<int> denied(const QList<Grant>& grants)
{
    QSet<int> out;
    for (const Grant& g : grants)
        if (!g.granted) out.insert(g.rightId);
    return out;
}

void loadSuffixes(TDBM& dm)
{
    const QSqlRecord r = dm.db().row(kSuffixes);
    // With no matching row both suffixes become empty strings.
    dm.msg1 = r.isEmpty() ? QString() : r.value(0).toString();
    dm.msg2 = r.isEmpty() ? QString() : r.value(1).toString();
}

void loadSuffixes(Session& session)
{
    const QSqlRecord r = session.db().row(kSuffixes);
    session.msg1 = r.isEmpty() ? QString() : r.value(0).toString();
    session.msg2 = r.isEmpty() ? QString() : r.value(1).toString();
}

} // namespace RightsService
