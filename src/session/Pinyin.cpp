#include "Pinyin.h"

#include <QList>

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Level-1 characters are sorted by reading, so a range of codes per initial covers them. Each entry is the last
// code of its letter; B2CE is read shen, not can, and is handled separately.
struct Level1Range
{
    char16_t last;
    char initial;
};
constexpr Level1Range kLevel1[] = {
    {0xB0C4, 'A'}, {0xB2C0, 'B'}, {0xB4ED, 'C'}, {0xB6E9, 'D'}, {0xB7A1, 'E'}, {0xB8C0, 'F'},
    {0xB9FD, 'G'}, {0xBBF6, 'H'}, {0xBFA5, 'J'}, {0xC0AB, 'K'}, {0xC2E7, 'L'}, {0xC4C2, 'M'},
    {0xC5B5, 'N'}, {0xC5BD, 'O'}, {0xC6D9, 'P'}, {0xC8BA, 'Q'}, {0xC8F5, 'R'}, {0xCBF9, 'S'},
    {0xCDD9, 'T'}, {0xCEF3, 'W'}, {0xD1B8, 'X'}, {0xD4D0, 'Y'}, {0xD7FE, 'Z'},
};
constexpr char16_t kLevel1First = 0xB0A1;
constexpr char16_t kLevel2First = 0xD8A1;
constexpr char16_t kLevel2Last = 0xF7FE;

// GB2312 code (row << 8 | column) of every BMP character GB2312 holds, 0 for the rest. Built once by decoding
// every code. ICU's GB2312 table maps unassigned codes (D7FA..D7FE, the user rows) into the private use area, so
// from B0A1 on only Han characters are taken; a private-use character must not pass for a Chinese one.
const std::vector<char16_t>& gbCodes()
{
    static const std::vector<char16_t> codes = [] {
        std::vector<char16_t> result(0x10000, 0);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, decltype(&ucnv_close)> gb(ucnv_open("GB2312", &status), ucnv_close);
        if (U_FAILURE(status)) return result;
        ucnv_setToUCallBack(gb.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        for (int row = 0xA1; row <= 0xF7; ++row) {
            for (int column = 0xA1; column <= 0xFE; ++column) {
                const char bytes[2] = {static_cast<char>(row), static_cast<char>(column)};
                UChar text[4];
                status = U_ZERO_ERROR;
                const int32_t length = ucnv_toUChars(gb.get(), text, 4, bytes, 2, &status);
                ucnv_reset(gb.get());
                if (U_FAILURE(status) || length != 1 || result[text[0]] != 0) continue;
                const auto code = static_cast<char16_t>(row << 8 | column);
                if (code >= kLevel1First && uscript_getScript(text[0], &status) != USCRIPT_HAN) continue;
                result[text[0]] = code;
            }
        }
        return result;
    }();
    return codes;
}

// Initial of a GB2312 character, or 0 when the code contributes nothing (symbols, unassigned codes).
char gbInitial(char16_t code)
{
    if (code == 0xB2CE) return 'S';
    if (code >= kLevel1First && code < kLevel2First) {
        const auto it = std::lower_bound(std::begin(kLevel1), std::end(kLevel1), code,
                                         [](const Level1Range& r, char16_t c) { return r.last < c; });
        return it != std::end(kLevel1) ? it->initial : 0;
    }
    if (code >= kLevel2First && code <= kLevel2Last) {
        const int column = (code & 0xFF) - 0xA1;
        if (column < 0 || column >= 94) return 0;
        const char initial = Pinyin::kLevel2[(code >> 8) - 0xD8][column];
        return (initial >= 'A' && initial <= 'Z') || initial == ' ' ? initial : 0;
    }
    return 0;
}

// Chinese characters GB2312 lacks (GBK additions seen in some place names, traditional forms, extension planes)
// still get an initial, from the same readings the level-2 table came from.
char hanInitial(char32_t ch)
{
    static std::mutex mutex;
    static std::unique_ptr<icu::Transliterator> latin;
    static bool opened = false;
    std::lock_guard lock(mutex);
    if (!opened) {
        opened = true;
        UErrorCode status = U_ZERO_ERROR;
        latin.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) latin.reset();
    }
    if (!latin) return 0;
    icu::UnicodeString reading(static_cast<UChar32>(ch));
    latin->transliterate(reading);
    const UChar first = reading.length() > 0 ? reading.charAt(0) : 0;
    if (first >= u'a' && first <= u'z') return static_cast<char>(first - u'a' + 'A');
    if (first >= u'A' && first <= u'Z') return static_cast<char>(first);
    return 0;
}

} // namespace

QString Pinyin::initials(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (const char32_t original : value.toUcs4()) {
        char32_t ch = original;
        // Full-width letters, digits and the ideographic space come from the input method; treat them as the
        // ASCII the user meant.
        if (ch >= 0xFF01 && ch <= 0xFF5E)
            ch -= 0xFEE0;
        else if (ch == 0x3000)
            ch = u' ';
        if (ch < 0x80) {
            // ASCII is kept; letters upper-cased so initials typed for mixed names ("A市") match.
            const auto c = static_cast<char16_t>(ch);
            result += (c >= u'a' && c <= u'z') ? QChar(c - u'a' + u'A') : QChar(c);
            continue;
        }
        const char16_t code = ch <= 0xFFFF ? gbCodes()[ch] : 0;
        char initial = 0;
        if (code != 0)
            initial = gbInitial(code);
        else {
            UErrorCode status = U_ZERO_ERROR;
            if (uscript_getScript(static_cast<UChar32>(ch), &status) == USCRIPT_HAN) initial = hanInitial(ch);
        }
        if (initial != 0) result += QLatin1Char(initial);
    }
    return result;
}
