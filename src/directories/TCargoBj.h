/*
 * Declares the freight-quote dialog. Its accessors give other code the filter boxes, grid, panel
 * and side area, and its four public actions run the same steps as the panel's buttons.
 */
#pragma once

#include "logic/QuoteStore.h"
#include "session/Session.h"

#include <QDialog>

class DataGrid;
class QComboBox;
class QLineEdit;

class RecordPanel;

// Freight quotes by destination city, searchable by the pinyin initials of the city.
class TCargoBj : public QDialog
{
    Q_OBJECT
public:
    explicit TCargoBj(const Session& session, QWidget* parent = nullptr);

    QLineEdit* cityFilter() const { return m_city; }
    QComboBox* provinceFilter() const { return m_province; }
    DataGrid* grid() const { return m_grid; }
    RecordPanel* panel() const { return m_panel; }
    QWidget* side() const { return m_side; }

    void addQuote();
    void saveQuote();
    void cancelEdit();
    void deleteQuote();

private:
    // A copy of the session, held as a value member.
    const Session m_session;
    void run(const ListQuery& query);
    void showCurrent();

    QuoteStore m_store;
    QLineEdit* m_city = nullptr;
    QComboBox* m_province = nullptr;
    DataGrid* m_grid = nullptr;
    RecordPanel* m_panel = nullptr;
    QWidget* m_side = nullptr;
    // The last query that was run; save and delete run it again.
    ListQuery m_query;
    // The id of the quote shown in the panel, or 0 after addQuote.
    qint64 m_editId = 0;
};
