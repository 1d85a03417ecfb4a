/*
 * Cancels one waybill with a reason. The opener sets OrderID. The first show runs openWaybill,
 * which stamps the current user and time and fills the locked header boxes and the goods grid. The
 * 退单 button runs repeal: it needs a reason that is not blank and a confirmation naming the waybill
 * number, then asks WaybillStore to cancel with the time stamped at opening. On success it
 * refreshes open waybill lists and closes.
 */
#include "TOrderTDDialog.h"

#include "TOrderList.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "data/Money.h"
#include "logic/WaybillRefused.h"
#include "logic/WaybillStore.h"
#include "widgets/BoxLock.h"
#include "widgets/Prompt.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Used both as grid headings and as the field names read from each goods line; from index 4 on
// they are money columns.
const QStringList kGoodsColumns = {"货物名称", "件数", "重量", "体积", "运费", "提货费", "送货费", "保险费"};
}

TOrderTDDialog::TOrderTDDialog(const Session& session, QWidget* parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("TOrderTDDialog"));
    setWindowTitle(QStringLiteral("业务退单"));
    auto* root = new QVBoxLayout(this);

    auto* head = new QFormLayout;
    // Every header box is locked with an explanation rather than left editable; the name is also
    // how box() finds it.
    auto readOnly = [this](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        BoxLock::lock(e, QStringLiteral("托运单的内容，在这里不能修改"));
        return e;
    };
    m_number = readOnly(QStringLiteral("运单号"));
    m_shipper = readOnly(QStringLiteral("发货方"));
    m_consignee = readOnly(QStringLiteral("收货方"));
    m_address = readOnly(QStringLiteral("收货方地址"));
    head->addRow(QStringLiteral("运单号："), m_number);
    head->addRow(QStringLiteral("发货方："), m_shipper);
    head->addRow(QStringLiteral("收货方："), m_consignee);
    head->addRow(QStringLiteral("收货地址："), m_address);
    root->addLayout(head);

    m_goods = new QTableWidget(0, int(kGoodsColumns.size()), this);
    m_goods->setHorizontalHeaderLabels(kGoodsColumns);
    m_goods->setAccessibleName(QStringLiteral("货物明细"));
    m_goods->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_goods->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_goods->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_goods->verticalHeader()->setDefaultSectionSize(22);
    root->addWidget(m_goods, 1);

    auto* lower = new QFormLayout;
    m_user = readOnly(QStringLiteral("huser"));
    m_time = readOnly(QStringLiteral("hdate"));
    m_reason = new QPlainTextEdit(this);
    m_reason->setObjectName(QStringLiteral("here"));
    // Tab leaves the reason box instead of typing a tab into it.
    m_reason->setTabChangesFocus(true);
    m_reason->setFixedHeight(90);
    lower->addRow(QStringLiteral("退单人："), m_user);
    lower->addRow(QStringLiteral("退单时间："), m_time);
    lower->addRow(QStringLiteral("退单理由："), m_reason);
    root->addLayout(lower);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    auto* repealButton = new QPushButton(QStringLiteral("退单"), this);
    // With neither button auto-default, Enter in the dialog presses neither button, so a stray
    // Enter cannot cancel a waybill.
    back->setAutoDefault(false);
    repealButton->setAutoDefault(false);
    buttons->addWidget(back);
    buttons->addWidget(repealButton);
    root->addLayout(buttons);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    connect(repealButton, &QPushButton::clicked, this, [this] { repeal(); });

    setFixedSize(556, 457);
}

QLineEdit* TOrderTDDialog::box(const QString& name) const
{
    return findChild<QLineEdit*>(name);
}

void TOrderTDDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!m_opened) openWaybill();
}

void TOrderTDDialog::openWaybill()
{
    m_opened = true;
    // The time is taken once, when the dialog opens. The time shown is the time passed to cancel,
    // however long the clerk takes.
    m_when = Clock::now();
    m_user->setText(m_session.UserName);
    m_time->setText(QLocale().toString(m_when, QLocale::ShortFormat));
    guarded(this, [&] {
        WaybillStore store(m_session.db());
        const qint64 id = WaybillStore::idFromText(OrderID);
        const QSqlRecord h = store.header(id);
        m_number->setText(h.value(QStringLiteral("运单号")).toString());
        setWindowTitle(QStringLiteral("业务退单 - %1").arg(m_number->text()));
        m_shipper->setText(h.value(QStringLiteral("发货方")).toString());
        m_consignee->setText(h.value(QStringLiteral("收货方")).toString());
        m_address->setText(h.value(QStringLiteral("收货方地址")).toString());
        const QList<QSqlRecord> lines = store.lines(id);
        m_goods->setRowCount(int(lines.size()));
        for (int r = 0; r < lines.size(); ++r)
            for (int c = 0; c < kGoodsColumns.size(); ++c) {
                const QVariant v = lines[r].value(kGoodsColumns[c]);
                // Columns 4 on are formatted as money; other doubles get 15 significant digits, so
                // 2.0 shows "2".
                const QString text = c >= 4                            ? Money::fromVariant(v).toDisplayText()
                                     : v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 15)
                                                                       : v.toString();
                m_goods->setItem(r, c, new QTableWidgetItem(text));
            }
    });
}

bool TOrderTDDialog::repeal()
{
    // The reason is checked trimmed but passed on exactly as typed.
    const QString reason = m_reason->toPlainText();
    if (reason.trimmed().isEmpty()) {
        Prompt::info(this, QStringLiteral("退单理由不能为空！"));
        return false;
    }
    // The clerk confirms which waybill goes, not just "this one".
    if (!Prompt::ask(this, QStringLiteral("此单（运单号：%1）将从系统删除？").arg(m_number->text()))) return false;
    bool done = false;
    // A refusal from the store is caught here and shown, leaving done false and the dialog open;
    // any other failure is left to guarded.
    guarded(this, [&] {
        try {
            WaybillStore(m_session.db()).cancel(WaybillStore::idFromText(OrderID), reason, m_user->text(), m_when);
            done = true;
        } catch (const WaybillRefused& r) {
            Prompt::info(this, r.message());
        }
    });
    if (!done) return false;
    Prompt::info(this, QStringLiteral("退单成功！"));
    // Open lists are refreshed before the dialog closes, so the cancelled waybill no longer shows
    // in them.
    TOrderList::refreshOpen();
    accept();
    return true;
}
