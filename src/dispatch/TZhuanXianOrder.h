#pragma once

#include "logic/DispatchStore.h"
#include "session/Session.h"
#include "widgets/PickTarget.h"

#include <QDialog>
#include <QHash>

class QAction;
class DateBox;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// The consignment dialog ("货物分发详情"): hands one waybill to a line carrier ("出货") and
// follows it to the end of the carrier relationship: "到货", "付款" and "结单".
class TZhuanXianOrder : public QDialog, public PickTarget
{
    Q_OBJECT
public:
    explicit TZhuanXianOrder(const Session& session, QWidget* parent = nullptr);

    // Set by the opener before showing (the waybill id as text).
    QString OrderID;

    // Openers that only look at the consignment hide "结单", "付款" and "出货"; the
    // collect-on-delivery list also keeps "到货" disabled.
    void hideActions();
    void lockArrival();

    // Reads the waybill and its consignment and sets the buttons as its state allows.
    void reload();
    bool dispatchGoods(); // "出货"
    bool recordArrival(); // "到货"
    bool payCarrier();    // "付款"
    bool settle();        // "结单"
    // Opens the line-carrier pick list, which writes the chosen name into "承运方：".
    void pickCarrier();
    // Recomputes the shown rebate from the fee box (when the clerk leaves it).
    void showRebate();

    void setPickedText(const QString& field, const QString& text) override;

    QLineEdit* box(const QString& column) const { return m_boxes.value(column); }
    QPlainTextEdit* remarkBox() const { return m_remark; }
    DateBox* dateBox() const { return m_date; }
    QToolButton* button(const QString& caption) const { return m_buttons.value(caption); }
    QToolButton* carrierButton() const { return m_pick; }
    const ConsignmentSheet& sheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    const Session m_session;
    QLineEdit* addBox(const QString& column);
    void applyStates(const ActionStates& states);
    void refused(const QString& message);
    void refreshOpener();
    qint64 id() const;

    bool m_opened = false;
    bool m_loaded = false;
    bool m_hidden = false;
    bool m_arrivalLocked = false;
    bool m_dateSet = false; // a new consignment's date defaults to today once
    ConsignmentSheet m_sheet;
    QHash<QString, QLineEdit*> m_boxes;
    QHash<QString, QToolButton*> m_buttons;
    QHash<QString, QAction*> m_actions;
    QPlainTextEdit* m_remark = nullptr;
    DateBox* m_date = nullptr;
    QToolButton* m_pick = nullptr;
};
