#pragma once

#include <QList>
#include <QSet>
#include <QString>

class Database;
class QSqlRecord;

// Arrival by scanner: each label scanned at the destination names its waybill and its piece
// ("0001-3"). The first scan of a waybill records its arrival, with the same conditional update
// and tracking row in one transaction as "货物已到达"; every scan counts its piece once, so a
// label scanned twice is said to be a repeat and never makes the count look complete. A plain
// waybill number (typed, or an old label) is accepted but counts no piece.
class ScanArrival
{
public:
    // `admin` false: only waybills bound for `dept` (the goods-tracking list's branch rule).
    ScanArrival(Database& db, const QString& user, bool admin, const QString& dept);

    enum class Result {
        Recorded,       // arrival written now
        PieceCounted,   // arrival already recorded in this session; one more piece
        Repeated,       // that piece was scanned before: nothing counted
        NoPiece,        // a plain number after the first scan: nothing counted
        AlreadyArrived, // it had arrived before this session: nothing written
        NotDispatched,  // not handed to a carrier yet: nothing written
        OtherBranch,    // bound for another branch: nothing written
        Unknown,        // no waybill has the number (or several have)
        WrongPiece,     // a piece number past the waybill's pieces: nothing written
    };
    struct Line
    {
        qint64 id = 0;
        QString number;
        QString consignee;
        int scanned = 0; // distinct pieces
        int pieces = 1;
        QSet<int> seen;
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
    // Sound class of a result: 0 accepted, 1 already there or not counted, 2 not dispatched,
    // 3 unknown.
    static int soundOf(Result r);
    static QString stateText(Result r); // for the running list

private:
    Outcome again(int index, const QString& code, int piece);
    Outcome first(const QSqlRecord& waybill, const QString& code, int piece);
    static QString countText(const Line& l);

    Database& m_db;
    QString m_user;
    bool m_admin;
    QString m_dept;
    QList<Line> m_lines;
};
