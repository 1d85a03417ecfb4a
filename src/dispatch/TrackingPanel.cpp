/*
 * Builds a panel that shows one waybill's tracking records in a grid, with an editor and buttons
 * to add, save, cancel and message. setOrder stores the id and reload reruns the tracking query.
 * setAdding switches between browsing and editing and disables the message button until
 * chooseRecord enables it for an unsent record. With a preview, chooseRecord also composes the
 * shipper's message text, reading the hotline only once. m_loading keeps row choices from being
 * handled while the grid refills.
 */
#include "TrackingPanel.h"

#include "logic/DispatchStore.h"
#include "messaging/logic/SmsGateway.h"
#include "messaging/logic/TrackingMessage.h"
#include "session/AppPaths.h"
#include "session/CompanyProfile.h"
#include "widgets/DataGrid.h"
#include "widgets/Prompt.h"
#include "widgets/WindowRegistry.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
const QString kMessageDialog = QStringLiteral("THereMsg");
} // namespace

TrackingPanel::TrackingPanel(const Session& session, const Options& options, QWidget* parent)
    : QWidget(parent), m_session(session), m_options(options)
{
    m_records = new DataGrid(this);
    m_records->setObjectName(QStringLiteral("trackingRecords"));
    m_records->view()->setAccessibleName(QStringLiteral("跟踪记录"));
    QList<GridColumn> columns = {
        {QStringLiteral("跟踪时间"), QStringLiteral("hdate"), Qt::AlignLeft | Qt::AlignVCenter, CellFormat::DateTime},
        GridColumn::text(QStringLiteral("跟踪记录"), QStringLiteral("here")),
        GridColumn::text(QStringLiteral("跟踪人"), QStringLiteral("huser"))};
    // The send-state column is added only when options.sendState is set, so the column set differs
    // between the panel's uses.
    if (options.sendState) columns << GridColumn::centred(QStringLiteral("发送状态"), QStringLiteral("iss"));
    columns << GridColumn::text(QStringLiteral("备注"), QStringLiteral("readme"));
    m_records->setColumns(columns);
    m_records->setRowNumbers(false);
    m_records->setFitColumns(true);

    m_here = new QLineEdit(this);
    m_here->setObjectName(QStringLiteral("here"));
    m_remark = new QLineEdit(this);
    m_remark->setObjectName(QStringLiteral("readme"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("跟踪记录："), m_here);
    form->addRow(options.remarkLabel, m_remark);

    m_add = new QPushButton(QStringLiteral("增加记录"), this);
    m_save = new QPushButton(QStringLiteral("保存记录"), this);
    m_cancel = new QPushButton(QStringLiteral("取消增加"), this);
    m_message = new QPushButton(QStringLiteral("短信提醒"), this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_add, m_save, m_cancel, m_message}) {
        // Turning off auto-default keeps Enter in the boxes, which is wired to move focus or save,
        // from also clicking a button in an enclosing dialog.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(options.margin, 4, options.margin, options.margin);
    layout->addWidget(m_records, 1);
    layout->addLayout(form);
    layout->addLayout(buttons);
    if (options.preview) {
        m_preview = new QPlainTextEdit(this);
        m_preview->setObjectName(QStringLiteral("preview"));
        m_preview->setAccessibleName(QStringLiteral("短信预览"));
        m_preview->setReadOnly(true);
        m_preview->setFixedHeight(54);
        layout->addWidget(m_preview);
    }

    connect(m_add, &QPushButton::clicked, this, &TrackingPanel::addRecord);
    connect(m_save, &QPushButton::clicked, this, [this] { saveRecord(); });
    connect(m_cancel, &QPushButton::clicked, this, &TrackingPanel::cancelRecord);
    connect(m_message, &QPushButton::clicked, this, &TrackingPanel::sendMessage);
    // Enter in the record box moves to the remark box, and Enter there saves.
    connect(m_here, &QLineEdit::returnPressed, m_remark, qOverload<>(&QWidget::setFocus));
    connect(m_remark, &QLineEdit::returnPressed, this, [this] { saveRecord(); });
    connect(m_records, &DataGrid::currentRowChanged, this, &TrackingPanel::chooseRecord);
    // Handling clicks as well as row changes re-evaluates a record when the clerk clicks the row
    // that is already current.
    connect(m_records->view(), &QAbstractItemView::clicked, this, [this] { chooseRecord(m_records->currentRow()); });

    // Without the order-message right the button is not offered at all.
    m_message->setVisible(!m_session.oMsg);
    setAdding(false);
}

void TrackingPanel::setAdding(bool adding)
{
    m_adding = adding;
    m_here->setEnabled(adding);
    m_remark->setEnabled(adding);
    m_save->setEnabled(adding);
    // Adding needs a waybill id above 0 and the panel not already in add mode.
    m_add->setEnabled(!adding && m_orderId > 0);
    // With a cancel button, "增加记录" and "取消增加" swap places. Without one, add mode ends only through
    // a save or a reload.
    if (m_options.cancelButton) {
        m_add->setVisible(!adding);
        m_cancel->setVisible(adding);
    } else {
        m_cancel->setVisible(false);
    }
    // Leaving add mode discards any unsaved text.
    if (!adding) {
        m_here->clear();
        m_remark->clear();
    }
    m_message->setEnabled(false);
}

void TrackingPanel::setOrder(qint64 orderId)
{
    m_orderId = orderId;
    reload();
}

void TrackingPanel::reload()
{
    setAdding(false);
    if (m_preview) m_preview->clear();
    m_loading = true;
    // An id of 0 or below clears the grid without a query, and a failed query clears it too.
    if (m_orderId <= 0) {
        m_records->clear();
    } else if (!guarded(this, [&] { m_records->run(m_session.db(), DispatchStore::trackingQuery(m_orderId)); })) {
        m_records->clear();
    }
    m_loading = false;
}

void TrackingPanel::chooseRecord(int row)
{
    // Choices made during a reload or while adding are ignored, as are rows out of range, such as
    // -1 when the grid is empty.
    if (m_loading || m_adding || row < 0 || row >= m_records->rowCount()) return;
    // A record counts as sent only when issend is exactly 1.
    const bool sent = m_records->value(row, QStringLiteral("issend")).toInt() == 1;
    // The tracking-message dialog belongs to the messaging windows; without them there is nothing to open.
    m_message->setEnabled(!sent && WindowRegistry::has(kMessageDialog));
    if (!m_preview) return;
    const qint64 recordId = m_records->value(row, QStringLiteral("id")).toLongLong();
    guarded(this, [&] {
        const Session& dm = m_session;
        // The hotline is read from the system info file on the first preview only and then reused.
        if (!m_hotlineRead) {
            const auto ini = AppPaths::sysInfo();
            m_hotline = SmsSettings::read([&](const QString& key) { return ini->value(key).toString(); }).hotline;
            m_hotlineRead = true;
        }
        // The company signature is added only in message mode 1; other modes pass an empty string.
        m_preview->setPlainText(
            composeTrackingTexts(dm.db(), m_options.messageMode, m_orderId, recordId, dm.msg1, dm.msg2, m_hotline,
                                 m_options.messageMode == 1 ? CompanyProfile::signature(dm.db()) : QString())
                .shipperText);
    });
}

void TrackingPanel::addRecord()
{
    if (m_orderId <= 0 || m_adding) return;
    QString text;
    // The store suggests the starting text. If that fails, the panel stays in browsing mode.
    if (!guarded(this, [&] { text = DispatchStore(m_session.db(), m_session.UserName).newRecordText(m_orderId); }))
        return;
    setAdding(true);
    m_here->setText(text);
    m_here->setFocus();
    // The clerk puts the place in front of the carrier's reference.
    m_here->setCursorPosition(0);
}

bool TrackingPanel::saveRecord()
{
    if (!m_adding) return false;
    // A record that is blank after trimming is refused, and focus goes back to its box.
    if (m_here->text().trimmed().isEmpty()) {
        Prompt::info(this, QStringLiteral("跟踪记录不能为空！"));
        m_here->setFocus();
        return false;
    }
    const bool ok = guarded(this, [&] {
        DispatchStore(m_session.db(), m_session.UserName).addRecord(m_orderId, m_here->text(), m_remark->text());
    });
    if (!ok) return false;
    // The reload leaves add mode and shows the new record.
    reload();
    return true;
}

void TrackingPanel::cancelRecord()
{
    if (m_adding) setAdding(false);
}

void TrackingPanel::sendMessage()
{
    const int row = m_records->currentRow();
    // Sending needs a waybill, a current row and the registered message dialog.
    if (m_orderId <= 0 || row < 0 || !WindowRegistry::has(kMessageDialog)) return;
    // The dialog is told the message mode, the waybill and the id of the chosen tracking record.
    const QVariantMap argument{
        {QStringLiteral("mode"), m_options.messageMode},
        {QStringLiteral("orderid"), m_orderId},
        {QStringLiteral("orderhereid"), m_records->value(row, QStringLiteral("id")).toLongLong()}};
    guarded(this, [&] { WindowRegistry::open(kMessageDialog, argument, this); });
    // The dialog marks the record sent when the gateway took the message.
    reload();
}
