#pragma once

#include "WaybillForm.h"

#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <optional>

class Database;

// Stores, reads, copies and cancels waybills. Every writing call is one transaction: when any
// statement fails nothing of it stays written.
class WaybillStore
{
public:
    explicit WaybillStore(Database& db);

    enum class Mode { New, Modify };

    struct Saved
    {
        qint64 id = 0;
        QString number;
    };

    // Stores the entry: a new waybill (drawing a number when the number box is blank) or, in
    // Modify mode, the stored waybill `id` with its lines replaced. The form must have passed the
    // checks; every number box of the rows to store is converted before anything is written
    // (ConversionError). `user` stamps the operation log. Throws WaybillRefused when a modified
    // waybill was settled or cancelled meanwhile.
    Saved save(const WaybillForm& form, Mode mode, qint64 id, const QString& user);

    // The waybill a new entry stored with `saveToken` (WaybillForm::saveToken), if any: whether a
    // save whose outcome was unknown landed. Throws DbError when it cannot be known now either.
    std::optional<Saved> findSaved(const QString& saveToken);

    // The stored waybill as the entry window shows it for modifying (empty number when missing).
    bool load(qint64 id, WaybillForm* form);
    // Fills `form` (already holding a new waybill's defaults) with what a copy of `id` takes over.
    bool copyInto(qint64 id, WaybillForm* form);

    // The stored rows, for the detail window and the cancellation dialog.
    QSqlRecord header(qint64 id);
    QList<QSqlRecord> lines(qint64 id);
    QList<QSqlRecord> journal(qint64 id);
    // Whether the waybill is settled (`ispay` not 0); false when it does not exist.
    bool isPaid(qint64 id);

    // Takes the waybill out of business: the reason as a tracking entry, the header copied into
    // RepealOrder, then deleted. Throws WaybillRefused when the waybill no longer exists.
    void cancel(qint64 id, const QString& reason, const QString& user, const QDateTime& when);

    // Parses a waybill id handed over as text; 0 for empty or not a number.
    static qint64 idFromText(const QString& text);

private:
    QString drawNumber();
    void storeLines(qint64 id, const WaybillForm& form);

    Database& m_db;
};
