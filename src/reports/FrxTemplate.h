#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// One element of a template as it stands in the file: its tag, its attributes in file order and
// its children. Everything the engine does not understand stays in this tree untouched, so saving
// writes it back as it was read.
struct FrxNode
{
    QString tag;
    QList<QPair<QString, QString>> attrs;
    QList<FrxNode> children;

    bool has(const QString& name) const;
    QString attr(const QString& name, const QString& fallback = {}) const;
    double number(const QString& name, double fallback = 0) const;
    bool flag(const QString& name, bool fallback) const;
    // Sets a value in place; a new attribute goes before "Text", which stays last.
    void setAttr(const QString& name, const QString& value);
    void setNumber(const QString& name, double value);
    void removeAttr(const QString& name);

    FrxNode* child(const QString& tag);
    const FrxNode* child(const QString& tag) const;
};

// Numbers of templates come with either decimal separator.
double frxNumber(const QString& text, bool* ok = nullptr);
QString frxNumberText(double value);

// A whole template file.
struct ReportTemplate
{
    QByteArray declaration; // the <?xml ...?> line as read (written back as is)
    FrxNode root;           // TfrxReport

    // Dataset names the template declares (Datasets element, or the older hex PropData form).
    QStringList datasetNames() const;
    // Declares a dataset (in the form the file already uses).
    void addDataset(const QString& name);

    QList<FrxNode*> pages();
    QList<const FrxNode*> pages() const;

    // A new, empty A4 template with one page.
    static ReportTemplate blank();
};

// Reading and writing the .fr3 form. The reader is a tolerant tokenizer: it accepts attribute
// values in GBK from old files, both decimal separators and the short attribute names.
namespace Frx {
std::optional<ReportTemplate> parse(const QByteArray& bytes, QString* error);
std::optional<ReportTemplate> load(const QString& path, QString* error);
QByteArray write(const ReportTemplate& t);
bool save(const ReportTemplate& t, const QString& path, QString* error);
QString escape(const QString& value);
} // namespace Frx
