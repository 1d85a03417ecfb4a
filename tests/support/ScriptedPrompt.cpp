/*
 * Records each dialog request as a Shown entry, in call order, and answers it from queues the test
 * fills beforehand. Questions and printer dialogs take from answers, input dialogs from texts, and
 * open and save dialogs from files. An empty queue gives false or an empty string, and only an
 * unanswered question also sets unexpected.
 */
#include "ScriptedPrompt.h"

ScriptedPrompt* ScriptedPrompt::install()
{
    auto p = std::make_unique<ScriptedPrompt>();
    // Taken before the move, because p is empty once ownership passes to Prompt.
    ScriptedPrompt* raw = p.get();
    Prompt::install(std::move(p));
    return raw;
}

QStringList ScriptedPrompt::messages() const
{
    QStringList out;
    for (const Shown& s : shown)
        if (s.kind == u"message") out << s.text;
    return out;
}

QString ScriptedPrompt::lastMessage() const
{
    const QStringList m = messages();
    return m.isEmpty() ? QString() : m.last();
}

void ScriptedPrompt::clear()
{
    shown.clear();
    answers.clear();
    texts.clear();
    files.clear();
    unexpected = false;
}

void ScriptedPrompt::message(QWidget*, const QString& text, const QString& title, Icon)
{
    shown.append({QStringLiteral("message"), text, title});
}

bool ScriptedPrompt::question(QWidget*, const QString& text, const QString& title)
{
    shown.append({QStringLiteral("question"), text, title});
    if (answers.isEmpty()) {
        unexpected = true;
        return false;
    }
    return answers.takeFirst();
}

bool ScriptedPrompt::inputText(QWidget*, const QString& title, const QString&, QString* value, bool)
{
    shown.append({QStringLiteral("input"), QString(), title});
    if (texts.isEmpty()) return false;
    *value = texts.takeFirst();
    return true;
}

QString ScriptedPrompt::openFile(QWidget*, const QString& title, const QString&)
{
    shown.append({QStringLiteral("open"), QString(), title});
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString ScriptedPrompt::saveFile(QWidget*, const QString& title, const QString& suggestedName, const QString&)
{
    shown.append({QStringLiteral("save"), suggestedName, title});
    return files.isEmpty() ? QString() : files.takeFirst();
}

bool ScriptedPrompt::choosePrinter(QWidget*, QPrinter*)
{
    shown.append({QStringLiteral("printer"), QString(), QString()});
    // Shares the answers queue with question, so the test must queue both kinds in the order the
    // code asks them. Unlike question, an empty queue here does not set unexpected.
    return answers.isEmpty() ? false : answers.takeFirst();
}
