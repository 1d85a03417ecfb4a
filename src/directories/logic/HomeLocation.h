#pragma once

#include <QString>

class Database;

// Home location of a mobile number, from the GetFromAddr prefix table.
namespace HomeLocation {
// The seven-digit prefix of `mobile` as a number, or -1 when its first seven characters are not
// all digits (such a number is never looked up).
qint64 prefix(const QString& mobile);
// The city of the number's prefix: empty when no row matches, null when the number has no prefix.
QString lookup(Database& db, const QString& mobile);
} // namespace HomeLocation
