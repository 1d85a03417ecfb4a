/*
 * A dialog that adds a contact record for one customer. It shows the customer's company name
 * read-only, an item and a note to fill in, and the current time as the read-only record date. It
 * saves through the caller's CustomerStore, always passing 0 as the record id. On success it
 * closes with accept, after which the customer window reloads its records.
 */
#include "TCustLink.h"

#include "RecordPanel.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "logic/CustomerStore.h"
#include "widgets/Prompt.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TCustLink::TCustLink(const Session& session, CustomerStore& store, qint64 custId, QWidget* parent)
    : QDialog(parent), m_session(session), m_store(store), m_custId(custId)
{
    setWindowTitle(QStringLiteral("客户联系记录"));
    m_panel = new RecordPanel(false, this);
    m_panel->addLine(QStringLiteral("客户名称"), QStringLiteral("客户名称："), true);
    m_panel->addLine(QStringLiteral("事项"), QStringLiteral("记录事项："));
    m_panel->addText(QStringLiteral("备注"), QStringLiteral("备注："));
    m_panel->addLine(QStringLiteral("日期"), QStringLiteral("记录日期："), true);

    m_save = layOutRecordDialog(this, m_panel);

    // If the name lookup fails, the company name stays empty and the dialog still opens.
    guarded(this, [&] {
        m_panel->setValue(
            QStringLiteral("客户名称"),
            m_session.db().value(QStringLiteral("SELECT 公司名称 FROM customer WHERE id=?"), {custId}).toString());
    });
    m_panel->setValue(QStringLiteral("日期"), Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    connect(m_save, &QPushButton::clicked, this, &TCustLink::save);
    m_panel->field(QStringLiteral("事项"))->setFocus();
}

void TCustLink::save()
{
    // With cEdit set, nothing is saved and the dialog stays open.
    if (m_session.cEdit) return; // contact records are customer data
    if (guarded(this, [&] { m_store.saveRecord(0, m_custId, m_panel->values()); })) accept();
}
