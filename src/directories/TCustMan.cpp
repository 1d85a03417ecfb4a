/*
 * A dialog that adds or edits one contact person of a customer. Given a person id, it loads that
 * custman row into the panel; given 0, it fills in only the customer's company name. For an
 * existing person, the save button starts disabled and is enabled by the panel's edited() signal,
 * which setRecord never raises, so an unchanged contact cannot be saved. save() stores through the
 * caller's CustomerStore, keeps the returned id and accepts the dialog.
 */
#include "TCustMan.h"

#include "RecordPanel.h"
#include "data/Database.h"
#include "logic/CustomerStore.h"
#include "widgets/Prompt.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TCustMan::TCustMan(const Session& session, CustomerStore& store, qint64 custId, qint64 personId, QWidget* parent)
    : QDialog(parent), m_session(session), m_store(store), m_custId(custId), m_personId(personId)
{
    setWindowTitle(QStringLiteral("联系人"));
    m_panel = new RecordPanel(false, this);
    m_panel->addLine(QStringLiteral("客户名称"), QStringLiteral("客户名称："), true);
    m_panel->addLine(QStringLiteral("姓名"), QStringLiteral("姓 名："));
    m_panel->addLine(QStringLiteral("职务"), QStringLiteral("职 务："));
    m_panel->addLine(QStringLiteral("手机"), QStringLiteral("手机："));
    m_panel->addLine(QStringLiteral("电话"), QStringLiteral("电话："));
    m_panel->addText(QStringLiteral("备注"), QStringLiteral("备注："));

    m_save = layOutRecordDialog(this, m_panel);

    Database& db = m_session.db();
    // If a lookup fails, the fields stay empty and the dialog still opens.
    guarded(this, [&] {
        if (personId) {
            m_panel->setRecord(db.row(QStringLiteral("SELECT * FROM custman WHERE id=?"), {personId}));
        } else {
            m_panel->setValue(
                QStringLiteral("客户名称"),
                db.value(QStringLiteral("SELECT 公司名称 FROM customer WHERE id=?"), {custId}).toString());
        }
    });
    // An existing contact becomes savable once the user changes it.
    m_save->setEnabled(personId == 0);
    connect(m_panel, &RecordPanel::edited, this, [this] { m_save->setEnabled(true); });
    connect(m_save, &QPushButton::clicked, this, &TCustMan::save);
    m_panel->field(QStringLiteral("姓名"))->setFocus();
}

void TCustMan::save()
{
    // Checking isEnabled also covers calls made from code rather than clicks. With cEdit set,
    // nothing is saved and the dialog stays open.
    if (!m_save->isEnabled() || m_session.cEdit) return; // contact persons are customer data
    // m_personId takes the id the store returns, so a repeated save passes that id instead of 0.
    if (guarded(this, [&] { m_personId = m_store.savePerson(m_personId, m_custId, m_panel->values()); })) accept();
}
