#pragma once

#include <QString>
#include <QStringList>

// Where a backup file is written: the real file behind a name, the temporary file beside the
// final one, the lock on the final name and the syncs that make a finished backup durable.
namespace BackupFile {

// Whether `file` is the SQLite database `database` or one of the files SQLite keeps beside it
// (-wal, -shm, -journal), compared by the real files (device and inode, links resolved), whether
// `file` exists yet or not.
bool isDatabaseFile(const QString& database, const QString& file);

// Whether `file` lies in `folder`, both compared by the real folder.
bool inFolder(const QString& file, const QString& folder);

// A backup on its way to `file`: the folder checked, the final name locked against a second
// backup, leftovers of killed backups to the same name removed, and a temporary file of its own
// made in the same folder. Until commit() the final file is untouched; without it the temporary
// file is removed. Throws DbError with what went wrong, in the user's terms.
class Target
{
public:
    explicit Target(const QString& file);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    QString temporary() const { return m_temporary; }
    // Syncs the temporary file, renames it to the final name and syncs the folder.
    void commit();

private:
    QString m_file;
    QString m_temporary;
    QString m_lockFile;
    int m_lock = -1;
    bool m_committed = false;
};

// Removes what killed backups left in `folder` (temporary files of names matching `pattern`, e.g.
// "KAVO-*.bak", whose final name no running backup holds). Returns the names removed.
QStringList removeLeftovers(const QString& folder, const QString& pattern);

} // namespace BackupFile
