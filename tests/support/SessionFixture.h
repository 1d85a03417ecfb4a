#pragma once

#include "ScriptedPrompt.h"
#include "TestDb.h"
#include "session/TDBM.h"

#include <memory>

// What a window test starts from: a fresh application folder, the data module on a fresh
// database with a user logged in by name, and a scripted prompt.
struct SessionFixture
{
    std::unique_ptr<TestDb::HomeDir> home;
    std::unique_ptr<TDBM> dm;
    ScriptedPrompt* prompt = nullptr;

    void start(const QString& userName = {}, const QString& dept = {});
    // The logged-in session, as the window registry hands it to a window.
    Session session() const { return dm->session(); }
    // Deletes the top-level windows left open, then the session; restores the real prompt.
    void finish();
    // Whether a question was asked that the test had queued no answer for.
    bool unexpectedQuestion() const { return prompt && prompt->unexpected; }
};
