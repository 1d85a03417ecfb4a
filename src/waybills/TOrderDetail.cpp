/*
 * Shows one stored waybill read-only. The constructor builds a toolbar, header boxes, the shipper
 * and consignee groups, a goods grid, a payment strip, the total and remark, and a journal grid,
 * then disables every box and the print button. Each text box is registered under its database
 * column name, so loading is one walk over that map. The first show centres the dialog over its
 * owner and calls openWaybill, which fills the boxes and both grids and only then enables
 * printing.
 */
#include "TOrderDetail.h"

#include "TNewOrder.h"
#include "WaybillPrinting.h"
#include "data/Catalogue.h"
#include "data/Database.h"
#include "data/Money.h"
#include "logic/WaybillStore.h"
#include "widgets/Prompt.h"
#include "widgets/TFormSelect.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSqlRecord>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Describes one grid column: the heading shown, the record field read for it, and whether it is
// money, which sets both its formatting and its right alignment.
struct GridCol
{
    const char* heading;
    const char* field;
    bool money;
};

// Goods-line columns; the last six are money.
const GridCol kGoods[] = {{"货物名称", "货物名称", false}, {"包装", "包装", false},       {"件数", "件数", false},
                          {"重量(T)", "重量", false},      {"体积(m3)", "体积", false},   {"运费", "运费", true},
                          {"提货费", "提货费", true},      {"送货费", "送货费", true},    {"其它费", "其它费", true},
                          {"保险费", "保险费", true},      {"货物保价", "货物保价", true}};
// Journal columns. Fdate is formatted as a date by its name, even when the driver returns it as
// text.
const GridCol kJournal[] = {{"项目名称", "FName", false}, {"目的地", "Toaddr", false},  {"日期", "Fdate", false},
                            {"收入金额", "FMoney", true}, {"支出金额", "OMoney", true}, {"备注", "Freadme", false},
                            {"操作员", "Fuser", false}};
// Index of 包装 in kGoods; openWaybill puts a label-and-button widget over this cell in every goods
// row.
const int kPackingColumn = 1;

// Builds a read-only, single-row-selection table with n columns headed from cols; rows are added
// later by fill.
QTableWidget* grid(const GridCol* cols, int n, QWidget* parent)
{
    auto* t = new QTableWidget(0, n, parent);
    QStringList headings;
    for (int i = 0; i < n; ++i)
        headings << QString::fromUtf8(cols[i].heading);
    t->setHorizontalHeaderLabels(headings);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setDefaultSectionSize(22);
    t->verticalHeader()->setFixedWidth(20);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return t;
}

// Turns one field of a record into cell text, chosen by the column's kind and the value's type.
QString cellText(const QSqlRecord& r, const GridCol& c)
{
    const QVariant v = r.value(QString::fromUtf8(c.field));
    // A NULL amount shows as an empty cell, not as zero.
    if (c.money) return v.isNull() ? QString() : Money::fromVariant(v).toDisplayText();
    if (v.typeId() == QMetaType::QDateTime || QString::fromUtf8(c.field) == QStringLiteral("Fdate"))
        return Db::toDateTime(v).toString(QStringLiteral("yyyy-MM-dd"));
    // Fifteen significant digits keep binary noise out of the cell: 2.0 shows as "2" and 0.1 as
    // "0.1".
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// Resizes the table to the record count and fills every cell. The table takes ownership of each
// new item, and setItem replaces any item already in that cell.
void fill(QTableWidget* t, const GridCol* cols, int n, const QList<QSqlRecord>& rows)
{
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < n; ++c) {
            auto* item = new QTableWidgetItem(cellText(rows[r], cols[c]));
            if (cols[c].money) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(r, c, item);
        }
}

} // namespace

