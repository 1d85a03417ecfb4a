#include "TNewOrder.h"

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
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>
#include <QUuid>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

bool g_saved = false;

const QStringList kGoodsHeadings = {"货物名称", "包装",   "件数",   "重量(T)",  "体积(m3)", "运费",
                                    "提货费",   "送货费", "其他费", "货物保价", "保险费"};
const QStringList kPayHeadings = {"付款方式", "现付",     "到付", "回单付",  "回单份数",
                                  "送货方式", "代收货款", "回扣", "回扣结算"};

QLabel* buddy(const QString& text, QWidget* field, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(field);
    field->setAccessibleName(text);
    return l;
}

QLineEdit* lineEdit(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QComboBox* comboBox(const QString& name, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

QToolButton* toolButton(const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAccessibleName(text.simplified());
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

Money currentTotal(const QString& text)
{
    return Money::parse(text, QStringLiteral("总金额"));
}

void setItems(QComboBox* box, const QStringList& items)
{
    const QString keep = box->currentText();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(keep);
}

} // namespace

TNewOrder::TNewOrder(const Session& session, QWidget* parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("TNewOrder"));
    setWindowTitle(QStringLiteral("收货开单"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    buildUi();
    m_filling = true; // filling the lists is no change of the payment type
    guarded(this, [&] { fillLists(); });
    m_filling = false;
    clearHeader();
    setState(State::Empty);
}

TNewOrder::~TNewOrder() = default;

bool TNewOrder::savedFlag()
{
    return g_saved;
}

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
    m_printButton->setText(QStringLiteral("打 印(Ctrl+P)"));

    m_backButton = toolButton(QStringLiteral("返 回"), this);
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
    connect(labels, &QAction::triggered, this, [this] {
        if (m_printButton->isEnabled()) WaybillPrinting::printLabels(this, m_session.db(), {WaybillStore::idFromText(orderid)});
    });
    connect(m_backButton, &QToolButton::clicked, this, &QWidget::close);
    // The keys work wherever the focus is in the window, like the buttons they are written on.
    auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(saveKey, &QShortcut::activated, this, [this] {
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
    connect(m_destination, &QComboBox::activated, this,
            [this](int index) { rememberDestination(m_destination->itemText(index)); });

    // Shipper and receiver.
    auto* parties = new QHBoxLayout;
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
    connect(m_pick, &QToolButton::clicked, this, [this] { pickShipper(); });

    // Goods rows: a narrow blank column, then the eleven headings.
    auto* goods = new QGridLayout;
    goods->setHorizontalSpacing(2);
    goods->setVerticalSpacing(2);
    goods->setColumnMinimumWidth(0, 14);
    for (int c = 0; c < kGoodsHeadings.size(); ++c) {
        auto* h = new QLabel(kGoodsHeadings[c], this);
        h->setAlignment(Qt::AlignCenter);
        h->setFrameShape(QFrame::StyledPanel);
        goods->addWidget(h, 0, c + 1);
    }
    auto* numeric = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9. ]*")), this);
    const QStringList fields = {"货物名称", "包装",   "件数",   "重量",     "体积",  "运费",
                                "提货费",   "送货费", "其它费", "货物保价", "保险费"};
    for (int r = 0; r < 3; ++r) {
        RowBoxes& row = m_rows[r];
        const QString n = QString::number(r + 1);
        goods->addWidget(new QLabel(n, this), r + 1, 0, Qt::AlignCenter);
        row.name = lineEdit(fields[0] + u'_' + n, this);
        row.packing = comboBox(fields[1] + u'_' + n, this);
        QLineEdit** numbers[] = {&row.pieces,   &row.weight, &row.volume,   &row.freight,  &row.pickup,
                                 &row.delivery, &row.other,  &row.declared, &row.insurance};
        for (int i = 0; i < 9; ++i) {
            *numbers[i] = lineEdit(fields[i + 2] + u'_' + n, this);
            (*numbers[i])->setValidator(numeric);
            (*numbers[i])->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        QWidget* cells[] = {row.name,   row.packing,  row.pieces, row.weight,   row.volume,   row.freight,
                            row.pickup, row.delivery, row.other,  row.declared, row.insurance};
        for (int c = 0; c < 11; ++c) {
            cells[c]->setAccessibleName(WaybillRules::rowBoxName(kGoodsHeadings[c], r + 1));
            goods->addWidget(cells[c], r + 1, c + 1);
            m_dataBoxes << cells[c];
        }
        m_chargeBoxes << row.freight << row.pickup << row.delivery << row.other << row.insurance;
    }
    goods->setColumnStretch(1, 3);
    goods->setColumnStretch(2, 2);
    for (int c = 3; c <= 11; ++c)
        goods->setColumnStretch(c, 2);
    root->addLayout(goods);

    // Payment strip.
    auto* strip = new QGridLayout;
    strip->setHorizontalSpacing(2);
    strip->setVerticalSpacing(2);
    strip->setColumnMinimumWidth(0, 14);
    for (int c = 0; c < kPayHeadings.size(); ++c) {
        auto* h = new QLabel(kPayHeadings[c], this);
        h->setAlignment(Qt::AlignCenter);
        h->setFrameShape(QFrame::StyledPanel);
        strip->addWidget(h, 0, c + 1);
    }
    m_paymentType = new ChoiceBox(this);
    m_paymentType->setObjectName(QStringLiteral("付款方式"));
    m_paymentType->setEditable(true);
    m_paymentType->setInsertPolicy(QComboBox::NoInsert);
    m_nowPay = lineEdit(QStringLiteral("现付"), this);
    m_toPay = lineEdit(QStringLiteral("到付"), this);
    m_backPay = lineEdit(QStringLiteral("回付"), this);
    m_copies = lineEdit(QStringLiteral("回单份数"), this);
    m_deliveryMode = comboBox(QStringLiteral("送货方式"), this);
    m_collect = lineEdit(QStringLiteral("代收货款"), this);
    m_rebate = lineEdit(QStringLiteral("回扣"), this);
    m_rebateSettlement = comboBox(QStringLiteral("回扣结算"), this);
    m_rebateSettlement->addItems({QStringLiteral("未付"), QStringLiteral("已付"), QStringLiteral("月结")});
    m_nowPay->setToolTip(QStringLiteral("现付= 运费 - 到付 - 回单付 + 回扣"));
    m_toPay->setToolTip(QStringLiteral("到付=运费+代收货款+回扣"));
    m_backPay->setToolTip(QStringLiteral("(现付+到付+回单付)-(代收款+回扣) 必须=订单金额"));
    m_rebate->setToolTip(QStringLiteral("(现付+到付+回单付)-(代收款+回扣) 必须=订单金额"));
    m_collect->setToolTip(QStringLiteral("(现付+到付+回单付+回扣)-(代收款) 必须=订单金额"));
    QWidget* payCells[] = {m_paymentType,  m_nowPay,  m_toPay,  m_backPay,         m_copies,
                           m_deliveryMode, m_collect, m_rebate, m_rebateSettlement};
    for (int c = 0; c < 9; ++c) {
        payCells[c]->setAccessibleName(kPayHeadings[c]);
        strip->addWidget(payCells[c], 1, c + 1);
        strip->setColumnStretch(c + 1, 1);
        m_dataBoxes << payCells[c];
    }
    for (QLineEdit* e : {m_nowPay, m_toPay, m_backPay, m_copies, m_collect, m_rebate})
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    root->addLayout(strip);
    // The rule follows a choice (picked from the list, or the box left), never each keystroke
    // or arrow step.
    connect(m_paymentType, &ChoiceBox::picked, this, [this] {
        if (!m_filling) guarded(this, [this] { choosePaymentType(true); });
    });

    // Total, issuer, remark.
    auto* bottom = new QGridLayout;
    m_total = lineEdit(QStringLiteral("总金额"), this);
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_issuer = comboBox(QStringLiteral("开单人"), this);
    m_remark = new QPlainTextEdit(this);
    m_remark->setObjectName(QStringLiteral("备注"));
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

    m_dataBoxes << m_number << m_origin << m_destination << m_date << m_shipper << m_pick << m_shipperMobile
                << m_shipperAddress << m_consignee << m_consigneeMobile << m_consigneeAddress << m_total << m_issuer
                << m_remark;

    // Keyboard order: parties first (where a new waybill starts), then goods row by row, money, the rest.
    QList<QWidget*> order = {m_number,        m_origin,         m_destination, m_date,
                             m_shipper,       m_pick,           m_shipperMobile, m_shipperAddress,
                             m_consignee,     m_consigneeMobile, m_consigneeAddress};
    for (const RowBoxes& r : m_rows)
        order << r.name << r.packing << r.pieces << r.weight << r.volume << r.freight << r.pickup << r.delivery
              << r.other << r.declared << r.insurance;
    order << m_paymentType << m_nowPay << m_toPay << m_backPay << m_copies << m_deliveryMode << m_collect << m_rebate
          << m_rebateSettlement << m_total << m_issuer << m_remark;
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);

    for (QWidget* w : m_dataBoxes)
        w->installEventFilter(this); // Enter moves on; leaving a box runs its rule
    for (QWidget* w : {static_cast<QWidget*>(m_collect), static_cast<QWidget*>(m_rebate),
                       static_cast<QWidget*>(m_toPay), static_cast<QWidget*>(m_paymentType)})
        w->installEventFilter(this);
    TextLimits::bound(this);

    setFixedSize(752, 500);
}

void TNewOrder::fillLists()
{
    Database& db = m_session.db();
    const QStringList branches = Catalogue::values(db, QStringLiteral("网点信息"));
    setItems(m_origin, branches);
    setItems(m_destination, branches);
    const QStringList packing = Catalogue::values(db, QStringLiteral("包装类型"));
    for (RowBoxes& r : m_rows)
        setItems(r.packing, packing);
    setItems(m_paymentType, Catalogue::values(db, QStringLiteral("支付方式")));
    setItems(m_deliveryMode, Catalogue::values(db, QStringLiteral("送货方式")));
}

QWidget* TNewOrder::control(const QString& name) const
{
    return findChild<QWidget*>(name);
}

void TNewOrder::setState(State s)
{
    m_state = s;
    const bool editing = s == State::Entering || s == State::Modifying;
    setDataEnabled(editing);
    m_newButton->setEnabled(!editing);
    m_saveButton->setEnabled(editing);
    m_cancelButton->setEnabled(editing);
    if (s == State::Saved) m_printButton->setEnabled(true);
    if (s == State::Empty || editing) m_printButton->setEnabled(false);
    showLocks(s == State::Modifying ? m_locks : WaybillLocks{});
}

void TNewOrder::showLocks(const WaybillLocks& l)
{
    const QString collected = QStringLiteral("已收款，更正请用收支凭证");
    const QString paid = QStringLiteral("已付款，更正请用收支凭证");
    const QString handedOver = QStringLiteral("已出货，承运方持有的单据上是这个值");
    const auto set = [](QWidget* box, bool locked, const QString& why) {
        if (locked)
            BoxLock::lock(box, why);
        else
            BoxLock::unlock(box);
    };
    set(m_nowPay, l.nowPay, collected);
    set(m_toPay, l.toPay, l.paymentType ? handedOver : collected);
    set(m_backPay, l.backPay, collected);
    set(m_collect, l.collect, paid);
    set(m_rebate, l.rebate, paid);
    set(m_paymentType, l.paymentType, handedOver);
}

void TNewOrder::keepLocked(PaymentBoxes& p) const
{
    const PaymentBoxes now = pay();
    if (BoxLock::isLocked(m_nowPay)) p.nowPay = now.nowPay;
    if (BoxLock::isLocked(m_toPay)) p.toPay = now.toPay;
    if (BoxLock::isLocked(m_backPay)) p.backPay = now.backPay;
    if (BoxLock::isLocked(m_collect)) p.collect = now.collect;
    if (BoxLock::isLocked(m_rebate)) p.rebate = now.rebate;
}

void TNewOrder::setDataEnabled(bool on)
{
    for (QWidget* w : m_dataBoxes)
        w->setEnabled(on);
}

void TNewOrder::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!m_opened) {
        m_opened = true;
        QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        if (owner && owner != this) move(owner->frameGeometry().center() - rect().center());
        openWaybill();
    }
}

void TNewOrder::openWaybill()
{
    m_opened = true;
    if (orderid.isEmpty()) orderid = QStringLiteral("0");
    const qint64 id = WaybillStore::idFromText(orderid);
    if (CopyOrder) {
        startNew();
        guarded(this, [&] {
            WaybillForm f = formFromScreen();
            if (WaybillStore(m_session.db()).copyInto(id, &f)) {
                showHeader(f);
                showRows(f.rows);
                // The copied charges make the total the payment rules start from.
                recomputeTotal();
            }
        });
    } else if (EditOrder) {
        guarded(this, [&] {
            WaybillForm f;
            if (!WaybillStore(m_session.db()).load(id, &f)) {
                EditOrder = false;
                return;
            }
            m_createdAt = f.createdAt;
            m_locks = f.locks;
            showHeader(f);
            showRows(f.rows);
            setState(State::Modifying);
            m_shipper->setFocus();
        });
    }
}

void TNewOrder::newDefaults()
{
    const Session& dm = m_session;
    WaybillForm f;
    f.origin = dm.Dept;
    f.destination = dm.ToDept;
    f.issuer = dm.UserName;
    f.acceptedAt = Clock::now();
    m_createdAt = f.acceptedAt;
    showHeader(f);
}

void TNewOrder::startNew()
{
    if (m_state == State::Entering || m_state == State::Modifying) return;
    EditOrder = false;
    m_saveToken.clear();
    m_outcomeUnknown = false;
    clearRows();
    clearHeader();
    newDefaults();
    setState(State::Entering);
    m_shipper->setFocus();
}

void TNewOrder::showHeader(const WaybillForm& f)
{
    const TextLimits::Loading loading(this);
    m_filling = true;
    m_number->setText(f.number);
    m_origin->setEditText(f.origin);
    m_destination->setEditText(f.destination);
    m_date->setDateTime(f.acceptedAt.isValid() ? f.acceptedAt : Clock::now());
    m_shipper->setText(f.shipper);
    m_shipperMobile->setText(f.shipperMobile);
    m_shipperAddress->setText(f.shipperAddress);
    m_consignee->setText(f.consignee);
    m_consigneeMobile->setText(f.consigneeMobile);
    m_consigneeAddress->setText(f.consigneeAddress);
    m_total->setText(f.total);
    m_paymentType->setEditText(f.paymentType);
    m_appliedPaymentType = f.paymentType.trimmed();
    setPay(f.pay);
    m_copies->setText(f.receiptCopies);
    m_deliveryMode->setEditText(f.deliveryMode);
    m_rebateSettlement->setEditText(f.rebateSettlement);
    m_issuer->setEditText(f.issuer);
    m_remark->setPlainText(f.remark);
    m_filling = false;
}

void TNewOrder::clearHeader()
{
    showHeader(WaybillForm{});
}

void TNewOrder::showRows(const GoodsRows& rows)
{
    const TextLimits::Loading loading(this);
    for (int i = 0; i < 3; ++i) {
        const GoodsRow& g = rows[i];
        RowBoxes& r = m_rows[i];
        r.name->setText(g.name);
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

void TNewOrder::clearRows()
{
    showRows(GoodsRows{});
}

void TNewOrder::setPay(const PaymentBoxes& p)
{
    m_nowPay->setText(p.nowPay);
    m_toPay->setText(p.toPay);
    m_backPay->setText(p.backPay);
    m_collect->setText(p.collect);
    m_rebate->setText(p.rebate);
}

PaymentBoxes TNewOrder::pay() const
{
    return {m_nowPay->text(), m_toPay->text(), m_backPay->text(), m_collect->text(), m_rebate->text()};
}

WaybillForm TNewOrder::formFromScreen() const
{
    WaybillForm f;
    f.number = m_number->text();
    f.origin = m_origin->currentText();
    f.destination = m_destination->currentText();
    f.acceptedAt = m_date->dateTime();
    f.createdAt = m_createdAt;
    f.issuer = m_issuer->currentText();
    f.shipper = m_shipper->text();
    f.shipperMobile = m_shipperMobile->text();
    f.shipperAddress = m_shipperAddress->text();
    f.consignee = m_consignee->text();
    f.consigneeMobile = m_consigneeMobile->text();
    f.consigneeAddress = m_consigneeAddress->text();
    f.total = m_total->text();
    f.paymentType = m_paymentType->currentText();
    f.pay = pay();
    f.receiptCopies = m_copies->text();
    f.deliveryMode = m_deliveryMode->currentText();
    f.rebateSettlement = m_rebateSettlement->currentText();
    f.remark = m_remark->toPlainText();
    for (int i = 0; i < 3; ++i) {
        const RowBoxes& r = m_rows[i];
        f.rows[i] = {r.name->text(),   r.packing->currentText(), r.pieces->text(),   r.weight->text(),
                     r.volume->text(), r.freight->text(),        r.pickup->text(),   r.delivery->text(),
                     r.other->text(),  r.declared->text(),       r.insurance->text()};
    }
    return f;
}

void TNewOrder::recomputeTotal()
{
    WaybillForm f = formFromScreen();
    const Money total = WaybillRules::total(f.rows); // a box that is not a number leaves the total as it was
    WaybillRules::zeroBlankFreight(f.rows);
    for (int i = 0; i < 3; ++i)
        m_rows[i].freight->setText(f.rows[i].freight);
    m_total->setText(total.toPlainText());
}

void TNewOrder::choosePaymentType(bool picked)
{
    const QString type = m_paymentType->currentText().trimmed();
    if (type == m_appliedPaymentType) return;
    // Left with a half-typed word: that is no choice yet.
    if (!picked && m_paymentType->findText(type) < 0) return;
    PaymentBoxes p = pay();
    WaybillRules::applyPaymentType(p, currentTotal(m_total->text()), type);
    keepLocked(p);
    setPay(p);
    m_appliedPaymentType = type;
}

void TNewOrder::applyLeaveRules(QWidget* box)
{
    if (m_chargeBoxes.contains(box)) {
        recomputeTotal();
    } else if (box == m_collect || box == m_rebate) {
        PaymentBoxes p = pay();
        WaybillRules::applyCollectedMoney(p, currentTotal(m_total->text()), m_paymentType->currentText());
        keepLocked(p);
        setPay(p);
    } else if (box == m_toPay) {
        PaymentBoxes p = pay();
        WaybillRules::applyRebate(p, currentTotal(m_total->text()));
        keepLocked(p);
        setPay(p);
    } else if (box == m_paymentType) {
        choosePaymentType(false);
    }
}

void TNewOrder::leftBox(QWidget* box)
{
    if (m_state != State::Entering && m_state != State::Modifying) return;
    try {
        applyLeaveRules(box);
        m_leaveError.clear();
    } catch (const ConversionError& e) {
        // One message per mistake: leaving the next box over the same bad value says nothing new.
        const QString text = e.message();
        if (text == m_leaveError) return;
        m_leaveError = text;
        // The message waits until focus has settled: a box shown while focus moves would fight it.
        QTimer::singleShot(0, this, [this, text] { Prompt::info(this, text); });
    }
}

bool TNewOrder::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        // Enter moves on like Tab before a box can keep it (the date box swallows it otherwise).
        const auto* key = static_cast<QKeyEvent*>(e);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier &&
            watched != m_remark && !qobject_cast<QAbstractButton*>(watched)) {
            focusNextChild();
            // Enter goes from box to box: the shipper's pick button on the way is for Tab and Space,
            // and Enter on it would do nothing.
            while (qobject_cast<QAbstractButton*>(focusWidget()) && focusWidget() != watched) focusNextChild();
            return true;
        }
    }
    if (e->type() == QEvent::FocusOut && !m_quietLeave) {
        // Only moving within the window leaves a box; another window or a popup taking focus does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            leftBox(qobject_cast<QWidget*>(watched));
    }
    return QDialog::eventFilter(watched, e);
}

