#pragma once

#include "session/Session.h"

#include <QDateTime>
#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// The cancellation dialog ("业务退单"): takes a waybill out of business with a reason.
class TOrderTDDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TOrderTDDialog(const Session& session, QWidget* parent = nullptr);

    // Set by the opener before showing (the waybill id as text).
    QString OrderID;

    void openWaybill(); // once, when first shown
    // "退单": true when the waybill was cancelled.
    bool repeal();

    QPlainTextEdit* reasonBox() const { return m_reason; }
    QLineEdit* box(const QString& name) const;
    QTableWidget* goods() const { return m_goods; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    const Session m_session;
    bool m_opened = false;
    QDateTime m_when;
    QLineEdit* m_number = nullptr;
    QLineEdit* m_shipper = nullptr;
    QLineEdit* m_consignee = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_time = nullptr;
    QTableWidget* m_goods = nullptr;
    QPlainTextEdit* m_reason = nullptr;
};
