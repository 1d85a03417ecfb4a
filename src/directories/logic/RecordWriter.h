#pragma once

#include <QVariantMap>

class Database;
class RecordGone;

// Writes one row of a directory table from column values. Table and column names come from the
// calling store's own lists, never from the user; every value is bound.
namespace RecordWriter {
qint64 insert(Database& db, const QString& table, const QVariantMap& values);
// Throws RecordGone naming `record` (e.g. 客户“华丰物流”) when no row has the id any more: the
// edit would otherwise vanish without a word.
void update(Database& db, const QString& table, qint64 id, const QVariantMap& values, const QString& record);
// The refusal of an action on a record that is gone.
RecordGone gone(const QString& record);
// How a message names a record: 客户“华丰物流”, or just 客户 when it has no name.
QString named(const QString& kind, const QString& name);
int remove(Database& db, const QString& table, qint64 id);
} // namespace RecordWriter
