#pragma once

#include "logic/TrackingMessage.h"
#include "session/Session.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SmsAccountBox;

// "货物跟踪短信提醒": the tracking message of one waybill, to its shipper or its consignee.
class THereMsg : public QDialog
{
    Q_OBJECT
public:
    explicit THereMsg(const Session& session, QWidget* parent = nullptr);

    // What the opener puts in before showing it.
    int flag = 1; // 1: from the tracking-record dialog, 2: from the goods-tracking list
    QString fhrmobile, fhfmsg, shrmobile, shfmsg;

    void setMode(int mode) { flag = mode; }
    // Fills the fields and shows the shipper's version.
    void setTexts(const TrackingTexts& texts);
    // The tracking record marked sent once the gateway accepted the message (0: none).
    void setTrackingRecord(qint64 orderHereId) { m_orderHereId = orderHereId; }

    QPlainTextEdit* numberBox() const { return m_numbers; }
    QPlainTextEdit* contentBox() const { return m_content; }
    QPlainTextEdit* statusBox() const { return m_status; }
    QCheckBox* shipperBox() const { return m_shipper; }
    QCheckBox* consigneeBox() const { return m_consignee; }
    QPushButton* sendButton() const { return m_send; }
    SmsAccountBox* accountBox() const { return m_account; }
    QLabel* contentLabel() const { return m_contentLabel; }
    QLabel* countLabel() const { return m_countLabel; }

    void send();

    // Not closed while a request is under way (it would pull the boxes from under the send).
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseShipper();
    void chooseConsignee();
    void updateContentCount();

    const Session m_session;
    qint64 m_orderHereId = 0;
    bool m_shown = false;
    bool m_sending = false;
    QPlainTextEdit* m_numbers;
    QPlainTextEdit* m_content;
    QPlainTextEdit* m_status;
    QLabel* m_countLabel;
    QLabel* m_contentLabel;
    QCheckBox* m_shipper;
    QCheckBox* m_consignee;
    QPushButton* m_send;
    QPushButton* m_close;
    SmsAccountBox* m_account;
};
