#pragma once

#include "session/Session.h"

#include <QDialog>
#include <QHash>

class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QToolButton;

// The waybill detail ("托运单详情"): one stored waybill with all its goods lines and its journal
// rows, read-only; prints it or starts a new waybill.
class TOrderDetail : public QDialog
{
    Q_OBJECT
public:
    explicit TOrderDetail(const Session& session, QWidget* parent = nullptr);

    // Set by the opener before showing (the waybill id as text).
    QString orderid;

    // Reads the waybill (once, when first shown).
    void openWaybill();
    void newOrder();                         // " 新 开 单  "
    void print(const QString& templateFile); // "SaleOrder.fr3" or "SaleOrder1.fr3"
    void showPackaging(int row);             // the 包装 column's button

    QLineEdit* box(const QString& column) const { return m_boxes.value(column); }
    QTableWidget* goods() const { return m_goods; }
    QTableWidget* journal() const { return m_journal; }
    QToolButton* printButton() const { return m_print; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    const Session m_session;
    QLineEdit* addBox(const QString& column);

    bool m_opened = false;
    QHash<QString, QLineEdit*> m_boxes;
    QPlainTextEdit* m_remark = nullptr;
    QTableWidget* m_goods = nullptr;
    QTableWidget* m_journal = nullptr;
    QToolButton* m_print = nullptr;
};
