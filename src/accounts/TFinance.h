#pragma once

#include "logic/LedgerStore.h"
#include "session/Session.h"

#include <QWidget>

class Database;
class DateBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

// "财务凭证中心": the unposted cash-journal rows, vouchers, posting to the company books.
class TFinance : public QWidget
{
    Q_OBJECT
public:
    explicit TFinance(const Session& session, QWidget* parent = nullptr);

    void query();   // "查询"
    void refresh(); // "刷 新": the last query again
    void postCurrent();
    void showOrder();
    void exportRows();
    void openVoucher(PostingKind kind);

    const QList<LedgerRow>& rows() const { return m_rows; }
    DateBox* startEdit() const { return m_start; }
    DateBox* endEdit() const { return m_end; }
    QTableWidget* table() const { return m_table; }
    QLabel* footer() const { return m_footer; }
    QMenu* menu() const { return m_menu; }
    QAction* menuAction(const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(const QList<LedgerRow>& rows);
    // Columns as wide as their contents (the first rows), sharing the table's width.
    void fitColumns();
    QList<int> m_wanted;
    int currentIndex() const;

    const Session m_session;
    Database& m_db;
    LedgerStore m_store;
    std::function<QList<LedgerRow>()> m_last;
    QList<LedgerRow> m_rows;
    DateBox* m_start = nullptr;
    DateBox* m_end = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_footer = nullptr;
    QMenu* m_menu = nullptr;
};
