/*
 * Declares the customer directory window, a ListWindow that adds an edit panel, a grade filter, a
 * record count label and a tab widget holding a contact-record grid and a contact-person grid. The
 * public accessors hand out these child widgets. The add, save, cancel, delete, look-up, website
 * and reload actions are public too, so they can be driven from outside the window as well as from
 * its own controls.
 */
#pragma once

#include "logic/CustomerStore.h"
#include "session/Session.h"
#include "widgets/ListWindow.h"

class QComboBox;
class QLabel;
class QTabWidget;
class RecordPanel;

// The customer directory: list, edit panel, contact records and contact persons.
class TCustomer : public ListWindow
{
    Q_OBJECT
public:
    explicit TCustomer(const Session& session, QWidget* parent = nullptr);

    RecordPanel* panel() const { return m_panel; }
    QWidget* side() const { return m_side; } // the edit panel's frame, hidden without the edit right
    QComboBox* gradeFilter() const { return m_gradeFilter; }
    QLabel* countLabel() const { return m_count; }
    DataGrid* records() const { return m_records; }
    DataGrid* persons() const { return m_persons; }
    QTabWidget* tabs() const { return m_tabs; }

    void addCustomer();
    void saveCustomer();
    void cancelEdit();
    void deleteCustomer();
    void lookUpName();
    void openWebsite();
    void addPerson();
    void editPerson();
    void addRecord();
    void reloadPersons();
    void reloadRecords();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Held by value, so the window keeps its own copy of the session and not a reference to the
    // caller's object.
    const Session m_session;
    static ListSpec makeSpec(const Session& session, TCustomer* self);
    void rowChanged();
    void afterSearch();
    void fieldChosen(int index);
    void showCurrent();
    qint64 currentCustomer() const;

    CustomerStore m_store;
    RecordPanel* m_panel = nullptr;
    QWidget* m_side = nullptr;
    QComboBox* m_gradeFilter = nullptr;
    QLabel* m_count = nullptr;
    QTabWidget* m_tabs = nullptr;
    DataGrid* m_records = nullptr;
    DataGrid* m_persons = nullptr;
    qint64 m_editId = 0; // the customer the panel edits; 0 while adding
};
