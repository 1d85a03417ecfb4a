#pragma once

#include "GoodsGrid.h"
#include "MoneyStrip.h"
#include "logic/WaybillForm.h"
#include "logic/WaybillRules.h"
#include "session/Session.h"
#include "widgets/PickTarget.h"

#include <QDialog>
#include <QList>

class ChoiceBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QAction;

// The waybill entry window ("收货开单"): enters a new waybill, a copy of a stored one, or modifies
// a stored one; checks the money fields, numbers and stores it, and prints it.
class TNewOrder : public QDialog, public PickTarget
{
    Q_OBJECT
public:
    enum class State { Empty, Entering, Modifying, Saved, Cancelled };

    explicit TNewOrder(const Session& session, QWidget* parent = nullptr);
    ~TNewOrder() override;

    // Set by the opener before the window is shown.
    QString orderid;
    bool CopyOrder = false;
    bool EditOrder = false;

    State state() const { return m_state; }

    // The toolbar's actions.
    void startNew();                         // " 开 新 单  "
    bool save();                             // "保 存"; true when stored
    void cancelEntry();                      // "取 消"
    void print(const QString& templateFile); // "SaleOrder.fr3" or "SaleOrder1.fr3"

    // Applies the opener's mode (once, when first shown).
    void openWaybill();

    // Written by the customer pick, as if typed.
    void setPickedText(const QString& field, const QString& text) override;

    // Set by every successful save; the waybill list is refreshed when an entry window closes.
    static bool savedFlag();

    // Controls by their column name, for the pick list and tests ("发货方", "运费_2", ...).
    QWidget* control(const QString& name) const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Session m_session;
    void buildUi();
    void fillLists();
    void setState(State s);
    void setDataEnabled(bool on);
    WaybillForm formFromScreen() const;
    void showHeader(const WaybillForm& f);
    void showRows(const GoodsRows& rows);
    void clearHeader();
    void clearRows();
    void newDefaults();
    // What leaving a box does (total, collected money, rebate, payment type); throws ConversionError.
    void applyLeaveRules(QWidget* box);
    // The same on moving to another box of the window, reporting a bad value once.
    void leftBox(QWidget* box);
    void recomputeTotal();
    // The payment-type rule for the type in the box, once per choice; `picked` from the list.
    void choosePaymentType(bool picked);
    void rememberDestination(const QString& branch);
    void pickShipper();
    // The box a failed save check points at.
    QWidget* boxFor(WaybillRules::CheckedBox box) const;

    State m_state = State::Empty;
    bool m_opened = false;
    bool m_filling = false;
    bool m_quietLeave = false;
    QString m_leaveError;          // the conversion error last reported on leaving a box
    QString m_appliedPaymentType;  // the payment type whose rule the boxes show
    QString m_saveToken;           // the new entry's key, from its first save attempt until stored
    bool m_outcomeUnknown = false; // the last save's COMMIT went unanswered: look it up before saving again

    QToolButton* m_newButton = nullptr;
    QToolButton* m_saveButton = nullptr;
    QToolButton* m_cancelButton = nullptr;
    QToolButton* m_printButton = nullptr;
    QToolButton* m_backButton = nullptr;

    QLineEdit* m_number = nullptr;
    QComboBox* m_origin = nullptr;
    QComboBox* m_destination = nullptr;
    QDateTimeEdit* m_date = nullptr;
    QLineEdit* m_shipper = nullptr;
    QToolButton* m_pick = nullptr;
    QLineEdit* m_shipperMobile = nullptr;
    QLineEdit* m_shipperAddress = nullptr;
    QLineEdit* m_consignee = nullptr;
    QLineEdit* m_consigneeMobile = nullptr;
    QLineEdit* m_consigneeAddress = nullptr;

    GoodsGrid m_goods;

    MoneyStrip m_money;
    QLineEdit* m_total = nullptr;
    QComboBox* m_issuer = nullptr;
    QPlainTextEdit* m_remark = nullptr;

    QDateTime m_createdAt; // 开单日期 of the record being entered
    WaybillLocks m_locks;  // of the stored waybill being modified
    QList<QWidget*> m_dataBoxes;
    QList<QWidget*> m_chargeBoxes;
};
