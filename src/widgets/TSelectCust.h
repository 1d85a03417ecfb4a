#pragma once

#include <QDialog>

class DataGrid;
class Database;
class PickTarget;
class QLineEdit;

// The customer pick ("客户信息"): searches the customer directory while the clerk types and
// writes the chosen customer, or one of its contact persons, into the shipper fields of the
// waybill being entered. Closing it writes nothing.
class TSelectCust : public QDialog
{
    Q_OBJECT
public:
    TSelectCust(Database& db, PickTarget* target, QWidget* parent = nullptr);

    QLineEdit* searchBox() const { return m_search; }
    DataGrid* customers() const { return m_customers; }
    DataGrid* contacts() const { return m_contacts; }

    // The double-click actions on a row of either grid.
    void pickCustomer(int row);
    void pickContact(int row);

private:
    void listCustomers(const QString& text, bool opening);
    void listContacts();

    Database& m_db;
    PickTarget* m_target;
    QLineEdit* m_search = nullptr;
    DataGrid* m_customers = nullptr;
    DataGrid* m_contacts = nullptr;
};
