/*
 * Builds the tracking-message dialog. On the left are a number box and a content box, filled from
 * either the shipper's or the consignee's stored number and text; on the right are the account box
 * and the status box. The opener sets the four texts, and optionally a tracking record, before
 * showing the dialog. The first show loads the stored account. Sending hands the boxes to
 * SmsUi::sendBatches and marks the record sent only when every batch is accepted. m_sending keeps
 * out a second send or a close while one is running.
 */
#include "THereMsg.h"

#include "SmsPanel.h"
#include "widgets/Prompt.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

THereMsg::THereMsg(const Session& session, QWidget* parent) : QDialog(parent), m_session(session)
{
    setWindowTitle(QStringLiteral("货物跟踪短信提醒"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_numbers = new QPlainTextEdit(this);
    m_numbers->setTabChangesFocus(true);
    m_numbers->setMaximumHeight(70);
    m_content = new QPlainTextEdit(this);
    m_content->setTabChangesFocus(true);
    m_status = new QPlainTextEdit(this);
    m_status->setReadOnly(true);
    m_status->setMaximumHeight(60);
    m_countLabel = new QLabel(this);
    m_contentLabel = new QLabel(QStringLiteral("短信内容："), this);
    m_contentLabel->setBuddy(m_content);
    auto* numbersLabel = new QLabel(QStringLiteral("接收号码："), this);
    numbersLabel->setBuddy(m_numbers);
    m_shipper = new QCheckBox(QStringLiteral("发货方"), this);
    // Starts on the shipper's side; setTexts() resets to the same choice.
    m_shipper->setChecked(true);
    m_consignee = new QCheckBox(QStringLiteral("收货方"), this);
    m_send = new QPushButton(QStringLiteral("发送短信"), this);
    m_close = new QPushButton(QStringLiteral("返回"), this);
    m_send->setAutoDefault(false);
    m_close->setAutoDefault(false);
    m_account = new SmsAccountBox(QStringLiteral("MsgID"), QStringLiteral("MsgPW"),
                                  SmsAccountBox::StoreWhen::BeforeQuery, m_status, this);
    auto* statusLabel = new QLabel(QStringLiteral("发送状态"), this);
    statusLabel->setBuddy(m_status);

    auto* numbersRow = new QHBoxLayout;
    numbersRow->addWidget(numbersLabel);
    numbersRow->addStretch();
    numbersRow->addWidget(m_countLabel);
    auto* parties = new QHBoxLayout;
    parties->addWidget(m_shipper);
    parties->addWidget(m_consignee);
    parties->addStretch();
    parties->addWidget(m_send);
    parties->addWidget(m_close);

    auto* left = new QVBoxLayout;
    left->addLayout(numbersRow);
    left->addWidget(m_numbers);
    left->addWidget(m_contentLabel);
    left->addWidget(m_content, 1);
    left->addLayout(parties);
    auto* right = new QVBoxLayout;
    right->addWidget(m_account);
    right->addWidget(statusLabel);
    right->addWidget(m_status);
    right->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);
    resize(640, 340);

    m_numbers->installEventFilter(this);
    // Mouse presses land on the viewport, not on the box itself, so both are filtered to refresh
    // the count.
    m_numbers->viewport()->installEventFilter(this);
    connect(m_content, &QPlainTextEdit::textChanged, this, &THereMsg::updateContentCount);
    connect(m_numbers, &QPlainTextEdit::textChanged, this, [this] {
        m_countLabel->setText(SmsUi::countText(m_numbers));
    });
    m_countLabel->setText(SmsUi::countText(m_numbers));
    connect(m_shipper, &QCheckBox::clicked, this, &THereMsg::chooseShipper);
    connect(m_consignee, &QCheckBox::clicked, this, &THereMsg::chooseConsignee);
    connect(m_send, &QPushButton::clicked, this, &THereMsg::send);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    updateContentCount();
    // Called last, once m_send exists, so the send button starts out disabled when no gateway is
    // set.
    m_account->holdUntilConfigured({m_send});
}

void THereMsg::setTexts(const TrackingTexts& texts)
{
    fhrmobile = texts.shipperMobile;
    fhfmsg = texts.shipperText;
    shrmobile = texts.consigneeMobile;
    shfmsg = texts.consigneeText;
    m_shipper->setChecked(true);
    m_consignee->setChecked(false);
    m_numbers->setPlainText(fhrmobile);
    m_content->setPlainText(fhfmsg);
}

void THereMsg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Later shows keep whatever the user typed into the account box instead of reloading it.
    if (m_shown) return;
    m_shown = true;
    m_account->loadStored();
    if (m_session.database) guarded(this, [this] { m_session.syslog(QStringLiteral("打开订单短信跟踪")); });
}

void THereMsg::reject()
{
    // Esc or the return button is ignored while a send runs, since the send is still reading and
    // rewriting the dialog's boxes.
    if (m_sending) return;
    QDialog::reject();
}

bool THereMsg::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_numbers || watched == m_numbers->viewport()) && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress))
        m_countLabel->setText(SmsUi::countText(m_numbers));
    return QDialog::eventFilter(watched, event);
}

void THereMsg::updateContentCount()
{
    // Counts QString characters, so "你好" shows as 2字.
    m_contentLabel->setText(QStringLiteral("短信内容：") + QString::number(m_content->toPlainText().size())
                            + QStringLiteral("字"));
}

void THereMsg::chooseShipper()
{
    // The two boxes act as a pair: clicking one sets the other to its opposite. The shipper's
    // number and text then replace whatever was in the boxes, edits included.
    m_consignee->setChecked(!m_shipper->isChecked());
    m_numbers->setPlainText(fhrmobile);
    m_content->setPlainText(fhfmsg);
}

void THereMsg::chooseConsignee()
{
    m_shipper->setChecked(!m_consignee->isChecked());
    m_numbers->setPlainText(shrmobile);
    m_content->setPlainText(shfmsg);
}

void THereMsg::send()
{
    // The send's progress dialog processes events, so a second click can arrive here while a send
    // is still running.
    if (m_sending) return;
    m_sending = true;
    // The record counts as told only when the gateway took the message.
    SmsUi::sendBatches(this, m_account->account(), m_account->password(), m_content, m_numbers, m_status, [this] {
        // 0 means no record; without a database nothing is marked.
        if (m_orderHereId > 0 && m_session.database)
            guarded(this, [&] { TrackingMessage::markSent(m_session.db(), m_orderHereId); });
    });
    m_sending = false;
}
