#pragma once

#include <QTextStream>

// The terminal's output and error streams, shared by every command of karvel-db.
inline QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

inline QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}
