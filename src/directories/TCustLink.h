#pragma once

#include "session/Session.h"

#include <QDialog>

class CustomerStore;
class QPushButton;
class RecordPanel;

// The contact-record dialog of the customer window: a new record dated now.
class TCustLink : public QDialog
{
    Q_OBJECT
public:
    TCustLink(const Session& session, CustomerStore& store, qint64 custId, QWidget* parent = nullptr);

    RecordPanel* panel() const { return m_panel; }
    QPushButton* saveButton() const { return m_save; }
    void save();

private:
    const Session m_session;
    CustomerStore& m_store;
    qint64 m_custId;
    RecordPanel* m_panel = nullptr;
    QPushButton* m_save = nullptr;
};
