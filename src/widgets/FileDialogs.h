#pragma once

#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QString>

class QFileDialog;
class QWidget;

// The client's open and save dialogs. They must never read a file to show it: SQLite's locks
// belong to the process, and closing any other descriptor of the database file (a dialog sniffing
// its type or icon) silently drops them all. So files are identified by name only, the dialogs
// start in the user's documents folder (or the folder last used for that kind of file), and never
// in the application folder that holds the database.
namespace FileDialogs {

// Shows the type and icon of a file from its name alone.
class NameOnlyIconProvider : public QFileIconProvider
{
public:
    NameOnlyIconProvider();
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QMimeDatabase m_mime;
};

// The folder the client keeps its settings and database in; dialogs never start inside it.
void setApplicationFolder(const QString& path);

// A filter written as "description|*.ext|description|*.ext" becomes Qt's "description (*.ext);;...".
QString qtFilter(const QString& filter);

// The user's documents folder (created when missing), never inside the application folder.
QString documentsFolder();

// Where a dialog for this filter starts: the folder last used for it, else the documents folder.
QString startFolder(const QString& filter);
// For a save dialog proposing `suggestedName`: the folder of that name when it gives one (an
// existing folder outside the application folder), else startFolder(filter).
QString startFolder(const QString& filter, const QString& suggestedName);
void rememberFolder(const QString& filter, const QString& chosenFile);

// Sets up a dialog the safe way (not shown). `suggestedName` only for saving; with a folder in it,
// the dialog opens in that folder.
void prepare(QFileDialog& dialog, const QString& filter, const QString& suggestedName);

// Modal dialogs; empty text when cancelled.
QString openFile(QWidget* parent, const QString& title, const QString& filter);
QString saveFile(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter);

} // namespace FileDialogs
