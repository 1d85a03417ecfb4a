#pragma once

#include <QStringList>

// karvel-db backup | restore | copy, each with its own options and --help.
namespace BackupCommands {
bool handles(const QString& command);
// `arguments` as QCoreApplication::arguments() gives them. Exit codes: 0 done, 1 failed (nothing
// changed in the target), 2 wrong use, 3 cancelled.
int run(const QStringList& arguments);
} // namespace BackupCommands
