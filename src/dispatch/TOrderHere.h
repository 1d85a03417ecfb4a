#pragma once

#include "session/Session.h"

#include <QDialog>

class QLineEdit;
class TrackingPanel;

// The tracking-record dialog ("订单跟踪记录") of one waybill: its tracking records, adding one,
// and the tracking message to the shipper.
class TOrderHere : public QDialog
{
    Q_OBJECT
public:
    explicit TOrderHere(const Session& session, QWidget* parent = nullptr);

    // Set by the opener before showing (the waybill id as text).
    QString orderid;

    // Reads the waybill and its records (once, when first shown).
    void openWaybill();

    QLineEdit* box(const QString& column) const;
    TrackingPanel* tracking() const { return m_tracking; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    const Session m_session;
    bool m_opened = false;
    TrackingPanel* m_tracking = nullptr;
};
