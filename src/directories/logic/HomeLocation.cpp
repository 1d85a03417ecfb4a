/*
 * Maps a mobile number to a city through the GetFromAddr table, keyed by the number's first seven
 * digits.
 */
#include "HomeLocation.h"

#include "data/Database.h"

namespace {
const QString kLookup = QStringLiteral("SELECT city FROM GetFromAddr WHERE num=?");
} // namespace

namespace HomeLocation {

qint64 prefix(const QString& mobile)
{
    // "13812345678" gives 1381234, while "138123" or "138-1234567" gives -1.
    if (mobile.size() < 7) return -1;
    const QString head = mobile.left(7);
    for (const QChar c : head)
        if (c < u'0' || c > u'9') return -1;
    return head.toLongLong();
}

QString lookup(Database& db, const QString& mobile)
{
    const qint64 num = prefix(mobile);
    if (num < 0) return {};
    const QVariant city = db.value(kLookup, {num});
    return city.isValid() ? city.toString() : QStringLiteral("");
}

} // namespace HomeLocation
