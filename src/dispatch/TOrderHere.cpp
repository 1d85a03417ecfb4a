/*
 * Shows one waybill's shipper, consignee and address in locked boxes above a TrackingPanel of its
 * records. The opener sets orderid before showing. The first showEvent then calls openWaybill,
 * which loads the sheet through DispatchStore and points the panel at the waybill.
 */
#include "TOrderHere.h"

#include "TrackingPanel.h"
#include "logic/DispatchStore.h"
#include "widgets/BoxLock.h"
#include "widgets/DataGrid.h"
#include "widgets/Prompt.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

TOrderHere::TOrderHere(const Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_session(session)
{
    setObjectName(QStringLiteral("TOrderHere"));
    setWindowTitle(QStringLiteral("订单跟踪记录"));

    auto* head = new QFormLayout;
    for (const auto& [label, column] :
         {std::pair{"发货方：", "发货方"}, {"收货方：", "收货方"}, {"收货地址：", "收货方地址"}}) {
        auto* e = new QLineEdit(this);
        // The column name becomes the object name, which is how box() finds the edit with
        // findChild.
        e->setObjectName(QString::fromUtf8(column));
        BoxLock::lock(e, QStringLiteral("托运单的内容，在这里不能修改"));
        head->addRow(QString::fromUtf8(label), e);
    }

    TrackingPanel::Options options;
    options.messageMode = 1;
    options.sendState = false;
    options.cancelButton = false;
    options.preview = true;
    options.remarkLabel = QStringLiteral("备  注：");
    m_tracking = new TrackingPanel(session, options, this);

    auto* root = new QVBoxLayout(this);
    root->addLayout(head);
    root->addWidget(m_tracking, 1);
    resize(640, 480);
}

QLineEdit* TOrderHere::box(const QString& column) const
{
    return findChild<QLineEdit*>(column);
}

void TOrderHere::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Only the first show loads the waybill; later shows keep what is displayed.
    if (m_opened) return;
    m_opened = true;
    openWaybill();
}

void TOrderHere::openWaybill()
{
    // A non-numeric orderid gives 0.
    const qint64 id = orderid.trimmed().toLongLong();
    ConsignmentSheet sheet;
    // When guarded returns false, the boxes stay empty and the panel is not set to the waybill.
    if (!guarded(this, [&] { sheet = DispatchStore(m_session.db(), m_session.UserName).load(id); })) return;
    box(QStringLiteral("发货方"))->setText(sheet.shipper);
    box(QStringLiteral("收货方"))->setText(sheet.consignee);
    box(QStringLiteral("收货方地址"))->setText(sheet.consigneeAddress);
    m_tracking->setOrder(id);
    m_tracking->records()->view()->setFocus();
}
