#pragma once

#include <QList>
#include <QSet>

class TDBM;
struct Session;
class Database;

// The logged-in user's rights, read once when the main window is first shown.
namespace RightsService {

struct Grant
{
    int rightId;
    bool granted;
};

// The user's rows joined to the catalogue, in the order returned; rows whose right is not in
// the catalogue are left out.
QList<Grant> load(Database& db, int userId);

// Sets the rights flags of `dm` from the grants (flags are only ever set, never cleared).
void applyFlags(TDBM& dm, const QList<Grant>& grants);

// The right ids whose function the main window switches off (hidden or disabled).
QSet<int> denied(const QList<Grant>& grants);

// The text-message suffixes: msg1 from str1, msg2 from readme of the first row.
void loadSuffixes(TDBM& dm);
void loadSuffixes(Session& session);

} // namespace RightsService
