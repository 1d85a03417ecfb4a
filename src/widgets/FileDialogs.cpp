/*
 * Sets up the client's open and save dialogs so they start in a usable folder and show files by
 * name alone. openFile and saveFile build a non-native QFileDialog, hand it to prepare, and, after
 * acceptance, store the chosen file's folder with rememberFolder. prepare converts the filter with
 * qtFilter and picks the start folder through startFolder, which reads the folder remembered under
 * settingsKey. The only shared state is the application folder string; setApplicationFolder must
 * be called first, because until then no folder is kept out of the dialogs.
 */
#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace FileDialogs {

namespace {
// A function-local static, so it lasts for the whole process; while it is empty,
// insideApplicationFolder is false for every folder.
QString& applicationFolder()
{
    static QString path;
    return path;
}

// Each call opens the same per-user INI store, so values written by rememberFolder are read back
// by startFolder.
QSettings folderSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Karvel"), QStringLiteral("folders"));
}

QString settingsKey(const QString& filter)
{
    // One remembered folder per kind of file: the patterns of the filter name the kind.
    QString key = qtFilter(filter).toLower();
    // Example: "Excel|*.xlsx" gives "excel (*.xlsx)", which becomes "excel_*.xlsx_" and the key
    // "last/excel_*.xlsx_". "any" is used only when the key ends up empty, as it does for an empty
    // filter.
    key.replace(QRegularExpression(QStringLiteral("[^a-z0-9*.]+")), QStringLiteral("_"));
    return QStringLiteral("last/") + (key.isEmpty() ? QStringLiteral("any") : key);
}

bool insideApplicationFolder(const QString& folder)
{
    const QString app = applicationFolder();
    if (app.isEmpty() || folder.isEmpty()) return false;
    // Both paths are made absolute and cleaned so that relative paths and ".." compare alike.
    // Adding the "/" keeps a sibling such as "app2" from counting as inside "app".
    const QString a = QDir::cleanPath(QFileInfo(app).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return f == a || f.startsWith(a + u'/');
}

} // namespace

QString documentsFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath creates a missing documents folder. If that fails, or the folder lies in the
    // application folder, home is tried, and the root is the last resort without any check.
    if (!docs.isEmpty() && QDir().mkpath(docs) && !insideApplicationFolder(docs)) return docs;
    const QString home = QDir::homePath();
    if (!insideApplicationFolder(home)) return home;
    return QDir::rootPath();
}

NameOnlyIconProvider::NameOnlyIconProvider()
{
    // Custom folder icons come from reading files inside the folders.
    setOptions(DontUseCustomDirectoryIcons);
}

QIcon NameOnlyIconProvider::icon(IconType type) const
{
    return QFileIconProvider::icon(type);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const
{
    // The platform's icons look into the file (content type); the generic ones do not.
    if (info.isRoot()) return QFileIconProvider::icon(Drive);
    if (info.isDir()) return QFileIconProvider::icon(Folder);
    return QFileIconProvider::icon(File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const
{
    if (info.isDir()) return QStringLiteral("文件夹");
    // MatchExtension looks only at the name and never opens the file. With no match, the type is
    // the upper-cased suffix before the generic label, so "data.abc" gives "ABC".
    const QMimeType mime = m_mime.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    if (mime.isDefault()) {
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("文件") : suffix.toUpper() + QStringLiteral(" 文件");
    }
    // Falls back to the MIME name when the type has no description.
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

void setApplicationFolder(const QString& path)
{
    applicationFolder() = path;
}

QString qtFilter(const QString& filter)
{
    // Text without '|' is taken to be in Qt form already and is returned unchanged.
    if (!filter.contains(u'|')) return filter;
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Takes description and pattern pairs: "Excel|*.xlsx;*.xls" becomes "Excel (*.xlsx *.xls)".
    // With an odd count the trailing piece is kept as it is, so "A|*.a|*" gives "A (*.a);;*".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        out << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.trimmed());
    }
    if (parts.size() % 2) out << parts.last();
    return out.join(QStringLiteral(";;"));
}

QString startFolder(const QString& filter)
{
    const QString last = folderSettings().value(settingsKey(filter)).toString();
    // A remembered folder is used only while it still exists and lies outside the application
    // folder.
    if (!last.isEmpty() && QFileInfo(last).isDir() && !insideApplicationFolder(last)) return last;
    return documentsFolder();
}

QString startFolder(const QString& filter, const QString& suggestedName)
{
    const QFileInfo suggested(suggestedName);
    // Only an absolute name carries a folder; "out.csv" falls through to the remembered folder.
    if (!suggestedName.isEmpty() && suggested.isAbsolute()) {
        const QString folder = suggested.absolutePath();
        if (QFileInfo(folder).isDir() && !insideApplicationFolder(folder)) return folder;
    }
    return startFolder(filter);
}

void rememberFolder(const QString& filter, const QString& chosenFile)
{
    if (chosenFile.isEmpty()) return;
    const QString folder = QFileInfo(chosenFile).absolutePath();
    // Folders inside the application folder are never stored.
    if (insideApplicationFolder(folder)) return;
    QSettings s = folderSettings();
    s.setValue(settingsKey(filter), folder);
}

void prepare(QFileDialog& dialog, const QString& filter, const QString& suggestedName)
{
    // Our own dialog, so that our icon provider decides what is read; a desktop's native dialog
    // would sniff every file of the folder.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons);
    // Static, so the provider outlives every dialog that holds a pointer to it.
    static NameOnlyIconProvider provider;
    dialog.setIconProvider(&provider);
    dialog.setNameFilter(qtFilter(filter));
    dialog.setDirectory(startFolder(filter, suggestedName));
    // Only the file name is selected, because the directory was already set above.
    if (!suggestedName.isEmpty()) dialog.selectFile(QFileInfo(suggestedName).fileName());
}

QString openFile(QWidget* parent, const QString& title, const QString& filter)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    prepare(dialog, filter, {});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString file = dialog.selectedFiles().constFirst();
    rememberFolder(filter, file);
    return file;
}

QString saveFile(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    prepare(dialog, filter, suggestedName);
    // A typed name without extension gets the filter's, as people expect of a save dialog.
    const QString qt = qtFilter(filter);
    // Takes the first "*.ext" pattern: "Excel (*.xlsx *.xls)" gives "xlsx". A filter of "*" alone
    // matches nothing, so no default suffix is set.
    const QRegularExpression ext(QStringLiteral("\\*\\.(\\w+)"));
    if (const auto m = ext.match(qt); m.hasMatch()) dialog.setDefaultSuffix(m.captured(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString file = dialog.selectedFiles().constFirst();
    rememberFolder(filter, file);
    return file;
}

} // namespace FileDialogs
