#pragma once

// The client's start-up: connection, login, main window. Returns the process exit code.
int runClient();

class Database;
// Asks to bring a database made by an older client up to this client's schema, and does it.
void offerUpgrade(Database& db);
