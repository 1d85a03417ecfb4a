#pragma once

#include "logic/CollectionStore.h"
#include "session/Session.h"

#include <QDateTime>
#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;

// A collection or payment against one waybill: shows the waybill and the amount due, and books
// the confirmed amount. Each kind of money has its own class below.
class CollectionDialog : public QDialog
{
    Q_OBJECT
public:
    CollectionDialog(const Session& session, CollectionKind kind, const QString& className, QWidget* parent = nullptr);

    // Set by the opener before showing: the waybill id as text, and whether to prepare the
    // collection (every opener sets it).
    QString OrderID;
    bool Finance = false;

    CollectionKind kind() const { return m_kind; }
    // Reads the waybill and fills the boxes; once, when first shown.
    void prepare();
    // "收款" / "付款": true when the money was booked and the dialog closed.
    bool collect();

    QLineEdit* box(const QString& name) const;
    QPushButton* collectButton() const { return m_collect; }

signals:
    // The money was booked; the list it came from refreshes.
    void collected();
    // Another workstation got there first: nothing was booked, and the list is out of date.
    void refused();

protected:
    void showEvent(QShowEvent* e) override;

private:
    const Session m_session;
    CollectionKind m_kind;
    bool m_prepared = false;
    bool m_ready = false;
    // The last attempt's COMMIT went unanswered: the waybill is read again before collecting again.
    bool m_outcomeUnknown = false;
    QDateTime m_opened;
    CollectionSheet m_sheet;
    QLineEdit* m_number = nullptr;
    QLineEdit* m_customer = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_remark = nullptr;
    QLineEdit* m_due = nullptr;
    QLineEdit* m_fee = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_note = nullptr;
    QPushButton* m_collect = nullptr;
};