TOrderDetail::TOrderDetail(const Session& session, QWidget* parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("TOrderDetail"));
    setWindowTitle(QStringLiteral("托运单详情"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 0, 6, 6);
    root->setSpacing(4);

    auto* bar = new QToolBar(this);
    auto* create = new QToolButton(this);
    create->setText(QStringLiteral(" 新 开 单  "));
    m_print = new QToolButton(this);
    m_print->setText(QStringLiteral("打  印"));
    auto* menu = new QMenu(m_print);
    QAction* plain = menu->addAction(QStringLiteral("打印（实价）"));
    QAction* rebate = menu->addAction(QStringLiteral("打印（含回扣）"));
    m_print->setMenu(menu);
    m_print->setPopupMode(QToolButton::MenuButtonPopup);
    auto* back = new QToolButton(this);
    back->setText(QStringLiteral("返  回"));
    // Each tool button's accessible name is its text with the padding spaces collapsed, so " 新 开 单
    // " becomes "新 开 单".
    for (QToolButton* b : {create, m_print, back}) {
        b->setAccessibleName(b->text().simplified());
        bar->addWidget(b);
    }
    root->addWidget(bar);
    connect(create, &QToolButton::clicked, this, [this] { newOrder(); });
    // Clicking the button itself prints with the same template as the first menu entry.
    connect(m_print, &QToolButton::clicked, this, [this] { print(QStringLiteral("SaleOrder.fr3")); });
    connect(plain, &QAction::triggered, this, [this] { print(QStringLiteral("SaleOrder.fr3")); });
    connect(rebate, &QAction::triggered, this, [this] { print(QStringLiteral("SaleOrder1.fr3")); });
    connect(back, &QToolButton::clicked, this, &QDialog::reject);

    // Adds a label and a box side by side at (row, col) and (row, col+1). The box is registered
    // under the column name, and the label is its buddy and gives its accessible name.
    auto labelled = [this](QGridLayout* g, int row, int col, const QString& label, const QString& column) {
        QLineEdit* e = addBox(column);
        auto* l = new QLabel(label, this);
        l->setBuddy(e);
        e->setAccessibleName(label);
        g->addWidget(l, row, col);
        g->addWidget(e, row, col + 1);
    };
    auto* top = new QGridLayout;
    labelled(top, 0, 0, QStringLiteral("运单号："), QStringLiteral("运单号"));
    labelled(top, 0, 2, QStringLiteral("起运站："), QStringLiteral("起运站"));
    labelled(top, 0, 4, QStringLiteral("目的网点："), QStringLiteral("目的网点"));
    labelled(top, 0, 6, QStringLiteral("日期："), QStringLiteral("接单日期"));
    root->addLayout(top);

    auto* parties = new QHBoxLayout;
    for (const QString& side : {QStringLiteral("发货方"), QStringLiteral("收货方")}) {
        auto* box = new QGroupBox(side, this);
        auto* g = new QGridLayout(box);
        g->setContentsMargins(6, 4, 6, 4);
        const bool shipper = side == QStringLiteral("发货方");
        labelled(g, 0, 0, shipper ? QStringLiteral("发 货 方：") : QStringLiteral("收 货 方："), side);
        labelled(g, 1, 0, QStringLiteral("手机："),
                 shipper ? QStringLiteral("发货人手机") : QStringLiteral("收货人手机"));
        labelled(g, 2, 0, QStringLiteral("地址/电话："), side + QStringLiteral("地址"));
        parties->addWidget(box, 1);
    }
    root->addLayout(parties);

    m_goods = grid(kGoods, int(std::size(kGoods)), this);
    m_goods->setObjectName(QStringLiteral("goods"));
    m_goods->setAccessibleName(QStringLiteral("货物明细"));
    m_goods->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    root->addWidget(m_goods, 2);

    auto* strip = new QGridLayout;
    strip->setHorizontalSpacing(2);
    const QStringList headings = {"付款方式", "现付",     "到付", "回付",    "回单份数",
                                  "送货方式", "代收货款", "回扣", "回扣结算"};
    const QStringList columns = {"付款方式", "现付",     "到付", "回付",    "回单份数",
                                 "送货方式", "代收货款", "回扣", "回扣结算"};
    for (int c = 0; c < headings.size(); ++c) {
        auto* h = new QLabel(headings[c], this);
        h->setAlignment(Qt::AlignCenter);
        h->setFrameShape(QFrame::StyledPanel);
        // The headings double as column names, so each strip box is registered under the text
        // shown above it.
        QLineEdit* e = addBox(columns[c]);
        e->setAccessibleName(headings[c]);
        h->setBuddy(e);
        strip->addWidget(h, 0, c);
        strip->addWidget(e, 1, c);
    }
    root->addLayout(strip);

    auto* bottom = new QGridLayout;
    labelled(bottom, 0, 0, QStringLiteral("总金额："), QStringLiteral("总金额"));
    labelled(bottom, 0, 2, QStringLiteral("开单人："), QStringLiteral("开单人"));
    bottom->setColumnStretch(4, 1);
    m_remark = new QPlainTextEdit(this);
    m_remark->setEnabled(false);
    m_remark->setFixedHeight(36);
    auto* remarkLabel = new QLabel(QStringLiteral("备   注："), this);
    remarkLabel->setBuddy(m_remark);
    m_remark->setAccessibleName(remarkLabel->text());
    bottom->addWidget(remarkLabel, 1, 0, Qt::AlignTop);
    bottom->addWidget(m_remark, 1, 1, 1, 4);
    root->addLayout(bottom);

    m_journal = grid(kJournal, int(std::size(kJournal)), this);
    m_journal->setObjectName(QStringLiteral("journal"));
    m_journal->setAccessibleName(QStringLiteral("财务记录"));
    root->addWidget(m_journal, 2);

    // Every box stays disabled; the dialog only displays.
    for (QLineEdit* e : m_boxes)
        e->setEnabled(false);
    m_print->setEnabled(false);
    setFixedSize(757, 539);
}

