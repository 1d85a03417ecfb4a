#include "SessionFixture.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

void SessionFixture::start(const QString& userName, const QString& dept)
{
    home = std::make_unique<TestDb::HomeDir>();
    dm = std::make_unique<TDBM>();
    dm->setDatabase(TestDb::fresh());
    dm->UserName = userName;
    dm->Dept = dept;
    prompt = ScriptedPrompt::install();
}

void SessionFixture::finish()
{
    // Menus and popups are top-level too but belong to a window: deleting the window deletes them.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parentWidget()) windows << w;
    for (const QPointer<QWidget>& w : windows)
        delete w.data();
    Prompt::install(nullptr);
    prompt = nullptr;
    dm.reset();
    home.reset();
}
