#pragma once

#include "logic/WaybillForm.h"

#include <QList>
#include <QStringList>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QWidget;

// The entry window's three goods lines: a narrow row-number column and eleven boxes a line, under
// their headings. The boxes belong to the window (found by name, "运费_2"); the grid lays them out
// and moves values between them and the form.
class GoodsGrid
{
public:
    struct Line
    {
        QLineEdit* name = nullptr;
        QComboBox* packing = nullptr;
        QLineEdit* pieces = nullptr;
        QLineEdit* weight = nullptr;
        QLineEdit* volume = nullptr;
        QLineEdit* freight = nullptr;
        QLineEdit* pickup = nullptr;
        QLineEdit* delivery = nullptr;
        QLineEdit* other = nullptr;
        QLineEdit* declared = nullptr;
        QLineEdit* insurance = nullptr;

        // Left to right, as Tab goes.
        QList<QWidget*> boxes() const;
    };
    static constexpr int kLines = 3;

    // Makes the boxes as children of `window` into a new grid.
    QGridLayout* build(QWidget* window);

    Line& line(int i) { return m_lines[i]; }
    const Line& line(int i) const { return m_lines[i]; }
    // Every box, line by line.
    QList<QWidget*> boxes() const;
    // The boxes whose sum is the total.
    QList<QLineEdit*> chargeBoxes() const;

    void setPackings(const QStringList& items);
    void show(const GoodsRows& rows);
    GoodsRows read() const;

private:
    Line m_lines[kLines];
};
