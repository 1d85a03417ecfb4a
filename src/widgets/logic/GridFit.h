#pragma once

#include <QList>

// How the columns of a grid that fits its width share that width.
namespace GridFit {
// Widths for columns that ask for `wanted` in `available` pixels, ending exactly at the edge.
// With room to spare every column grows in proportion. Short of room, the short columns (a
// mobile number, a name) keep all they ask for and only the widest give way, down to one common
// width: cutting every column alike would cut the very values that tell rows apart.
QList<int> share(const QList<int>& wanted, int available);
} // namespace GridFit
