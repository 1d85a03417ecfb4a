/*
 * Builds and reads the goods table of the waybill entry window: kLines rows of eleven boxes under
 * the headings, with rows numbered from 1. build must run first, since it creates every box that
 * boxes, chargeBoxes, setPackings, show and read use. show and read move all rows between the
 * boxes and GoodsRows field by field in heading order.
 */
#include "GoodsGrid.h"

#include "logic/WaybillRules.h"
#include "EntryBoxes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {
const QStringList kHeadings = {"货物名称", "包装",   "件数",   "重量(T)",  "体积(m3)", "运费",
                               "提货费",   "送货费", "其他费", "货物保价", "保险费"};
// The boxes' names, with the line number after an underscore.
const QStringList kFields = {"货物名称", "包装",   "件数",   "重量",     "体积",  "运费",
                             "提货费",   "送货费", "其它费", "货物保价", "保险费"};
} // namespace

// The order matches kHeadings and kFields, which build relies on to place each box in its column.
QList<QWidget*> GoodsGrid::Line::boxes() const
{
    return {name, packing, pieces, weight, volume, freight, pickup, delivery, other, declared, insurance};
}

QGridLayout* GoodsGrid::build(QWidget* window)
{
    QGridLayout* goods = EntryBoxes::headedGrid(kHeadings, window);
    // One validator, owned by the window, serves every numeric box and lets through only digits,
    // dots and spaces.
    auto* numeric = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9. ]*")), window);
    const auto lineEdit = [window](const QString& name) { return EntryBoxes::line(name, window); };
    for (int r = 0; r < kLines; ++r) {
        Line& row = m_lines[r];
        const QString n = QString::number(r + 1);
        goods->addWidget(new QLabel(n, window), r + 1, 0, Qt::AlignCenter);
        // Object names come from kFields plus the row number, as "件数_3" for the pieces box of row
        // 3. Accessible names come from the headings through WaybillRules.
        row.name = lineEdit(kFields[0] + u'_' + n);
        row.packing = EntryBoxes::combo(kFields[1] + u'_' + n, window);
        // numbers lists the nine numeric boxes in kFields order from index 2, so kFields[i + 2]
        // names each one.
        QLineEdit** numbers[] = {&row.pieces,   &row.weight, &row.volume,   &row.freight,  &row.pickup,
                                 &row.delivery, &row.other,  &row.declared, &row.insurance};
        for (int i = 0; i < 9; ++i) {
            *numbers[i] = lineEdit(kFields[i + 2] + u'_' + n);
            (*numbers[i])->setValidator(numeric);
            (*numbers[i])->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        const QList<QWidget*> cells = row.boxes();
        for (int c = 0; c < cells.size(); ++c) {
            cells[c]->setAccessibleName(WaybillRules::rowBoxName(kHeadings[c], r + 1));
            goods->addWidget(cells[c], r + 1, c + 1);
        }
    }
    // Column 1, the goods name, gets the widest share; columns 2 to 11 share equally.
    goods->setColumnStretch(1, 3);
    goods->setColumnStretch(2, 2);
    for (int c = 3; c <= 11; ++c)
        goods->setColumnStretch(c, 2);
    return goods;
}

QList<QWidget*> GoodsGrid::boxes() const
{
    QList<QWidget*> all;
    for (const Line& l : m_lines)
        all += l.boxes();
    return all;
}

QList<QLineEdit*> GoodsGrid::chargeBoxes() const
{
    QList<QLineEdit*> charges;
    // Five boxes per row: pieces, weight, volume and declared value are not taken as charges.
    for (const Line& l : m_lines)
        charges << l.freight << l.pickup << l.delivery << l.other << l.insurance;
    return charges;
}

void GoodsGrid::setPackings(const QStringList& items)
{
    for (Line& l : m_lines)
        EntryBoxes::setItems(l.packing, items);
}

void GoodsGrid::show(const GoodsRows& rows)
{
    for (int i = 0; i < kLines; ++i) {
        const GoodsRow& g = rows[i];
        Line& r = m_lines[i];
        r.name->setText(g.name);
        // setEditText shows packings that are missing from the list, and read takes currentText,
        // so typed packings survive a round trip.
        r.packing->setEditText(g.packing);
        r.pieces->setText(g.pieces);
        r.weight->setText(g.weight);
        r.volume->setText(g.volume);
        r.freight->setText(g.freight);
        r.pickup->setText(g.pickup);
        r.delivery->setText(g.delivery);
        r.other->setText(g.other);
        r.declared->setText(g.declared);
        r.insurance->setText(g.insurance);
    }
}

GoodsRows GoodsGrid::read() const
{
    GoodsRows rows;
    for (int i = 0; i < kLines; ++i) {
        const Line& r = m_lines[i];
        rows[i] = {r.name->text(),   r.packing->currentText(), r.pieces->text(),   r.weight->text(),
                   r.volume->text(), r.freight->text(),        r.pickup->text(),   r.delivery->text(),
                   r.other->text(),  r.declared->text(),       r.insurance->text()};
    }
    return rows;
}
