#pragma once

#include <QString>

// Phone numbers printed where people other than the consignee see them (labels, lists on a wall).
namespace PhoneMask {
// Every number in `text` with the four digits before its last four turned into stars, counting
// digits only, so spaces, dashes and brackets stay as typed: "+86 138 1234 5678" -> "+86 138 **** 5678".
// A country prefix (+86, 0086, or 86 before an 11-digit mobile) is not part of the number, nor is a
// landline's area code written apart ("0571-8600123" -> "0571-***0123"). What is left, when it has
// five to seven digits, keeps only its last four; four digits or fewer stay as they are. Numbers
// in one text are told apart by anything that is neither a digit nor a space, dash, dot, bracket
// or plus sign ("13800138000/13900139000" masks both). Leading and trailing spaces are dropped.
QString mask(const QString& text);
} // namespace PhoneMask
