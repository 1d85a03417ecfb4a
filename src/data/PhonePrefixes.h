#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// Home locations of Chinese mobile-number prefixes (the first seven digits), from
// libphonenumber's offline geocoder in Chinese.
namespace PhonePrefixes {
// Calls `each(prefix, city)` for every prefix from 1300000 to 1999999 that the geocoder knows.
// `progress(done, total)` is called now and then; returning false from it stops the walk.
void forEach(const std::function<void(int, const QString&)>& each,
             const std::function<bool(int, int)>& progress = {});
} // namespace PhonePrefixes
