#pragma once

#include "session/Session.h"

#include <QDialog>

class CustomerStore;
class QPushButton;
class RecordPanel;

// The contact-person dialog of the customer window.
class TCustMan : public QDialog
{
    Q_OBJECT
public:
    // personId 0: a new contact person of customer custId.
    TCustMan(const Session& session, CustomerStore& store, qint64 custId, qint64 personId, QWidget* parent = nullptr);

    RecordPanel* panel() const { return m_panel; }
    QPushButton* saveButton() const { return m_save; }
    void save();

private:
    const Session m_session;
    CustomerStore& m_store;
    qint64 m_custId;
    qint64 m_personId;
    RecordPanel* m_panel = nullptr;
    QPushButton* m_save = nullptr;
};
