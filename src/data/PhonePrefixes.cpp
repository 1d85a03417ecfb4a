/*
 * Walks every seven-digit mobile prefix from 1300000 to 1999999 through libphonenumber's offline
 * geocoder and reports each prefix that has a Chinese place name.
 */
#include "PhonePrefixes.h"

#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>

namespace PhonePrefixes {

void forEach(const std::function<void(int, const QString&)>& each, const std::function<bool(int, int)>& progress)
{
    using namespace i18n::phonenumbers;
    PhoneNumberOfflineGeocoder geocoder;
    const icu::Locale zh("zh");
    constexpr int first = 1300000;
    constexpr int last = 1999999;
    constexpr int total = last - first + 1;
    PhoneNumber number;
    number.set_country_code(86);
    for (int prefix = first; prefix <= last; ++prefix) {
        // Progress is asked at every 10000th prefix, starting with 0. A false answer ends the walk
        // before the final progress call.
        if (progress && (prefix - first) % 10000 == 0 && !progress(prefix - first, total)) return;
        // Four zeros make the prefix a full 11-digit number: 1380013 becomes 13800130000.
        number.set_national_number(static_cast<google::protobuf::uint64>(prefix) * 10000ULL);
        // Asked from inside China, so only the province and city are named, not the country.
        const std::string d = geocoder.GetDescriptionForNumber(number, zh, "CN");
        if (!d.empty()) each(prefix, QString::fromStdString(d));
    }
    if (progress) progress(total, total);
}

} // namespace PhonePrefixes
