#include "DesignerProperties.h"
#include "ReportData.h"
#include "ReportSpec.h"
#include "TReportDesigner.h"

#include <QLabel>
#include <QTreeWidget>

// The designer's data tree: the template's datasets and the report data's, with their fields;
// a double-clicked field goes into the selected text or barcode.

using DesignerProperties::isBarcodeTag;

void TReportDesigner::insertField(const QString& dataset, const QString& field)
{
    FrxNode* n = selectedNode();
    if (n && m_sel.object >= 0 && isBarcodeTag(n->tag)) {
        // A barcode encodes one field: the field replaces its expression.
        const ObjectSpec o = readObject(*n, FontSpec());
        setSelectedBarcode(o.barType, QStringLiteral("<%1.\"%2\">").arg(dataset, field), o.showText);
        return;
    }
    if (!n || m_sel.object < 0 || !n->tag.contains(QLatin1String("Memo"))) {
        m_status->setText(QStringLiteral("请先选中一个文本框"));
        return;
    }
    pushUndo();
    n->setAttr("Text", n->attr("Text") + QStringLiteral("[%1.\"%2\"]").arg(dataset, field));
    m_model.addDataset(dataset);
    changed();
}

void TReportDesigner::fillDatasets()
{
    m_tree->clear();
    QStringList names = m_model.datasetNames();
    if (m_data)
        for (const QString& n : m_data->names())
            if (!names.contains(n, Qt::CaseInsensitive)) names << n;
    for (const QString& n : names) {
        auto* top = new QTreeWidgetItem(m_tree, {n});
        if (m_data)
            if (const ReportDataset* ds = m_data->find(n))
                for (const QString& f : ds->fields) new QTreeWidgetItem(top, {f});
    }
    m_tree->expandAll();
}
