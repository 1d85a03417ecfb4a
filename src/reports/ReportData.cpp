/*
 * Holds report datasets as rows of QVariant values with case-insensitive field lookup, plus a
 * collection that owns them by name. Field positions and detail groupings are cached in mutable
 * hashes that clear() drops, and setRecords starts with clear(). link() stores master-detail
 * wiring on the detail dataset, and detailRows() resolves it from the master's current row.
 */
#include "ReportData.h"

#include <QSqlField>

int ReportDataset::fieldIndex(const QString& field) const
{
    // The cache is rebuilt whenever its size differs from the field count. Walking backwards makes
    // the first of duplicate names win, because earlier indices overwrite later ones.
    if (m_index.size() != fields.size()) {
        m_index.clear();
        for (int i = fields.size() - 1; i >= 0; --i) m_index.insert(fields[i].toLower(), i);
    }
    return m_index.value(field.toLower(), -1);
}

QVariant ReportDataset::value(int row, int column) const
{
    // An out-of-range row and a missing field (-1) both give an invalid QVariant.
    if (row < 0 || row >= rows.size() || column < 0) return {};
    const QVariantList& r = rows[row];
    return column < r.size() ? r[column] : QVariant();
}

QVariant ReportDataset::value(const QString& field) const { return value(current, fieldIndex(field)); }

void ReportDataset::setRecords(const QList<QSqlRecord>& records, const QSqlRecord& shape)
{
    clear();
    // With no records, the shape record still supplies the column names, so an empty result keeps
    // its fields.
    const QSqlRecord& first = records.isEmpty() ? shape : records.first();
    for (int i = 0; i < first.count(); ++i) fields << first.fieldName(i);
    rows.reserve(records.size());
    for (const QSqlRecord& rec : records) {
        QVariantList r;
        r.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i) r << rec.value(i);
        rows << r;
    }
}

void ReportDataset::clear()
{
    fields.clear();
    rows.clear();
    current = 0;
    m_index.clear();
    m_byKey.clear();
    m_keyed = false;
}

const QList<int>& ReportDataset::rowsFor(const QVariant& key) const
{
    // The grouping is built once from the string form of detailField and kept until clear(). When
    // detailField is absent, every row falls under the empty key.
    if (!m_keyed) {
        m_byKey.clear();
        const int col = fieldIndex(detailField);
        for (int i = 0; i < rows.size(); ++i) m_byKey[value(i, col).toString()].append(i);
        m_keyed = true;
    }
    static const QList<int> none;
    auto it = m_byKey.constFind(key.toString());
    return it == m_byKey.cend() ? none : *it;
}

ReportDataset& ReportData::dataset(const QString& name)
{
    if (ReportDataset* d = find(name)) return *d;
    // Datasets are held by shared_ptr, so references returned here stay valid when later datasets
    // are appended.
    auto d = std::make_shared<ReportDataset>();
    d->name = name;
    m_sets << d;
    return *d;
}

ReportDataset* ReportData::find(const QString& name)
{
    for (auto& d : m_sets)
        if (d->name.compare(name, Qt::CaseInsensitive) == 0) return d.get();
    return nullptr;
}

const ReportDataset* ReportData::find(const QString& name) const
{
    for (const auto& d : m_sets)
        if (d->name.compare(name, Qt::CaseInsensitive) == 0) return d.get();
    return nullptr;
}

QStringList ReportData::names() const
{
    QStringList n;
    for (const auto& d : m_sets) n << d->name;
    return n;
}

void ReportData::link(const QString& detail, const QString& master, const QString& masterField,
                      const QString& detailField)
{
    ReportDataset& d = dataset(detail);
    d.masterName = master;
    d.masterField = masterField;
    d.detailField = detailField;
}

QList<int> ReportData::detailRows(const ReportDataset& detail) const
{
    const ReportDataset* master = detail.masterName.isEmpty() ? nullptr : find(detail.masterName);
    if (!master) {
        QList<int> all;
        all.reserve(detail.rows.size());
        for (int i = 0; i < detail.rows.size(); ++i) all << i;
        return all;
    }
    // An empty masterField falls back to detailField. The key is read from the master's current
    // row.
    return detail.rowsFor(master->value(detail.masterField.isEmpty() ? detail.detailField : detail.masterField));
}