void TNewOrder::keyPressEvent(QKeyEvent* e)
{
    // Enter moves on like Tab; Esc does not throw away a waybill being typed.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QWidget* f = focusWidget();
        if (f && !qobject_cast<QPlainTextEdit*>(f) && !qobject_cast<QAbstractButton*>(f)) {
            focusNextChild();
            e->accept();
            return;
        }
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TNewOrder::save()
{
    if (m_state != State::Entering && m_state != State::Modifying) return false;
    QWidget* editing = focusWidget();
    {
        // The save reports a bad box once, itself: moving the focus runs no leave rule.
        const QScopedValueRollback quiet(m_quietLeave, true);
        m_rows[2].name->setFocus();
    }
    m_leaveError.clear();
    bool stored = false;
    // Where the cursor goes after a refusal: the box to correct, else back where the clerk was,
    // never the goods row the save parked it on.
    QWidget* correct = editing;
    guarded(this, [&] {
        try {
            // The box being edited hands its value over first, as if the clerk had left it.
            if (editing) applyLeaveRules(editing);
            recomputeTotal();
            const WaybillForm f = formFromScreen();
            const WaybillRules::FailedCheck failed = WaybillRules::firstFailure(f);
            if (!failed.message.isEmpty()) {
                if (QWidget* box = boxFor(failed.box)) correct = box;
                Prompt::info(this, failed.message);
                return;
            }
            WaybillStore store(m_session.db());
            const bool modify = EditOrder;
            std::optional<WaybillStore::Saved> landed;
            if (!modify && m_outcomeUnknown) {
                // The last attempt may be stored already: saving again would make it two waybills.
                landed = store.findSaved(m_saveToken);
                m_outcomeUnknown = false;
            }
            if (!modify && m_saveToken.isEmpty()) m_saveToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
            WaybillForm toStore = f;
            if (!modify) toStore.saveToken = m_saveToken;
            WaybillStore::Saved s;
            if (landed) {
                s = *landed;
            } else {
                try {
                    s = store.save(toStore, modify ? WaybillStore::Mode::Modify : WaybillStore::Mode::New,
                                   WaybillStore::idFromText(orderid), m_session.UserName);
                } catch (const DbError& e) {
                    if (e.kind() == DbError::Kind::CommitUnknown) m_outcomeUnknown = true;
                    throw;
                }
            }
            m_saveToken.clear();
            EditOrder = false;
            orderid = QString::number(s.id);
            m_number->setText(s.number);
            // Show the rows as stored: blank charges of the stored rows read 0.
            for (int i = 0; i < 3; ++i) {
                if (i > 0 && m_rows[i].name->text().isEmpty()) continue;
                for (QLineEdit* box : {m_rows[i].freight, m_rows[i].declared, m_rows[i].weight, m_rows[i].volume,
                                       m_rows[i].insurance, m_rows[i].pickup, m_rows[i].delivery, m_rows[i].other})
                    if (box->text().trimmed().isEmpty()) box->setText(QStringLiteral("0"));
            }
            g_saved = true;
            stored = true;
            setState(State::Saved);
            if (landed)
                Prompt::info(this, QStringLiteral("运单%1在连接中断前已经保存，没有再次保存。").arg(s.number));
        } catch (const WaybillRefused& r) {
            Prompt::info(this, r.message());
        }
    });
    if (!stored && correct && correct->isEnabled() && correct->isVisible()) {
        const QScopedValueRollback quiet(m_quietLeave, true);
        correct->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(correct)) line->selectAll();
    }
    return stored;
}

