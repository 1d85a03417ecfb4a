#include "BackupFile.h"

#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupFile {

namespace {

struct Id
{
    dev_t dev;
    ino_t ino;
    bool operator==(const Id& o) const { return dev == o.dev && ino == o.ino; }
};

// The real file behind a name (links followed); nothing when there is none. stat() opens
// nothing, so SQLite's locks on a database file stay as they are.
std::optional<Id> fileId(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return Id{st.st_dev, st.st_ino};
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString folderProblem(const QString& folder, int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("备份文件夹 %1 不存在，请先建立它或另选位置。").arg(native(folder));
    case ENOTDIR:
        return QStringLiteral("备份位置 %1 不是文件夹，请另选位置。").arg(native(folder));
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("备份文件夹 %1 是只读的（没有写入权限），请另选位置（最好是另一块磁盘或 U 盘）。")
            .arg(native(folder));
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("备份文件夹 %1 所在的磁盘已满，请清理磁盘或另选位置。").arg(native(folder));
    default:
        return QStringLiteral("无法在备份文件夹 %1 中写入文件：%2").arg(native(folder), errnoText(error));
    }
}

// The files SQLite may keep beside a file it has open.
const QStringList kCompanions = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

// Whether `entry` is a temporary file (or one of SQLite's files beside it) of a backup to `name`:
// "<name>.XXXXXX.part", or "<name>.part" of older versions.
bool isTemporaryOf(const QString& entry, const QString& name)
{
    if (!entry.startsWith(name + u'.')) return false;
    QString rest = entry.mid(name.size() + 1);
    for (const QString& c : kCompanions)
        if (!c.isEmpty() && rest.endsWith(c)) rest.chop(c.size());
    if (rest == u"part") return true;
    return rest.size() == 11 && rest.endsWith(QStringLiteral(".part"));
}

// The final name a temporary file in a folder is for; empty when it is none of ours.
QString finalNameOf(const QString& entry)
{
    static const QRegularExpression re(QStringLiteral("^(.+?)\\.(?:[A-Za-z0-9]{6}\\.)?part(?:-wal|-shm|-journal)?$"));
    const QRegularExpressionMatch m = re.match(entry);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Takes the exclusive lock of `lockFile` without waiting. Returns the descriptor holding it, -1 with
// errno set when the file cannot be made, -2 when another backup holds it.
int takeLock(const QString& lockFile)
{
    const QByteArray path = QFile::encodeName(lockFile);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK || e == EINTR) return -2;
            errno = e;
            return -1;
        }
        // Its last holder may have removed the file between our open and our lock: the lock is then
        // on a file nobody else will look at, and the name must be locked anew.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    return -2;
}

void releaseLock(const QString& lockFile, int fd)
{
    if (fd < 0) return;
    // Removed while still held, so the next one to lock the name makes a new file.
    ::unlink(QFile::encodeName(lockFile).constData());
    ::close(fd);
}

void removeTemporaries(const QString& folder, const QString& name, QStringList* removed = nullptr)
{
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (isTemporaryOf(e, name) && QFile::remove(QDir(folder).filePath(e)) && removed) *removed << e;
}

int syncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = 0;
    if (::fsync(fd) != 0) result = errno;
    ::close(fd);
    return result;
}

} // namespace

bool isDatabaseFile(const QString& database, const QString& file)
{
    const QString db = QFileInfo(database.trimmed()).absoluteFilePath();
    QStringList bases{db};
    // SQLite keeps its -wal and -shm beside the real file when the name is a link.
    const QString real = QFileInfo(db).canonicalFilePath();
    if (!real.isEmpty() && real != db) bases << real;

    const QFileInfo target(QFileInfo(file).absoluteFilePath());
    const std::optional<Id> targetId = fileId(target.filePath());
    const std::optional<Id> targetFolder = fileId(target.absolutePath());
    for (const QString& base : bases)
        for (const QString& c : kCompanions) {
            const QFileInfo companion(base + c);
            if (targetId && fileId(companion.filePath()) == targetId) return true;
            if (targetFolder && companion.fileName() == target.fileName() &&
                fileId(companion.absolutePath()) == targetFolder)
                return true;
        }
    return false;
}

bool inFolder(const QString& file, const QString& folder)
{
    const std::optional<Id> a = fileId(QFileInfo(QFileInfo(file).absoluteFilePath()).absolutePath());
    return a && a == fileId(folder);
}

Target::Target(const QString& file) : m_file(QFileInfo(file).absoluteFilePath())
{
    const QFileInfo info(m_file);
    const QString folder = info.absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists()) throw DbError(folderProblem(folder, ENOENT));
    if (!folderInfo.isDir()) throw DbError(folderProblem(folder, ENOTDIR));
    if (info.isDir()) throw DbError(QStringLiteral("%1 是一个文件夹，请给备份文件起一个名字。").arg(native(m_file)));

    m_lockFile = m_file + QStringLiteral(".lock");
    m_lock = takeLock(m_lockFile);
    if (m_lock == -2)
        throw DbError(QStringLiteral("另一个备份正在写入 %1，请等它完成后再试，或另选文件名。").arg(native(m_file)));
    if (m_lock < 0) throw DbError(folderProblem(folder, errno));

    // With the name locked, temporary files of it belong to backups that were killed.
    removeTemporaries(folder, info.fileName());

    QByteArray name = QFile::encodeName(m_file + QStringLiteral(".XXXXXX.part"));
    const int fd = ::mkostemps(name.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        releaseLock(m_lockFile, m_lock);
        throw DbError(folderProblem(folder, e));
    }
    ::close(fd);
    m_temporary = QFile::decodeName(name);
}

Target::~Target()
{
    if (!m_committed)
        for (const QString& c : kCompanions)
            QFile::remove(m_temporary + c);
    releaseLock(m_lockFile, m_lock);
}

void Target::commit()
{
    // Written without syncs by SQLite (a half-written file is thrown away): synced here in full,
    // then renamed, then the folder synced, so the name and the content survive a power cut.
    if (const int e = syncPath(m_temporary, O_RDONLY))
        throw DbError(QStringLiteral("无法把备份写入磁盘 %1：%2").arg(native(m_file), errnoText(e)));
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_file).constData()) != 0) {
        const int e = errno;
        throw DbError(QStringLiteral("无法写入备份文件 %1：%2").arg(native(m_file), errnoText(e)));
    }
    m_committed = true;
    const int e = syncPath(QFileInfo(m_file).absolutePath(), O_RDONLY | O_DIRECTORY);
    if (e && e != EINVAL)
        throw DbError(
            QStringLiteral("备份文件 %1 已写好，但无法确认它已写入磁盘：%2").arg(native(m_file), errnoText(e)));
}

QStringList removeLeftovers(const QString& folder, const QString& pattern)
{
    const QRegularExpression wanted(QRegularExpression::wildcardToRegularExpression(pattern));
    QStringList finals;
    for (const QString& e : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QString f = finalNameOf(e);
        if (f.isEmpty() && e.endsWith(QStringLiteral(".lock"))) f = e.chopped(5);
        if (!f.isEmpty() && wanted.match(f).hasMatch() && !finals.contains(f)) finals << f;
    }
    QStringList removed;
    for (const QString& f : finals) {
        const QString lockFile = QDir(folder).filePath(f + QStringLiteral(".lock"));
        const int fd = takeLock(lockFile);
        if (fd < 0) continue; // a backup to that name is running
        removeTemporaries(folder, f, &removed);
        releaseLock(lockFile, fd);
    }
    return removed;
}

} // namespace BackupFile
