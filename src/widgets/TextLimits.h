#pragma once

#include <QList>
#include <QPointer>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

// Bounds on what a clerk can type or paste into the text boxes of an entry form: no real name,
// address or remark comes near them, and a box that takes anything takes a mistaken paste of a
// whole document too. Text the form is given to show (a stored row) is never cut: a box holding
// longer text keeps it whole and can only be shortened.
namespace TextLimits {
constexpr int kLine = 200; // a one-line box: names, addresses, numbers
constexpr int kText = 500; // a remark box: as much as a text column holds on SQL Server

// Bounds every one-line box (editable drop-downs included) in and under `form` that has no bound
// of its own, and every plain-text box.
void bound(QWidget* form);

// While it lives, code may put text of any length into the boxes under `form`; when it ends, each
// box is bounded again, to its former bound or the length of what it now holds.
class Loading
{
public:
    explicit Loading(QWidget* form);
    ~Loading();
    Loading(const Loading&) = delete;
    Loading& operator=(const Loading&) = delete;

private:
    struct Box
    {
        QPointer<QLineEdit> edit;
        int bound;
    };
    QList<Box> m_lines;
    QList<QPointer<QPlainTextEdit>> m_texts;
};
} // namespace TextLimits
