#pragma once

#include <functional>

// The client's start-up: connection, login, main window. Returns the process exit code.
int runClient();

// Logs in with `login` (false: the user gave up) and runs the main window until it closes; a
// session a restore ended logs in again. Returns the process exit code.
int runSessions(const std::function<bool()>& login);

class Database;
// Asks to bring a database made by an older client up to this client's schema, and does it.
void offerUpgrade(Database& db);