QWidget* TNewOrder::boxFor(WaybillRules::CheckedBox box) const
{
    using B = WaybillRules::CheckedBox;
    switch (box) {
    case B::GoodsName: return m_rows[0].name;
    case B::Total: return m_total->isReadOnly() ? m_rows[0].freight : static_cast<QWidget*>(m_total);
    case B::PaymentType: return m_paymentType;
    case B::DeliveryMode: return m_deliveryMode;
    case B::Destination: return m_destination;
    case B::Amounts: {
        // The first payment box the clerk may still change.
        for (QLineEdit* e : {m_nowPay, m_toPay, m_backPay, m_collect, m_rebate})
            if (e->isEnabled() && !e->isReadOnly()) return e;
        return m_rows[0].freight;
    }
    case B::None: break;
    }
    return nullptr;
}

void TNewOrder::cancelEntry()
{
    if (m_state != State::Entering && m_state != State::Modifying) return;
    {
        const QScopedValueRollback quiet(m_quietLeave, true);
        m_rows[2].name->setFocus();
    }
    m_leaveError.clear();
    EditOrder = false;
    // The record being entered disappears; what shows is the stored waybill the window is on.
    guarded(this, [&] {
        WaybillForm f;
        if (WaybillStore(m_session.db()).load(WaybillStore::idFromText(orderid), &f)) {
            const GoodsRows keep = formFromScreen().rows;
            showHeader(f);
            showRows(keep);
        } else {
            clearHeader();
        }
    });
    setState(State::Cancelled);
}

