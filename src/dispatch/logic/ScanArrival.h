#pragma once

#include <QList>
#include <QString>

class Database;

// Arrival by scanner: each label scanned at the destination names its waybill by number. The
// first scan of a waybill records its arrival, with the same conditional update and tracking row
// in one transaction as "货物已到达"; later scans only count its pieces ("n/N"). A label carries
// the waybill number only, so scanning one label twice counts like two pieces of that waybill,
// but never records the arrival twice and never counts past the waybill's pieces.
class ScanArrival
{
public:
    // `admin` false: only waybills bound for `dept` (the goods-tracking list's branch rule).
    ScanArrival(Database& db, const QString& user, bool admin, const QString& dept);

    enum class Result {
        Recorded,       // arrival written now
        PieceCounted,   // arrival already recorded in this session; one more piece
        AllScanned,     // every piece of it was scanned already: nothing counted
        AlreadyArrived, // it had arrived before this session: nothing written
        NotDispatched,  // not handed to a carrier yet: nothing written
        OtherBranch,    // bound for another branch: nothing written
        Unknown,        // no waybill has the number (or several have)
    };
    struct Line
    {
        qint64 id = 0;
        QString number;
        QString consignee;
        int scanned = 0;
        int pieces = 1;
        Result state = Result::Recorded; // what the first scan found
    };
    struct Outcome
    {
        Result result = Result::Unknown;
        int line = -1; // index into lines(), -1 for unknown numbers
        QString message;
    };

    // One scan: the text the scanner typed (surrounding blanks ignored). Throws DbError.
    Outcome scan(const QString& text);
    const QList<Line>& lines() const { return m_lines; }
    // Sound class of a result: 0 accepted, 1 already there, 2 not dispatched, 3 unknown.
    static int soundOf(Result r);
    static QString stateText(Result r); // for the running list

private:
    Database& m_db;
    QString m_user;
    bool m_admin;
    QString m_dept;
    QList<Line> m_lines;
};
