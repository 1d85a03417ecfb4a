#pragma once

#include "widgets/Prompt.h"

#include <QList>
#include <QStringList>

// A Prompt for tests: records every message and question, answers questions and dialogs from
// queues the test fills, and fails the test on a question nobody expected.
class ScriptedPrompt : public Prompt
{
public:
    struct Shown
    {
        QString kind; // "message", "question", "input", "open", "save", "printer"
        QString text;  // for "save": the proposed file name
        QString title;
    };

    // Installs a fresh scripted prompt and returns it (owned by Prompt).
    static ScriptedPrompt* install();

    QList<Shown> shown;
    QList<bool> answers;        // questions and printer dialogs, in order
    QStringList texts;          // input dialogs
    QStringList files;          // open/save dialogs
    bool unexpected = false;    // set when a question had no queued answer

    QStringList messages() const;
    QString lastMessage() const;
    void clear();

    void message(QWidget*, const QString& text, const QString& title, Icon) override;
    bool question(QWidget*, const QString& text, const QString& title) override;
    bool inputText(QWidget*, const QString& title, const QString& label, QString* value, bool) override;
    QString openFile(QWidget*, const QString& title, const QString&) override;
    QString saveFile(QWidget*, const QString& title, const QString&, const QString&) override;
    bool choosePrinter(QWidget*, QPrinter*) override;
};
