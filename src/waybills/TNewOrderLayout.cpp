// The entry window's layout: toolbar, stations, parties, goods lines, payment strip, total and
// remark, and the keyboard order through them.
#include "TNewOrder.h"

#include "EntryBoxes.h"
#include "TOrderList.h"
#include "WaybillPrinting.h"
#include "data/Catalogue.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "logic/WaybillRefused.h"
#include "logic/WaybillRules.h"
#include "logic/WaybillStore.h"
#include "session/AppPaths.h"
#include "widgets/BoxLock.h"
#include "widgets/ChoiceBox.h"
#include "widgets/DateBox.h"
#include "widgets/Prompt.h"
#include "widgets/TSelectCust.h"
#include "widgets/TextLimits.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>
#include <QUuid>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sets the label as the field's buddy and gives the field the label text, colon included, as its
// accessible name.
QLabel* buddy(const QString& text, QWidget* field, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(field);
    field->setAccessibleName(text);
    return l;
}

QLineEdit* lineEdit(const QString& name, QWidget* parent)
{
    return EntryBoxes::line(name, parent);
}

QComboBox* comboBox(const QString& name, QWidget* parent)
{
    return EntryBoxes::combo(name, parent);
}

// The accessible name drops the padding and doubled spaces; for example " 开 新 单  " becomes "开 新
// 单".
QToolButton* toolButton(const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAccessibleName(text.simplified());
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

void TNewOrder::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 0, 6, 6);
    root->setSpacing(4);

    auto* bar = new QToolBar(this);
    m_newButton = toolButton(QStringLiteral(" 开 新 单  "), this);
    m_saveButton = toolButton(QStringLiteral("保 存"), this);
    // Keyboard users read the shortcut on the button itself.
    m_saveButton->setText(QStringLiteral("保 存(Ctrl+S)"));

    m_cancelButton = toolButton(QStringLiteral("取 消"), this);
    m_printButton = toolButton(QStringLiteral("打 印"), this);
    // As with Save, the shortcut is written on the button text.
    m_printButton->setText(QStringLiteral("打 印(Ctrl+P)"));

    m_backButton = toolButton(QStringLiteral("返 回"), this);
    // MenuButtonPopup splits the button: its main part prints the plain template, and its arrow
    // opens the three choices.
    auto* printMenu = new QMenu(m_printButton);
    QAction* plain = printMenu->addAction(QStringLiteral("打印（实价）"));
    QAction* rebate = printMenu->addAction(QStringLiteral("打印（含回扣）"));
    QAction* labels = printMenu->addAction(QStringLiteral("打印标签"));
    m_printButton->setMenu(printMenu);
    m_printButton->setPopupMode(QToolButton::MenuButtonPopup);
    for (QToolButton* b : {m_newButton, m_saveButton, m_cancelButton, m_printButton, m_backButton})
        bar->addWidget(b);
    root->addWidget(bar);
    connect(m_newButton, &QToolButton::clicked, this, [this] { startNew(); });
    connect(m_saveButton, &QToolButton::clicked, this, [this] { save(); });
    connect(m_cancelButton, &QToolButton::clicked, this, [this] { cancelEntry(); });
    connect(m_printButton, &QToolButton::clicked, this, [this] { print(QStringLiteral("SaleOrder.fr3")); });
    connect(plain, &QAction::triggered, this, [this] { print(QStringLiteral("SaleOrder.fr3")); });
    connect(rebate, &QAction::triggered, this, [this] { print(QStringLiteral("SaleOrder1.fr3")); });
    // Labels call WaybillPrinting directly, not print(), so they check Print's enabled state here
    // themselves.
    connect(labels, &QAction::triggered, this, [this] {
        if (m_printButton->isEnabled()) WaybillPrinting::printLabels(this, m_session.db(), {WaybillStore::idFromText(orderid)});
    });
    connect(m_backButton, &QToolButton::clicked, this, &QWidget::close);
    // The keys work wherever the focus is in the window, like the buttons they are written on.
    auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(saveKey, &QShortcut::activated, this, [this] {
        // The shortcut stays active in every state, so Ctrl+S checks the button; Ctrl+P relies on
        // print's own check instead.
        if (m_saveButton->isEnabled()) save();
    });
    auto* printKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(printKey, &QShortcut::activated, this, [this] { print(QStringLiteral("SaleOrder.fr3")); });

    // Number, stations and date.
    auto* top = new QHBoxLayout;
    m_number = lineEdit(QStringLiteral("运单号"), this);
    m_origin = comboBox(QStringLiteral("起运站"), this);
    m_destination = comboBox(QStringLiteral("目的网点"), this);
    m_date = new DateBox(this);
    // The date box is named like the other boxes so control() can find it.
    m_date->setObjectName(QStringLiteral("接单日期"));
    top->addWidget(buddy(QStringLiteral("运单号："), m_number, this));
    top->addWidget(m_number, 2);
    top->addWidget(buddy(QStringLiteral("起运站："), m_origin, this));
    top->addWidget(m_origin, 2);
    top->addWidget(buddy(QStringLiteral("目的网点："), m_destination, this));
    top->addWidget(m_destination, 2);
    top->addWidget(buddy(QStringLiteral("日期："), m_date, this));
    top->addWidget(m_date, 2);
    root->addLayout(top);
    // Only a pick from the list (activated) remembers the branch; typing into the box does not.
    connect(m_destination, &QComboBox::activated, this,
            [this](int index) { rememberDestination(m_destination->itemText(index)); });

    // Shipper and receiver.
    auto* parties = new QHBoxLayout;
    // Builds one side's group box. The mobile box's name is fixed per side, while the name and
    // address boxes take theirs from the prefix; for example "收货方" gives "收货方" and "收货方地址".
    auto party = [&](const QString& title, QLineEdit*& name, QLineEdit*& mobile, QLineEdit*& address,
                     const QString& nameLabel, const QString& prefix, QToolButton** pick) {
        auto* box = new QGroupBox(title, this);
        auto* g = new QGridLayout(box);
        g->setContentsMargins(6, 4, 6, 4);
        g->setVerticalSpacing(3);
        name = lineEdit(prefix, box);
        mobile = lineEdit(
            prefix == QStringLiteral("发货方") ? QStringLiteral("发货人手机") : QStringLiteral("收货人手机"), box);
        address = lineEdit(prefix + QStringLiteral("地址"), box);
        g->addWidget(buddy(nameLabel, name, box), 0, 0);
        auto* nameRow = new QHBoxLayout;
        nameRow->addWidget(name, 1);
        // Only the shipper side gets the pick button; the receiver side passes nullptr.
        if (pick) {
            *pick = toolButton(QStringLiteral("..."), box);
            (*pick)->setAccessibleName(QStringLiteral("选择发货方"));
            (*pick)->setToolTip(QStringLiteral("从客户资料中选择发货方"));
            nameRow->addWidget(*pick);
        }
        g->addLayout(nameRow, 0, 1);
        g->addWidget(buddy(QStringLiteral("手机："), mobile, box), 1, 0);
        g->addWidget(mobile, 1, 1);
        g->addWidget(buddy(QStringLiteral("地址/电话："), address, box), 2, 0);
        g->addWidget(address, 2, 1);
        parties->addWidget(box, 1);
    };
    party(QStringLiteral("发货方"), m_shipper, m_shipperMobile, m_shipperAddress, QStringLiteral("发 货 方："),
          QStringLiteral("发货方"), &m_pick);
    party(QStringLiteral("收货方"), m_consignee, m_consigneeMobile, m_consigneeAddress, QStringLiteral("收 货 方："),
          QStringLiteral("收货方"), nullptr);
    root->addLayout(parties);
    // m_pick exists only after the shipper's party call above, so this connect must follow it.
    connect(m_pick, &QToolButton::clicked, this, [this] { pickShipper(); });

    // Goods lines: a narrow blank column, then the eleven headings.
    root->addLayout(m_goods.build(this));
    // The goods boxes join the data boxes so setState enables them together; the charge boxes are
    // also kept in their own list.
    m_dataBoxes += m_goods.boxes();
    for (QLineEdit* e : m_goods.chargeBoxes())
        m_chargeBoxes << e;

    // Payment strip.
    root->addLayout(m_money.build(this));
    m_dataBoxes += m_money.boxes();
    // The rule follows a choice (picked from the list, or the box left), never each keystroke
    // or arrow step.
    connect(m_money.paymentType, &ChoiceBox::picked, this, [this] {
        // m_filling is true while lists or stored values are loaded, so those writes never run the
        // payment-type rule.
        if (!m_filling) guarded(this, [this] { choosePaymentType(true); });
    });

    // Total, issuer, remark.
    auto* bottom = new QGridLayout;
    m_total = lineEdit(QStringLiteral("总金额"), this);
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_issuer = comboBox(QStringLiteral("开单人"), this);
    m_remark = new QPlainTextEdit(this);
    m_remark->setObjectName(QStringLiteral("备注"));
    // Tab leaves the remark instead of typing a tab, which keeps the remark in the keyboard order.
    m_remark->setTabChangesFocus(true);
    m_remark->setMinimumHeight(48);
    bottom->addWidget(buddy(QStringLiteral("总 金 额："), m_total, this), 0, 0);
    bottom->addWidget(m_total, 0, 1);
    bottom->addWidget(buddy(QStringLiteral("开单人："), m_issuer, this), 0, 2);
    bottom->addWidget(m_issuer, 0, 3);
    bottom->setColumnStretch(4, 1);
    bottom->addWidget(buddy(QStringLiteral("备   注："), m_remark, this), 1, 0, Qt::AlignTop);
    bottom->addWidget(m_remark, 1, 1, 1, 4);
    bottom->setRowStretch(1, 1);
    root->addLayout(bottom, 1);

    // setDataEnabled switches every entry box, the pick button included; the toolbar buttons are
    // not in this list.
    m_dataBoxes << m_number << m_origin << m_destination << m_date << m_shipper << m_pick << m_shipperMobile
                << m_shipperAddress << m_consignee << m_consigneeMobile << m_consigneeAddress << m_total << m_issuer
                << m_remark;

    // Keyboard order: parties first (where a new waybill starts), then goods row by row, money, the rest.
    QList<QWidget*> order = {m_number,        m_origin,         m_destination, m_date,
                             m_shipper,       m_pick,           m_shipperMobile, m_shipperAddress,
                             m_consignee,     m_consigneeMobile, m_consigneeAddress};
    order += m_goods.boxes();
    order << m_money.paymentType << m_money.nowPay << m_money.toPay << m_money.backPay << m_money.copies << m_money.deliveryMode << m_money.collect << m_money.rebate
          << m_money.rebateSettlement << m_total << m_issuer << m_remark;
    // Each call puts order[i + 1] right after order[i], chaining the whole list in sequence.
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);

    for (QWidget* w : m_dataBoxes)
        w->installEventFilter(this); // Enter moves on; leaving a box runs its rule
    for (QWidget* w : {static_cast<QWidget*>(m_money.collect), static_cast<QWidget*>(m_money.rebate),
                       static_cast<QWidget*>(m_money.toPay), static_cast<QWidget*>(m_money.paymentType)})
        w->installEventFilter(this);
    TextLimits::bound(this);

    // The window keeps this fixed size; the layouts are fitted into it rather than growing it.
    setFixedSize(752, 500);
}
