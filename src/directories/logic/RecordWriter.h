#pragma once

#include <QVariantMap>

class Database;

// Writes one row of a directory table from column values. Table and column names come from the
// calling store's own lists, never from the user; every value is bound.
namespace RecordWriter {
qint64 insert(Database& db, const QString& table, const QVariantMap& values);
void update(Database& db, const QString& table, qint64 id, const QVariantMap& values);
int remove(Database& db, const QString& table, qint64 id);
} // namespace RecordWriter
