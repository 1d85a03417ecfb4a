#pragma once

class QWidget;

// The embedded database's backup of the day into backup/ of the application folder, taken on a
// thread of its own at the day's first login (the last 14 are kept). A failure is shown once and
// written to syslog; it never holds up the login.
namespace AutoBackup {
// Starts it when the connection is the embedded database and today's backup is missing. Returns
// whether a backup was started.
bool start(QWidget* parent = nullptr);
// Waits for a running backup (at exit, and in tests).
void wait();
} // namespace AutoBackup
