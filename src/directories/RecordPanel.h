#pragma once

#include <QHash>
#include <QSqlRecord>
#include <QVariantMap>
#include <QWidget>

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The edit panel of a directory window: labelled fields bound to columns of the current row,
// optionally under the tool bar "增加", "取消", "保存", "删除".
class RecordPanel : public QWidget
{
    Q_OBJECT
public:
    explicit RecordPanel(bool tools, QWidget* parent = nullptr);

    QLineEdit* addLine(const QString& column, const QString& caption, bool readOnly = false);
    QComboBox* addCombo(const QString& column, const QString& caption, const QStringList& items, bool editable = true);
    QPlainTextEdit* addText(const QString& column, const QString& caption);
    // A row of its own widgets (fields of it added with bind()).
    void addRow(const QString& caption, QWidget* widget, QWidget* buddy = nullptr);
    void bind(const QString& column, QWidget* field);

    // Shows a row without counting as an edit; an empty record clears the fields.
    void setRecord(const QSqlRecord& record);
    void setValue(const QString& column, const QString& value);
    QString value(const QString& column) const;
    QVariantMap values() const;
    QWidget* field(const QString& column) const { return m_fields.value(column); }

    // Tool bar state: editing enables "取消" and "保存" and disables "增加".
    void setEditing(bool editing);
    bool editing() const { return m_editing; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* deleteButton() const { return m_delete; }

signals:
    void edited(); // the user changed a field

private:
    void watch(QWidget* field);

    QVBoxLayout* m_layout = nullptr;
    QFormLayout* m_form = nullptr;
    QHash<QString, QWidget*> m_fields;
    QStringList m_order;
    QPushButton* m_add = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_loading = false;
    bool m_editing = false;
};

class QDialog;
class QPushButton;

// Lays out a small record dialog: the panel, then "保 存" and "返回" under it ("返回" closes the
// dialog). Returns the save button for the caller to connect.
QPushButton* layOutRecordDialog(QDialog* dialog, RecordPanel* panel);

