/*
 * Holds an INI file as its list of text lines, so edits change or insert single lines and leave
 * comments, blank lines and order as they were. Every lookup scans the lines again, matching
 * section and key names without regard to case, and keys without a slash go to General. setValue
 * marks the list dirty, and sync writes it in one step through QSaveFile with owner-only
 * permissions; the destructor calls sync too.
 */
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>

namespace {
void splitKey(const QString& key, QString* section, QString* name)
{
    const int slash = key.indexOf(u'/');
    *section = slash < 0 ? QStringLiteral("General") : key.left(slash);
    *name = slash < 0 ? key : key.mid(slash + 1);
}

QString sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    // "[ ]" yields an empty name, which every caller treats as an ordinary line rather than a
    // section.
    if (t.startsWith(u'[') && t.endsWith(u']')) return t.mid(1, t.size() - 2).trimmed();
    return {};
}
} // namespace

IniFile::IniFile(const QString& path) : m_path(path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        QString text = QString::fromUtf8(f.readAll());
        // CRLF files are read as LF, and sync writes LF only, so a file with CRLF endings is
        // converted on its first change.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_lines = text.split(u'\n');
        // Drops the empty piece a trailing newline leaves, so sync does not add a blank line each
        // time. A missing or unreadable file leaves the list empty, and the first sync creates it.
        if (!m_lines.isEmpty() && m_lines.last().isEmpty()) m_lines.removeLast();
    }
}

IniFile::~IniFile()
{
    sync();
}

int IniFile::find(const QString& section, const QString& name) const
{
    bool inSection = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString s = sectionOf(m_lines[i]);
        if (!s.isEmpty()) {
            // Each block of a repeated section is searched, and the first matching key wins.
            inSection = s.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection) continue;
        const int eq = m_lines[i].indexOf(u'=');
        // eq > 0 skips lines that start with '='; keys above the first section header are never
        // found, not even for General.
        if (eq > 0 && m_lines[i].left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QVariant IniFile::value(const QString& key, const QVariant& fallback) const
{
    QString section, name;
    splitKey(key, &section, &name);
    const int i = find(section, name);
    if (i < 0) return fallback;
    // The value comes back as a trimmed QString inside the QVariant; "Port = 9991 " gives "9991".
    return m_lines[i].mid(m_lines[i].indexOf(u'=') + 1).trimmed();
}

bool IniFile::contains(const QString& key) const
{
    QString section, name;
    splitKey(key, &section, &name);
    return find(section, name) >= 0;
}

void IniFile::setValue(const QString& key, const QVariant& value)
{
    QString section, name;
    splitKey(key, &section, &name);
    // One line per value: a line break would start a new key.
    QString text = value.toString();
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    const QString line = name + u'=' + text;
    const int i = find(section, name);
    if (i >= 0) {
        // Writing an identical line keeps the file clean, so sync writes nothing.
        if (m_lines[i] != line) {
            m_lines[i] = line;
            m_dirty = true;
        }
        return;
    }
    int sectionLine = -1;
    for (int j = 0; j < m_lines.size(); ++j)
        if (sectionOf(m_lines[j]).compare(section, Qt::CaseInsensitive) == 0) sectionLine = j;
    if (sectionLine < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty()) m_lines << QString();
        m_lines << u'[' + section + u']' << line;
    } else {
        int at = sectionLine + 1;
        while (at < m_lines.size() && sectionOf(m_lines[at]).isEmpty() && !m_lines[at].trimmed().isEmpty()) ++at;
        m_lines.insert(at, line);
    }
    m_dirty = true;
}

bool IniFile::sync()
{
    if (!m_dirty) return true;
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file whole.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write((m_lines.join(u'\n') + u'\n').toUtf8());
    // On failure m_dirty stays true, so a later sync or the destructor tries again.
    if (!f.commit()) return false;
    m_dirty = false;
    return true;
}
