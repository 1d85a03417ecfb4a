/*
 * Supplies the default Prompt built on Qt's modal dialogs, a replaceable process-wide instance,
 * and guarded(), which runs an action and turns what it throws into a message. guarded() reports
 * through Prompt::instance(), so whichever prompt install() last put in place receives both
 * ordinary dialogs and error reports.
 */
#include "Prompt.h"

#include "FileDialogs.h"

#include "data/DbError.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace {

class DialogPrompt : public Prompt
{
public:
    void message(QWidget* parent, const QString& text, const QString& title, Icon icon) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(title);
        box.setText(text);
        switch (icon) {
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        box.setStandardButtons(QMessageBox::Ok);
        // Captions are set after setStandardButtons, since button() returns null for a button the
        // box does not have.
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.exec();
    }
    bool question(QWidget* parent, const QString& text, const QString& title) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(title);
        box.setText(text);
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        // No is the default, so a stray Enter answers a question with No.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    bool inputText(QWidget* parent, const QString& title, const QString& label, QString* value, bool password) override
    {
        bool ok = false;
        const QString v = QInputDialog::getText(parent, title, label, password ? QLineEdit::Password : QLineEdit::Normal,
                                                *value, &ok);
        // On cancel the caller's text is left as it was.
        if (ok) *value = v;
        return ok;
    }
    QString openFile(QWidget* parent, const QString& title, const QString& filter) override
    {
        return FileDialogs::openFile(parent, title, filter);
    }
    QString saveFile(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter) override
    {
        return FileDialogs::saveFile(parent, title, suggestedName, filter);
    }
    bool choosePrinter(QWidget* parent, QPrinter* printer) override
    {
        QPrintDialog dialog(printer, parent);
        dialog.setWindowTitle(QStringLiteral("打印"));
        return dialog.exec() == QDialog::Accepted;
    }
};

std::unique_ptr<Prompt>& current()
{
    // Created on first use; the function-local static gives instance() and install() one shared
    // slot.
    static std::unique_ptr<Prompt> p = std::make_unique<DialogPrompt>();
    return p;
}

} // namespace

Prompt& Prompt::instance()
{
    return *current();
}

void Prompt::install(std::unique_ptr<Prompt> prompt)
{
    // A null prompt falls back to a fresh DialogPrompt, so instance() never dereferences an empty
    // pointer.
    current() = prompt ? std::move(prompt) : std::make_unique<DialogPrompt>();
}

bool guarded(QWidget* parent, const std::function<void()>& action)
{
    // Handlers are tried in order, so ConversionError and RecordGone are matched before the
    // broader DbError and std::exception handlers. The first shows as a warning, the second as
    // information.
    try {
        action();
        return true;
    } catch (const ConversionError& e) {
        Prompt::instance().message(parent, e.message(), QStringLiteral("提示"), Prompt::Icon::Warning);
    } catch (const RecordGone& e) {
        Prompt::instance().message(parent, e.message(), QStringLiteral("提示"), Prompt::Icon::Information);
    } catch (const DbError& e) {
        // A lost connection, a full disk or a read-only database is said in the message's own first words.
        Prompt::instance().message(parent,
                                   e.kind() == DbError::Kind::Failed
                                       ? QStringLiteral("数据库操作失败，本次操作未保存。\n\n") + e.message()
                                       : e.message(),
                                   QStringLiteral("错误"), Prompt::Icon::Critical);
    } catch (const std::exception& e) {
        // e.what() is narrow text, read in the local 8-bit encoding.
        Prompt::instance().message(parent, QStringLiteral("操作失败：") + QString::fromLocal8Bit(e.what()),
                                   QStringLiteral("错误"), Prompt::Icon::Critical);
    }
    // Reached only after one of the handlers has shown its message.
    return false;
}
