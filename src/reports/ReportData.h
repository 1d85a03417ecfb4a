#pragma once

#include <QHash>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

// One named dataset a template reads: field names and rows, with the row the layout is on.
class ReportDataset
{
public:
    QString name;
    QStringList fields;
    QList<QVariantList> rows;
    int current = 0;

    // Detail wiring: for each row of the master, only the rows whose detailField equals the
    // master's masterField.
    QString masterName;
    QString masterField;
    QString detailField;

    int fieldIndex(const QString& field) const; // case-insensitive; -1 when absent
    QVariant value(int row, int column) const;
    QVariant value(const QString& field) const; // of the current row
    void setRecords(const QList<QSqlRecord>& records, const QSqlRecord& shape = {});
    void clear();
    // Row indices whose detailField equals `key`.
    const QList<int>& rowsFor(const QVariant& key) const;

private:
    mutable QHash<QString, int> m_index;
    mutable QHash<QString, QList<int>> m_byKey;
    mutable bool m_keyed = false;
};

// The datasets and variables a report is filled from.
class ReportData
{
public:
    ReportDataset& dataset(const QString& name); // creates it when absent
    ReportDataset* find(const QString& name);
    const ReportDataset* find(const QString& name) const;
    QStringList names() const;
    void link(const QString& detail, const QString& master, const QString& masterField, const QString& detailField);

    // Rows of `detail` belonging to the master's current row (all rows when not linked).
    QList<int> detailRows(const ReportDataset& detail) const;

    QHash<QString, QVariant> variables; // e.g. CompanyName, shown as [CompanyName]

private:
    QList<std::shared_ptr<ReportDataset>> m_sets;
};
