#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class QPrinter;

// Every message box, question, file dialog and printer dialog goes through here, so that tests
// can script the answers and see what the user would have been shown.
class Prompt
{
public:
    enum class Icon { Information, Warning, Critical, Question };

    virtual ~Prompt() = default;

    // A message with an OK button. Title defaults to "提示".
    virtual void message(QWidget* parent, const QString& text, const QString& title = QStringLiteral("提示"),
                         Icon icon = Icon::Information) = 0;
    // A Yes/No question; true for Yes.
    virtual bool question(QWidget* parent, const QString& text, const QString& title = QStringLiteral("提示")) = 0;
    // A line of text; empty optional when cancelled.
    virtual bool inputText(QWidget* parent, const QString& title, const QString& label, QString* value,
                           bool password = false) = 0;
    // File dialogs; empty text when cancelled.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& filter) = 0;
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                             const QString& filter) = 0;
    // The printer dialog; false when cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter* printer) = 0;

    // The one instance in use. Defaults to the real dialogs.
    static Prompt& instance();
    // Tests install a scripted prompt; passing nullptr restores the real one.
    static void install(std::unique_ptr<Prompt> prompt);

    // Shorthands for instance().
    static void info(QWidget* parent, const QString& text, const QString& title = QStringLiteral("提示"))
    {
        instance().message(parent, text, title, Icon::Information);
    }
    static void error(QWidget* parent, const QString& text, const QString& title = QStringLiteral("错误"))
    {
        instance().message(parent, text, title, Icon::Critical);
    }
    static bool ask(QWidget* parent, const QString& text, const QString& title = QStringLiteral("提示"))
    {
        return instance().question(parent, text, title);
    }
};

// Runs a user action; database and conversion errors and a record found gone are shown through
// Prompt (the open transaction has already been rolled back by Database::transaction). Returns
// false on error.
bool guarded(QWidget* parent, const std::function<void()>& action);