void TNewOrder::print(const QString& templateFile)
{
    if (!m_printButton->isEnabled()) return;
    WaybillPrinting::printWaybill(this, m_session.db(), WaybillStore::idFromText(orderid), templateFile);
}

void TNewOrder::rememberDestination(const QString& branch)
{
    m_session.ToDept = branch;
    if (m_session.rememberToDept) m_session.rememberToDept(branch);
    auto ini = AppPaths::sysInfo();
    ini->setValue(QStringLiteral("System/ToDept"), branch);
    ini->sync();
}

void TNewOrder::pickShipper()
{
    if (m_state != State::Entering && m_state != State::Modifying) return;
    TSelectCust pick(m_session.db(), this, this);
    // Back from the pick, typing goes on with the receiver: the shipper's boxes are filled.
    if (pick.exec() == QDialog::Accepted) m_consignee->setFocus();
}

void TNewOrder::setPickedText(const QString& field, const QString& text)
{
    const TextLimits::Loading loading(this);
    if (field == QStringLiteral("发货方"))
        m_shipper->setText(text);
    else if (field == QStringLiteral("发货人手机"))
        m_shipperMobile->setText(text);
    else if (field == QStringLiteral("发货方地址"))
        m_shipperAddress->setText(text);
}

void TNewOrder::closeEvent(QCloseEvent* e)
{
    if ((m_state == State::Entering || m_state == State::Modifying) &&
        !Prompt::ask(this, QStringLiteral("运单%1尚未保存，是否放弃？").arg(m_number->text()))) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
    if (g_saved) TOrderList::refreshOpen();
    g_saved = false;
}
