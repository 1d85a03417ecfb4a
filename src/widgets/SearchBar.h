#pragma once

#include "widgets/logic/SearchCondition.h"

#include <QWidget>
#include <functional>

class Dialect;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The search bar of list windows: field chooser, operator chooser, value box and the buttons
// "查找", "刷新", "返回". Both choosers only offer their items: the field becomes a column only
// through the window's own list of fields, and the value is always bound.
class SearchBar : public QWidget
{
    Q_OBJECT
public:
    struct Captions
    {
        QString fieldLabel = QStringLiteral("字段名：");
        QString operatorLabel = QStringLiteral("条件：");
        QString search = QStringLiteral("查找");
        QString refresh = QStringLiteral("刷新"); // empty: no refresh button
        QString back = QStringLiteral("返回");
    };

    explicit SearchBar(const SearchSpec& spec, QWidget* parent = nullptr);
    SearchBar(const SearchSpec& spec, const Captions& captions, QWidget* parent = nullptr);

    // The condition for the current choices.
    SqlPart condition(Database& db) const;
    // "%", "=", "<>", ">" or "<" as the operator chooser stands.
    QString currentOperator() const;
    const SearchSpec& spec() const { return m_spec; }

    // Puts a window's own button before "返回" (e.g. the one that drops down the menu).
    void insertButton(QPushButton* button);
    // Appends a window's own widget after the buttons.
    void addTrailing(QWidget* widget);
    // Enter in the value box calls `handler` instead of searching (a list window that looks up a
    // scanned number first).
    void setEnterHandler(std::function<void()> handler) { m_enter = std::move(handler); }

    QComboBox* fieldBox() const { return m_field; }
    QComboBox* operatorBox() const { return m_operator; }
    QLineEdit* valueBox() const { return m_value; }
    QPushButton* searchButton() const { return m_search; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* backButton() const { return m_back; }

signals:
    void searchRequested();
    void refreshRequested();
    void backRequested();

private:
    SearchSpec m_spec;
    QHBoxLayout* m_layout = nullptr;
    QComboBox* m_field = nullptr;
    QComboBox* m_operator = nullptr;
    QLineEdit* m_value = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_back = nullptr;
    std::function<void()> m_enter;
};
