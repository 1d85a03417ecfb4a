/*
 * Opens print previews of waybills. Each call builds a ReportDatasets over `db` and passes it, the
 * template path from AppPaths::reportFile and the ids to TPrintView, inside guarded with `parent`.
 * An order id of 0 or below, or an empty id list, returns before anything is built.
 */
#include "WaybillPrinting.h"

#include "reports/ReportDatasets.h"
#include "reports/TPrintView.h"
#include "session/AppPaths.h"
#include "widgets/Prompt.h"

namespace WaybillPrinting {

void printWaybill(QWidget* parent, Database& db, qint64 orderId, const QString& templateFile)
{
    if (orderId <= 0) return;
    guarded(parent, [&] {
        ReportDatasets datasets(db);
        TPrintView::showWaybill(parent, datasets, AppPaths::reportFile(templateFile), orderId);
    });
}

void printShippingList(QWidget* parent, Database& db, const QList<qint64>& ids)
{
    if (ids.isEmpty()) return;
    guarded(parent, [&] {
        ReportDatasets datasets(db);
        TPrintView::showShippingList(parent, datasets, AppPaths::reportFile(QStringLiteral("OrderDetail.fr3")), ids);
    });
}

void printLabels(QWidget* parent, Database& db, const QList<qint64>& ids)
{
    if (ids.isEmpty()) return;
    guarded(parent, [&] {
        ReportDatasets datasets(db);
        const int labels = datasets.countPieces(ids);
        // The count from countPieces is shown as the number of labels. Above 300 the clerk must
        // confirm, and answering no returns before any preview opens. For example, three waybills
        // of 120 pieces make 360 labels and ask; 300 labels print without asking.
        if (labels > 300 && !Prompt::ask(parent, QStringLiteral("共 %1 张标签，确定要打印吗？").arg(labels))) return;
        TPrintView::showLabels(parent, datasets, AppPaths::reportFile(QStringLiteral("Label.fr3")), ids);
    });
}

} // namespace WaybillPrinting
