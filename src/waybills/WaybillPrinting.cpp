#include "WaybillPrinting.h"

#include "app/AppPaths.h"
#include "app/TDBM.h"
#include "reports/ReportDatasets.h"
#include "reports/TPrintView.h"
#include "widgets/Prompt.h"

namespace WaybillPrinting {

void printWaybill(QWidget* parent, qint64 orderId, const QString& templateFile)
{
    if (orderId <= 0) return;
    guarded(parent, [&] {
        ReportDatasets datasets(TDBM::dm().db());
        TPrintView::showWaybill(parent, datasets, AppPaths::reportFile(templateFile), orderId);
    });
}

void printShippingList(QWidget* parent, const QList<qint64>& ids)
{
    if (ids.isEmpty()) return;
    guarded(parent, [&] {
        ReportDatasets datasets(TDBM::dm().db());
        TPrintView::showShippingList(parent, datasets, AppPaths::reportFile(QStringLiteral("OrderDetail.fr3")), ids);
    });
}

} // namespace WaybillPrinting