// Creates a box named after its column and registers it in m_boxes, which openWaybill walks to
// fill every box from the header record.
QLineEdit* TOrderDetail::addBox(const QString& column)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(column);
    m_boxes.insert(column, e);
    return e;
}

void TOrderDetail::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // m_opened is set at the start of openWaybill, so showing the dialog again, for example after
    // it was minimised, neither moves it nor reads the waybill again.
    if (!m_opened) {
        // Centres over the parent's top-level window, or over the active window when there is no
        // parent. For this 757×539 dialog, rect().center() is (378,269), so the top-left corner
        // lands that far up and left of the owner's centre.
        QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        if (owner && owner != this) move(owner->frameGeometry().center() - rect().center());
        openWaybill();
    }
}

void TOrderDetail::openWaybill()
{
    m_opened = true;
    const qint64 id = WaybillStore::idFromText(orderid);
    // An id of 0 means the text gave no waybill: the boxes stay empty and printing stays disabled.
    if (id == 0) return;
    guarded(this, [&] {
        WaybillStore store(m_session.db());
        const QSqlRecord h = store.header(id);
        // No header record means no such waybill; returning here keeps the print button disabled.
        if (h.isEmpty()) return;
        // A column the header lacks yields an invalid QVariant and so an empty box.
        for (auto it = m_boxes.begin(); it != m_boxes.end(); ++it) {
            const QVariant v = h.value(it.key());
            QString text = v.toString();
            // The date shows without its time, and the money columns use the plain money text;
            // every other column shows the value's own string form.
            if (it.key() == QStringLiteral("接单日期"))
                text = Db::toDateTime(v).toString(QStringLiteral("yyyy-MM-dd"));
            else if (QStringList{"总金额", "现付", "到付", "回付", "代收货款", "回扣"}.contains(it.key()))
                text = v.isNull() ? QString() : Money::fromVariant(v).toPlainText();
            it.value()->setText(text);
        }
        m_remark->setPlainText(h.value(QStringLiteral("备注")).toString());
        fill(m_goods, kGoods, int(std::size(kGoods)), store.lines(id));
        // Lays a label plus a "…" button over each 包装 cell. The item under it must exist for its
        // text to be read, which fill guarantees.
        for (int r = 0; r < m_goods->rowCount(); ++r) {
            auto* cell = new QWidget(m_goods);
            auto* l = new QHBoxLayout(cell);
            l->setContentsMargins(2, 0, 0, 0);
            l->setSpacing(0);
            l->addWidget(new QLabel(m_goods->item(r, kPackingColumn)->text(), cell), 1);
            auto* more = new QToolButton(cell);
            more->setText(QStringLiteral("…"));
            more->setAccessibleName(QStringLiteral("包装（第%1行）").arg(r + 1));
            l->addWidget(more);
            // The row is captured by value, so each button opens the packaging list for its own
            // row.
            connect(more, &QToolButton::clicked, this, [this, r] { showPackaging(r); });
            m_goods->setCellWidget(r, kPackingColumn, cell);
        }
        fill(m_journal, kJournal, int(std::size(kJournal)), store.journal(id));
        m_print->setEnabled(true);
    });
}

void TOrderDetail::showPackaging(int row)
{
    QStringList values;
    // When loading the 包装类型 values fails, no popup is shown.
    if (!guarded(this, [&] { values = Catalogue::values(m_session.db(), QStringLiteral("包装类型")); })) return;
    // The cell's rectangle anchors the popup under the clicked 包装 cell, in viewport coordinates.
    const QRect cell = m_goods->visualRect(m_goods->model()->index(row, kPackingColumn));
    // Only shows the packaging values: the detail window changes nothing.
    ShowSelectPopup(
        m_goods->viewport(), values, QStringLiteral("名称"), [](const QString&) {}, cell);
}

void TOrderDetail::newOrder()
{
    // Owned by the main window, not by this dialog, which closes at once.
    auto* w = new TNewOrder(m_session, parentWidget() ? parentWidget()->window() : nullptr);
    // The new window deletes itself on close and is not modal, so accept can close this dialog
    // straight away.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->startNew();
    accept();
}

void TOrderDetail::print(const QString& templateFile)
{
    // print is public and can be called without the button, so it checks the button's state
    // itself. The button is enabled only after a header was read, so a waybill that failed to load
    // is never printed.
    if (!m_print->isEnabled()) return;
    WaybillPrinting::printWaybill(this, m_session.db(), WaybillStore::idFromText(orderid), templateFile);
}
