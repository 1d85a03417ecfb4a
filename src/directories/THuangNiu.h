#pragma once

#include "logic/BrokerStore.h"
#include "session/Session.h"

#include <QDialog>

class DataGrid;
class QTreeWidget;
class RecordPanel;

// Truck brokers by dispatch route: route tree on the left, brokers and their fields on the right.
class THuangNiu : public QDialog
{
    Q_OBJECT
public:
    explicit THuangNiu(const Session& session, QWidget* parent = nullptr);

    QTreeWidget* routes() const { return m_routes; }
    DataGrid* brokers() const { return m_brokers; }
    RecordPanel* panel() const { return m_panel; }

    void chooseRoute(const QString& route);
    void addBroker();
    void saveBroker();
    void deleteBroker();
    void reload();

private:
    const Session m_session;
    void showCurrent();

    BrokerStore m_store;
    QTreeWidget* m_routes = nullptr;
    DataGrid* m_brokers = nullptr;
    RecordPanel* m_panel = nullptr;
    QString m_route;
    qint64 m_editId = 0;
    bool m_adding = false;
};
