#pragma once

#include <QByteArray>
#include <QString>

// What a stranger holding a waybill number may see of the people on it: enough to recognise
// one's own goods, not enough to learn a name or a number.
namespace Masking {

// "王小霞" → "王*霞", "王霞" → "王*", "杭州华丰纺织品有限公司" → "杭州华**公司". Longer names always
// get two stars, whatever their length, so the length is not told either. "company/contact" is
// masked part by part.
QString name(const QString& text);

// "13812348000" → "138****8000"; a number of fewer than seven digits shows none of them.
QString mobile(const QString& text);

// The last four digits among the characters of a stored mobile number; empty when it has fewer.
QByteArray tail(const QString& mobile);

// Whether `typed` (four ASCII digits) equals `stored` (a tail() result), in time that depends on
// neither value: the loop always runs four times and never leaves early.
bool sameTail(const QByteArray& typed, const QByteArray& stored);

} // namespace Masking
