#pragma once

#include "logic/ScanArrival.h"
#include "session/Session.h"

#include <QDialog>
#include <functional>

class Database;
class QLabel;
class QLineEdit;
class QTableWidget;

// "扫描到货": a box that keeps the focus for a scanner; each label scanned records its waybill's
// arrival once and counts its pieces, in a running list. Each kind of result sounds differently.
class TScanArrival : public QDialog
{
    Q_OBJECT
public:
    TScanArrival(const Session& session, QWidget* parent = nullptr);

    // Handles what was typed into the box (Enter does this).
    void scanEntered();
    QLineEdit* box() const { return m_box; }
    QTableWidget* list() const { return m_list; }
    QString statusText() const;
    bool anyRecorded() const { return m_recorded > 0; }

    // Sounds a result class (ScanArrival::soundOf); tests listen here instead of the speaker.
    static void setSoundPlayer(std::function<void(int)> player);

private:
    void showLine(int index);

    ScanArrival m_scan;
    QLineEdit* m_box = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_total = nullptr;
    QTableWidget* m_list = nullptr;
    int m_recorded = 0;
};
