#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>

class Dialect;

// The three statistics reports differ only in these values.
struct StatMember
{
    QString className;    // window class
    QString caption;
    QString filterLabel;  // label of the name filter
    QString source;       // table or view read
    QString dateColumn;
    QString nameColumn;   // filtered by the name filter
    QString orderBy;
    QString templateFile; // in the Report folder
    QString exportSuffix; // appended to the filter text for the spreadsheet file
    bool printAndExport = true;
    bool startsToday = false; // "开始时间" defaults to now instead of a month ago
};

namespace Statistics {
enum class Member { Volume, Profit, Contacts };
const StatMember& member(Member m);

struct Query
{
    QString sql;
    QVariantList params;
};
// Rows of the member for the inclusive date range [from, to] whose name column contains
// `name` literally (case-insensitive); an empty name selects the whole range.
Query query(const StatMember& m, const Dialect& d, const QDate& from, const QDate& to, const QString& name);

// The pickers' defaults for a window opened at `now`.
QDateTime defaultStart(const StatMember& m, const QDateTime& now);
QDateTime defaultEnd(const QDateTime& now);

// Export file name, no folder: the filter text + the member's suffix.
QString exportFileName(const StatMember& m, const QString& name);
} // namespace Statistics
