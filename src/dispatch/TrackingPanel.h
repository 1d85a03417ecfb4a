#pragma once

#include "session/Session.h"

#include <QWidget>

class DataGrid;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The tracking records of one waybill with the editor that adds one, and the "短信提醒" button
// that opens the tracking-message dialog for the chosen record. The goods-tracking list shows it
// under its waybills (message mode 2, with "取消增加" and the send state); the tracking-record
// dialog shows it for its one waybill (mode 1, with the shipper's message preview).
class TrackingPanel : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        int messageMode = 2;
        bool sendState = true; // the "发送状态" column
        bool cancelButton = true;
        bool preview = false; // the shipper message of the chosen record, mode 1
        QString remarkLabel = QStringLiteral("备   注：");
        int margin = 0;
    };

    TrackingPanel(const Session& session, const Options& options, QWidget* parent = nullptr);

    // Shows the records of waybill `orderId` (0: none); an unsaved record is dropped.
    void setOrder(qint64 orderId);
    qint64 orderId() const { return m_orderId; }
    void reload();

    void addRecord();    // "增加记录"
    bool saveRecord();   // "保存记录"
    void cancelRecord(); // "取消增加"
    void sendMessage();  // "短信提醒"
    // The clerk chose tracking record `row` (click or keyboard).
    void chooseRecord(int row);
    bool isAdding() const { return m_adding; }

    DataGrid* records() const { return m_records; }
    QLineEdit* hereBox() const { return m_here; }
    QLineEdit* remarkBox() const { return m_remark; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* messageButton() const { return m_message; }
    QPlainTextEdit* previewBox() const { return m_preview; }

private:
    const Session m_session;
    void setAdding(bool adding);

    Options m_options;
    qint64 m_orderId = 0;
    bool m_adding = false;
    bool m_loading = false;
    QString m_hotline; // the business hotline, read when the first preview is composed
    bool m_hotlineRead = false;
    DataGrid* m_records = nullptr;
    QLineEdit* m_here = nullptr;
    QLineEdit* m_remark = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_message = nullptr;
    QPlainTextEdit* m_preview = nullptr;
};
