#pragma once

#include <QDialog>

class DataGrid;
class Database;
class PickTarget;
class QLineEdit;

// The line-carrier pick ("专线信息"): searches the carrier directory while the clerk types and
// writes the chosen carrier's name into the consignment's carrier box. Closing it writes nothing.
class TSelectZX : public QDialog
{
    Q_OBJECT
public:
    TSelectZX(Database& db, PickTarget* target, QWidget* parent = nullptr);

    QLineEdit* searchBox() const { return m_search; }
    DataGrid* carriers() const { return m_carriers; }
    void pickCarrier(int row);

private:
    void listCarriers(const QString& text, bool opening);

    Database& m_db;
    PickTarget* m_target;
    QLineEdit* m_search = nullptr;
    DataGrid* m_carriers = nullptr;
};
