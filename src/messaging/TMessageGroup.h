#pragma once

#include "logic/CustomerNumbers.h"
#include "session/Session.h"

#include <QDialog>
#include <QSet>
#include <QTimer>

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QWidget;
class SmsAccountBox;
class Database;

// "短信群发": one text to many mobile numbers, typed, pasted or collected from the customers.
class TMessageGroup : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxContent = 130;
    static constexpr int kPanelWidth = 335;
    static constexpr int kOneByOneInterval = 30000;

    explicit TMessageGroup(const Session& session, QWidget* parent = nullptr);

    QPlainTextEdit* numberBox() const { return m_numbers; }
    QPlainTextEdit* contentBox() const { return m_content; }
    QPlainTextEdit* statusBox() const { return m_status; }
    QPushButton* batchButton() const { return m_batch; }
    QPushButton* oneByOneButton() const { return m_oneByOne; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* customersButton() const { return m_customers; }
    QWidget* customerPanel() const { return m_panel; }
    QComboBox* gradeBox() const { return m_grade; }
    QTableWidget* customerGrid() const { return m_grid; }
    QMenu* customerMenu() const { return m_menu; }
    SmsAccountBox* accountBox() const { return m_account; }
    QLabel* countLabel() const { return m_countLabel; }
    // The one-by-one sender's timer (30 s); tests drive its ticks through tick().
    QTimer* oneByOneTimer() { return &m_timer; }

    // The advertisement the content box starts with.
    static QString defaultAdvertisement(Database& db, const QString& branch);

    void sendBatches();
    void startOneByOne();
    void tick();
    void stopOneByOne();
    void toggleCustomers();
    void loadCustomers(const QString& grade);
    void addCurrentMobile();
    void addAllMobiles();
    void exportMobiles();

    // Not closed while a request is under way (it would pull the boxes from under the send).
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void limitContent();
    void finishOneByOne();

    const Session m_session;
    Database& m_db;
    bool m_shown = false;
    bool m_sending = false;
    QTimer m_timer;
    QSet<QString> m_refused; // numbers not accepted during this one-by-one run
    QSet<QString> m_unsure;  // of those, the ones the gateway may have sent (no clear answer)
    int m_accepted = 0;
    QList<CustomerNumbers::Row> m_rows;

    QPlainTextEdit* m_numbers;
    QPlainTextEdit* m_content;
    QPlainTextEdit* m_status;
    QLabel* m_countLabel;
    QPushButton* m_batch;
    QPushButton* m_oneByOne;
    QPushButton* m_stop;
    QPushButton* m_customers;
    QWidget* m_panel;
    QComboBox* m_grade;
    QTableWidget* m_grid;
    QMenu* m_menu;
    SmsAccountBox* m_account;
};
