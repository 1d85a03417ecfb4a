#pragma once

#include <QString>

// Upper-case pinyin initials of Chinese text, by GB2312 code (level 1 by code ranges, level 2
// through a generated table).
namespace Pinyin {
QString initials(const QString& value);
// The level-2 table: 32 rows (GB2312 rows D8..F7) of 94 initials (columns A1..FE).
extern const char* const kLevel2[32];
} // namespace Pinyin
