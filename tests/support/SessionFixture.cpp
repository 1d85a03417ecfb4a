#include "SessionFixture.h"

#include <QApplication>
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
    for (QWidget* w : QApplication::topLevelWidgets())
        delete w;
    Prompt::install(nullptr);
    prompt = nullptr;
    dm.reset();
    home.reset();
}
