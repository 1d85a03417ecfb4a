/*
 * Declares the line-carrier directory window. The accessors expose its child widgets, and the add,
 * save, cancel and delete actions are public so they can be driven directly.
 */
#pragma once

#include "logic/CarrierStore.h"
#include "session/Session.h"
#include "widgets/ListWindow.h"

class QLabel;
class RecordPanel;

// The line-carrier directory: list with a filter row, edit panel and look-alike carriers.
class TZhuanXian : public ListWindow
{
    Q_OBJECT
public:
    explicit TZhuanXian(const Session& session, QWidget* parent = nullptr);

    RecordPanel* panel() const { return m_panel; }
    QWidget* side() const { return m_side; } // the edit panel's frame
    DataGrid* lookAlike() const { return m_lookAlike; }
    QLabel* countLabel() const { return m_count; }
    bool adding() const { return m_adding; }

    void addCarrier();
    void saveCarrier();
    void cancelEdit();
    void deleteCarrier();

private:
    const Session m_session;
    static ListSpec makeSpec(TZhuanXian* self);
    void showCurrent();
    void nameTyped(const QString& name);
    void mobileTyped(const QString& mobile);
    void selectId(qint64 id);

    CarrierStore m_store;
    RecordPanel* m_panel = nullptr;
    QWidget* m_side = nullptr;
    DataGrid* m_lookAlike = nullptr;
    QLabel* m_count = nullptr;
    // True from addCarrier until the next showCurrent. While it is true, saveCarrier passes id 0
    // instead of m_editId.
    bool m_adding = false;
    qint64 m_editId = 0;
};
