#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// A plain INI file that people can read and edit: "[Section]" lines and "Key=Value" lines,
// values written as they are (no quoting, no escapes), other lines kept in place. Keys are
// addressed as "Section/Key". Changes are written by sync() and on destruction.
class IniFile
{
public:
    explicit IniFile(const QString& path);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    bool contains(const QString& key) const;
    // Writes the file if anything changed; false when it could not be written.
    bool sync();

private:
    int find(const QString& section, const QString& name) const;
    QString m_path;
    QStringList m_lines;
    bool m_dirty = false;
};
