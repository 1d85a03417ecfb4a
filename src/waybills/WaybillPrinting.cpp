#include "WaybillPrinting.h"

#include "widgets/Prompt.h"

namespace WaybillPrinting {

// PENDING(preview): the preview window with its print count is not in the tree yet; both paths
// are finished against it here and nowhere else.
void printWaybill(QWidget* parent, qint64 orderId, const QString& templateFile)
{
    Q_UNUSED(orderId);
    Q_UNUSED(templateFile);
    Prompt::info(parent, QStringLiteral("打印预览尚未安装。"));
}

void printShippingList(QWidget* parent, const QList<qint64>& ids)
{
    if (ids.isEmpty()) return;
    Prompt::info(parent, QStringLiteral("打印预览尚未安装。"));
}

} // namespace WaybillPrinting
