/*
 * Drives the tracking-SMS dialog, the bulk-SMS window and the SMS setup dialog through their
 * widgets against a FakeGateway. Each test then checks the recorded requests, the prompts, the
 * settings and the database rows. Before every test, `init` starts a fresh session and gateway and
 * points the SMS settings at it with a 5-second time-out. `cleanup` ends both, so no test sees
 * another's script or requests. Modal windows opened by name are driven from a zero-delay timer
 * that runs inside their event loop and closes them through a scope guard. Windows built directly
 * are driven by calling methods such as `tick`.
 */
#include "FakeGateway.h"
#include "MessagingWindows.h"
#include "SessionFixture.h"
#include "SmsPanel.h"
#include "THereMsg.h"
#include "TMessageGroup.h"
#include "TSmsSetup.h"
#include "logic/SmsGateway.h"
#include "logic/SmsSend.h"
#include "messaging/SmsConfig.h"
#include "session/AppPaths.h"
#include "session/CompanyProfile.h"
#include "widgets/WindowRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Both messaging windows driven as a clerk does, against the fake gateway.
class TestMessagingWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void trackingMessage_data();
    void trackingMessage();
    void trackingModeOneTexts();
    void bulkFromCustomerGrade();
    void bulkRefusedBatchStaysInBox();
    void bulkAccountBox();
    void bulkBoxesHeldDuringRequest();
    void oneByOne();
    void bulkRefusalEchoingNumber();
    void bulkUnansweredMayHaveGone();
    void unencodableContentRefused();
    void passwordThatCannotBeStored();
    void smsSetupEndToEnd();
    void customerPanelStaysOnScreen();

private:
    qint64 addWaybill();
    qint64 addCustomer(const QString& name, const QString& mobile, const QString& grade);
    QAction* menuAction(TMessageGroup* w, const QString& text) const;
    Database& db() { return s.dm->db(); }
    SessionFixture s;
    // A new gateway per test gives each one an empty `script`, the default `fallback` and no
    // recorded requests.
    std::unique_ptr<FakeGateway> gw;
    // The OrderHere id from the latest `addWaybill`, passed as the tracking record to open the
    // dialog and to check `issend`.
    qint64 m_here = 0;
};

void TestMessagingWindows::initTestCase()
{
    // Registered once for the whole run, so `WindowRegistry::open` can find the windows by name.
    registerMessagingWindows(&TDBM::current);
}

void TestMessagingWindows::init()
{
    s.start(QStringLiteral("张三"), QStringLiteral("杭州"));
    gw = std::make_unique<FakeGateway>();
    QVERIFY(gw->start());
    // 5-second time-out and a hotline. The hotline appears in the mode-1 consignee text checked in
    // `trackingModeOneTexts`.
    gw->configure(QStringLiteral("UTF-8"), 5, QStringLiteral("0571-88886666"));
}

void TestMessagingWindows::cleanup()
{
    // The session is finished before the gateway it was configured against is destroyed.
    s.finish();
    gw.reset();
}

qint64 TestMessagingWindows::addWaybill()
{
    // Shipper and consignee mobiles become the two numbers the tracking dialog offers. The detail
    // row supplies the "5件服装" part of both texts.
    const qint64 id = db().insert(
        QStringLiteral("INSERT INTO SaleOrder (运单号, 发货方, 发货人手机, 收货方, 收货人手机, 收货方地址, zxing) "
                       "VALUES (?, ?, ?, ?, ?, ?, 1)"),
        {"000321", "华丰服饰/总部", "13800000001", "南方贸易", "13900000002", "杭州 / 西湖区"});
    db().exec(QStringLiteral("INSERT INTO SaleOrderDetail (orderid, 货物名称, 件数) VALUES (?, ?, ?)"),
              {id, "服装", "5"});
    // The third argument names the column whose value `insert` returns, so `m_here` is the new
    // row's id.
    m_here = db().insert(QStringLiteral("INSERT INTO OrderHere (orderid, huser, here) VALUES (?, ?, ?)"),
                         {id, "张三", "货物已到达!"}, QStringLiteral("id"));
    return id;
}

qint64 TestMessagingWindows::addCustomer(const QString& name, const QString& mobile, const QString& grade)
{
    return db().insert(QStringLiteral("INSERT INTO customer (公司名称, 手机, 联系人, 客户等级) VALUES (?, ?, ?, ?)"),
                       {name, mobile, QStringLiteral("王五"), grade}, QStringLiteral("id"));
}

QAction* TestMessagingWindows::menuAction(TMessageGroup* w, const QString& text) const
{
    // Matches the menu text exactly. Returns nullptr when no action has that text.
    for (QAction* a : w->customerMenu()->actions())
        if (a->text() == text) return a;
    return nullptr;
}

void TestMessagingWindows::trackingMessage_data()
{
    // Each row gives the gateway's reply body, the `issend` value expected on the OrderHere row,
    // and a fragment of the expected prompt.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("issend");
    QTest::addColumn<QString>("message");
    QTest::newRow("accepted") << QByteArray("000") << 1 << "发送成功！";
    QTest::newRow("refused") << QByteArray("-01") << 0 << "当前账号余额不足";
}

void TestMessagingWindows::trackingMessage()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, issend);
    QFETCH(QString, message);
    const qint64 order = addWaybill();
    // The catalogue suffixes are read when the dialog opens, not at login.
    db().exec(QStringLiteral("UPDATE LowFile SET str1=?, readme=? WHERE paramname='短信后缀'"),
              {"【发货新后缀】", "【收货新后缀】"});
    // Brace-initialises an Answer with only its body, so the status stays 200. A refusal here
    // travels in the body, not the HTTP status.
    gw->script = {{reply}};
    const QString consigneeText = QStringLiteral("您有来自_华丰服饰_的5件服装_货物已到达!【收货新后缀】");

    bool driven = false;
    // A zero-delay timer fires only once `open` has entered the dialog's modal loop, so
    // `activeModalWidget` is the dialog.
    QTimer::singleShot(0, this, [&] {
        auto* d = qobject_cast<THereMsg*>(QApplication::activeModalWidget());
        QVERIFY(d);
        // The guard rejects the dialog even when a check returns early, so `open` returns and the
        // failure is reported instead of hanging.
        auto closeAtEnd = qScopeGuard([d] { d->reject(); });
        QCOMPARE(d->windowTitle(), QStringLiteral("货物跟踪短信提醒"));
        // Mode 2 passed to `open` below.
        QCOMPARE(d->flag, 2);
        QVERIFY(d->shipperBox()->isChecked());
        QCOMPARE(d->numberBox()->toPlainText(), QStringLiteral("13800000001"));
        QCOMPARE(d->contentBox()->toPlainText(), QStringLiteral("您发往_杭州_的5件服装_货物已到达!【发货新后缀】"));
        // The label counts `QString::size()`, i.e. UTF-16 code units of the content.
        QCOMPARE(d->contentLabel()->text(),
                 QStringLiteral("短信内容：%1字").arg(d->contentBox()->toPlainText().size()));
        // An edit is discarded when the party changes.
        d->contentBox()->appendPlainText(QStringLiteral("临时改动"));
        // Picking the consignee regenerates the text from the catalogue, so the appended edit is
        // gone.
        QTest::mouseClick(d->consigneeBox(), Qt::LeftButton);
        QVERIFY(!d->shipperBox()->isChecked());
        QCOMPARE(d->numberBox()->toPlainText(), QStringLiteral("13900000002"));
        QCOMPARE(d->contentBox()->toPlainText(), consigneeText);
        QTest::keyClicks(d->accountBox()->accountEdit, QStringLiteral("acc1"));
        QTest::keyClicks(d->accountBox()->passwordEdit, QStringLiteral("pw1"));
        // The send completes before the guard closes the dialog. The request and the prompt are
        // checked only after `open` returns.
        QTest::mouseClick(d->sendButton(), Qt::LeftButton);
        driven = true;
    });
    // Blocks in the dialog's modal loop until the timed lambda closes it.
    WindowRegistry::open(QStringLiteral("THereMsg"),
                         QVariantMap{{"mode", 2}, {"orderid", order}, {"orderhereid", m_here}});
    QVERIFY(driven);

    QCOMPARE(gw->requests.size(), 1);
    const FakeGateway::Request& r = gw->requests.first();
    QCOMPARE(r.param("id"), QStringLiteral("acc1"));
    QCOMPARE(r.param("pwd"), QStringLiteral("pw1"));
    QCOMPARE(r.param("to"), QStringLiteral("13900000002"));
    QCOMPARE(r.param("content"), consigneeText);
    QVERIFY2(s.prompt->lastMessage().contains(message), qPrintable(s.prompt->lastMessage()));
    // The reply decides the flag: "000" gives 1, "-01" leaves 0.
    QCOMPARE(db().value(QStringLiteral("SELECT issend FROM OrderHere WHERE id=?"), {m_here}).toInt(), issend);
    // Exactly one log row, so opening is logged once per dialog.
    QCOMPARE(db().value(QStringLiteral("SELECT COUNT(*) FROM syslog WHERE msg=?"), {"打开订单短信跟踪"}).toInt(), 1);
}

void TestMessagingWindows::trackingModeOneTexts()
{
    // Mode 1, driven directly: signature for the shipper, the hotline of SysInfo.ini for the consignee.
    const qint64 order = addWaybill();
    // ShortName becomes the signature that ends the shipper's mode-1 text.
    db().exec(QStringLiteral("UPDATE companyinfo SET ShortName=?"), {"华丰物流"});
    THereMsg d(s.session());
    d.setMode(1);
    // Both suffix arguments are empty. As the checks below show, the shipper text then ends with
    // the signature and the consignee text with the configured hotline.
    d.setTexts(composeTrackingTexts(db(), 1, order, m_here, {}, {}, SmsConfig::settings().hotline,
                                    CompanyProfile::signature(db())));
    d.setTrackingRecord(m_here);
    d.show();
    QCOMPARE(d.contentBox()->toPlainText(), QStringLiteral("您发往_杭州_的5件服装_货物已到达!【华丰物流】"));
    QTest::mouseClick(d.consigneeBox(), Qt::LeftButton);
    QCOMPARE(d.contentBox()->toPlainText(), QStringLiteral("您有来自_华丰服饰_的5件服装_货物已到达!【业务咨询0571-88886666】"));
    // Empty boxes are refused before anything leaves.
    d.numberBox()->clear();
    QTest::mouseClick(d.sendButton(), Qt::LeftButton);
    QCOMPARE(s.prompt->lastMessage(), QStringLiteral("号码不能为空！"));
    d.numberBox()->setPlainText(QStringLiteral("13900000002"));
    // Content of only spaces and newlines counts as empty.
    d.contentBox()->setPlainText(QStringLiteral("  \n "));
    QTest::mouseClick(d.sendButton(), Qt::LeftButton);
    QCOMPARE(s.prompt->lastMessage(), QStringLiteral("内容不能为空！"));
    QCOMPARE(gw->requests.size(), 0);

    // The tracking account is stored before the balance request, so even a gateway that does not
    // answer keeps it; the status says the balance could not be read.
    QTest::keyClicks(d.accountBox()->accountEdit, QStringLiteral("track7"));
    // The '&' shows that the stored password survives characters that are special in a query.
    QTest::keyClicks(d.accountBox()->passwordEdit, QStringLiteral("t&7"));
    FakeGateway::Answer dead;
    dead.close = true;
    // Two closing answers, so a second attempt would be dropped too. The check below only requires
    // at least one request.
    gw->script = {dead, dead};
    QTest::mouseClick(d.accountBox()->balanceButton, Qt::LeftButton);
    QVERIFY(!gw->requests.isEmpty());
    QCOMPARE(gw->requests[0].path, QByteArray("/webservice/public/remoney.asp"));
    // Even with no answer, the status keeps the balance prefix, followed by no figure.
    QVERIFY(d.statusBox()->toPlainText().startsWith(QStringLiteral("您的余额是：")));
    // The tracking dialog stores under MsgID/MsgPW; the last check shows the bulk keys MUID/MUPW
    // stay empty.
    const SmsAccount stored = SmsConfig::account(QStringLiteral("MsgID"), QStringLiteral("MsgPW"));
    QCOMPARE(stored.id, QStringLiteral("track7"));
    QCOMPARE(stored.password, QStringLiteral("t&7"));
    QCOMPARE(SmsConfig::account(QStringLiteral("MUID"), QStringLiteral("MUPW")).id, QString());
}

void TestMessagingWindows::bulkFromCustomerGrade()
{
    addCustomer(QStringLiteral("甲公司"), QStringLiteral("13700000001"), QStringLiteral("来往客户"));
    addCustomer(QStringLiteral("乙公司"), QString(), QStringLiteral("来往客户"));
    // Spaces around this mobile show it is trimmed, both in the export and in the numbers added.
    addCustomer(QStringLiteral("丙公司"), QStringLiteral(" 13700000003 "), QStringLiteral("来往客户"));
    // A different grade, filtered out when "来往客户" is chosen below.
    addCustomer(QStringLiteral("丁公司"), QStringLiteral("13700000009"), QStringLiteral("新客户"));
    QTemporaryDir out;
    const QString exported = out.filePath(QStringLiteral("numbers.txt"));

    bool driven = false;
    QTimer::singleShot(0, this, [&] {
        auto* w = qobject_cast<TMessageGroup*>(QApplication::activeModalWidget());
        QVERIFY(w);
        auto closeAtEnd = qScopeGuard([w] { w->reject(); });
        QCOMPARE(w->windowTitle(), QStringLiteral("短信群发"));
        QVERIFY2(!w->contentBox()->toPlainText().isEmpty(), qPrintable(s.prompt->messages().join(";")));
        QVERIFY(w->contentBox()->toPlainText().contains(QStringLiteral("【杭州】")));
        // The customer panel starts hidden; the button below shows it and widens the window.
        QVERIFY(w->customerPanel()->isHidden());
        const int narrow = w->width();
        QTest::mouseClick(w->customersButton(), Qt::LeftButton);
        QVERIFY(w->customerPanel()->isVisible());
        // Wider by the panel, as far as the screen has room.
        const int room = w->screen()->availableGeometry().width() - (w->frameGeometry().width() - w->width());
        QVERIFY(w->width() >= qMin(narrow + TMessageGroup::kPanelWidth, room));
        // All four customers are listed before any grade is chosen.
        QCOMPARE(w->customerGrid()->rowCount(), 4);

        const int grade = w->gradeBox()->findText(QStringLiteral("来往客户"));
        QVERIFY(grade >= 0);
        w->gradeBox()->setCurrentIndex(grade);
        // `setCurrentIndex` does not emit `activated`, which only user interaction emits, so the
        // signal is raised by hand to run the filter.
        emit w->gradeBox()->activated(grade);
        QCOMPARE(w->customerGrid()->rowCount(), 3);
        // Row 1 is the customer with no mobile, targeted by the export and the double-click below.
        QCOMPARE(w->customerGrid()->item(1, 0)->text(), QStringLiteral("乙公司"));

        // Export: the empty mobile gives an empty line; no file name is refused.
        s.prompt->files << exported;
        menuAction(w, QStringLiteral("导出手机号码"))->trigger();
        QCOMPARE(s.prompt->lastMessage(), QStringLiteral("导出成功！"));
        s.prompt->files << QString();
        menuAction(w, QStringLiteral("导出手机号码"))->trigger();
        QCOMPARE(s.prompt->lastMessage(), QStringLiteral("文件名不能为空！"));

        // "全部添加" twice puts every number in twice; a double-click on the empty one adds nothing.
        menuAction(w, QStringLiteral("全部添加"))->trigger();
        menuAction(w, QStringLiteral("全部添加"))->trigger();
        w->customerGrid()->setCurrentCell(1, 0);
        // Double-clicking the row with an empty mobile must not add an empty number.
        QTest::mouseDClick(w->customerGrid()->viewport(), Qt::LeftButton, {},
                           w->customerGrid()->visualItemRect(w->customerGrid()->item(1, 0)).center());
        // Two full adds give every number twice, in grid order and without removing duplicates.
        // The empty mobile is skipped and the spaced one is trimmed.
        QCOMPARE(SmsSend::numbers(w->numberBox()->toPlainText()),
                 QStringList({"13700000001", "13700000003", "13700000001", "13700000003"}));
        // Clicking the number box refreshes the count label to 4.
        QTest::mouseClick(w->numberBox()->viewport(), Qt::LeftButton);
        QCOMPARE(w->countLabel()->text(), QStringLiteral("共 4 个号码"));

        // At most 130 characters of content.
        w->contentBox()->clear();
        // 140 characters are typed but the box keeps only `kMaxContent`.
        QTest::keyClicks(w->contentBox(), QString(140, u'a'));
        QCOMPARE(w->contentBox()->toPlainText().size(), TMessageGroup::kMaxContent);
        w->contentBox()->setPlainText(QStringLiteral("新品上市 & 优惠#1+1"));

        // Four numbers fit in one batch, so exactly one request is sent.
        QTest::mouseClick(w->batchButton(), Qt::LeftButton);
        QCOMPARE(s.prompt->lastMessage(), QStringLiteral("发送成功！"));
        // Accepted numbers leave the box.
        QCOMPARE(w->numberBox()->toPlainText(), QString());
        QCOMPARE(w->statusBox()->toPlainText(), QStringLiteral("成送成功！"));
        QTest::mouseClick(w->customersButton(), Qt::LeftButton);
        QVERIFY(w->customerPanel()->isHidden());
        driven = true;
    });
    WindowRegistry::open(QStringLiteral("TMessageGroup"));
    QVERIFY(driven);

    QFile f(exported);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The export covers the three filtered rows, one line each. The empty mobile gives an empty
    // line and the spaced one is trimmed.
    QCOMPARE(f.readAll(), QByteArray("13700000001\n\n13700000003\n"));
    QCOMPARE(gw->requests.size(), 1);
    // The batch goes out comma-joined in one `to` parameter, duplicates included.
    QCOMPARE(gw->requests[0].param("to"), QStringLiteral("13700000001,13700000003,13700000001,13700000003"));
    QCOMPARE(gw->requests[0].param("content"), QStringLiteral("新品上市 & 优惠#1+1"));
    QCOMPARE(db().value(QStringLiteral("SELECT COUNT(*) FROM syslog WHERE msg=?"), {"打开短信群发"}).toInt(), 1);
}

void TestMessagingWindows::bulkRefusedBatchStaysInBox()
{
    TMessageGroup w(s.session());
    w.show();
    QStringList numbers;
    // 120 numbers, 13600000000 to 13600000119, the index zero-padded to eight digits.
    for (int i = 0; i < 120; ++i) numbers << QStringLiteral("136%1").arg(i, 8, 10, QLatin1Char('0'));
    w.numberBox()->setPlainText(numbers.join(u'\n'));
    QVERIFY2(!w.contentBox()->toPlainText().isEmpty(), qPrintable(s.prompt->messages().join(";")));
    // Three answers for three batches, only the second refused. As the next checks show, 120
    // numbers go out as 53, 53 and 14.
    gw->script = {{"000"}, {"-02"}, {"000"}};
    QTest::mouseClick(w.batchButton(), Qt::LeftButton);
    QCOMPARE(gw->requests.size(), 3);
    // Only the refused second batch, indices 53 to 105, stays in the box.
    QCOMPARE(SmsSend::numbers(w.numberBox()->toPlainText()), numbers.mid(53, 53));
    QCOMPARE(w.statusBox()->toPlainText(), QStringLiteral("当前用户ID错误！"));
    const QString m = s.prompt->lastMessage();
    // The summary names one failed batch of 53 numbers and leaves out the plain success message.
    QVERIFY2(m.contains(QStringLiteral("1批未成功")) && m.contains(QStringLiteral("53 个号码")), qPrintable(m));
    QVERIFY(!m.contains(QStringLiteral("发送成功！")));
}

void TestMessagingWindows::bulkAccountBox()
{
    TMessageGroup w(s.session());
    w.show();
    // A fresh session stores no bulk account, so both boxes start empty.
    QCOMPARE(w.accountBox()->accountEdit->text(), QString());
    QCOMPARE(w.accountBox()->passwordEdit->text(), QString());
    // An empty new password sends nothing.
    QTest::mouseClick(w.accountBox()->changeButton, Qt::LeftButton);
    QCOMPARE(s.prompt->lastMessage(), QStringLiteral("新密码不能为空！"));
    QCOMPARE(gw->requests.size(), 0);

    QTest::keyClicks(w.accountBox()->accountEdit, QStringLiteral("bulk01"));
    QTest::keyClicks(w.accountBox()->passwordEdit, QStringLiteral("old#pw"));
    // "1000" answers the balance query and "000" the password change.
    gw->script = {{"1000"}, {"000"}};
    QTest::mouseClick(w.accountBox()->balanceButton, Qt::LeftButton);
    // The body of the balance reply is shown as the balance.
    QCOMPARE(w.statusBox()->toPlainText(), QStringLiteral("您的余额是：1000"));
    const SmsAccount stored = SmsConfig::account(QStringLiteral("MUID"), QStringLiteral("MUPW"));
    QCOMPARE(stored.id, QStringLiteral("bulk01"));
    QCOMPARE(stored.password, QStringLiteral("old#pw"));

    QTest::keyClicks(w.accountBox()->newPasswordEdit, QStringLiteral("new&pw"));
    QTest::mouseClick(w.accountBox()->changeButton, Qt::LeftButton);
    QCOMPARE(gw->requests.size(), 2);
    // The '&' in the new password survives encoding and decoding.
    QCOMPARE(gw->requests[1].param("newpwd"), QStringLiteral("new&pw"));
    QCOMPARE(w.statusBox()->toPlainText(), QStringLiteral("成送成功！"));
    // The old password stays in the box and in SysInfo.ini.
    QCOMPARE(w.accountBox()->passwordEdit->text(), QStringLiteral("old#pw"));
    // A successful change updates neither the password box nor the stored password.
    QCOMPARE(SmsConfig::account(QStringLiteral("MUID"), QStringLiteral("MUPW")).password, QStringLiteral("old#pw"));

    // A new window starts with the stored account.
    TMessageGroup again(s.session());
    again.show();
    // The account stored by the balance query above is loaded into a new window.
    QCOMPARE(again.accountBox()->accountEdit->text(), QStringLiteral("bulk01"));
    QCOMPARE(again.accountBox()->passwordEdit->text(), QStringLiteral("old#pw"));
}

void TestMessagingWindows::bulkBoxesHeldDuringRequest()
{
    // While a slow gateway answers, the window keeps running: the boxes take no typing (the send
    // rewrites the number box) and the window does not close.
    TMessageGroup w(s.session());
    w.show();
    w.numberBox()->setPlainText(QStringLiteral("13600000001"));
    FakeGateway::Answer slow;
    slow.body = "-09";
    // 300 ms of delay, so the 100 ms timer below fires while the send is still waiting.
    slow.delayMs = 300;
    gw->script = {slow};
    bool tried = false, held = false;
    QTimer::singleShot(100, this, [&] {
        // The boxes are read-only only while the request is pending.
        held = w.numberBox()->isReadOnly() && w.contentBox()->isReadOnly();
        QTest::keyClicks(w.numberBox(), QStringLiteral("13600000002"));
        w.reject();
        tried = true;
    });
    QTest::mouseClick(w.batchButton(), Qt::LeftButton);
    QVERIFY(tried);
    QVERIFY(held);
    // After the answer the boxes take input again.
    QVERIFY(!w.numberBox()->isReadOnly());
    QVERIFY(w.isVisible());
    QCOMPARE(w.numberBox()->toPlainText(), QStringLiteral("13600000001"));
    QCOMPARE(w.statusBox()->toPlainText(), QStringLiteral("系统维护中.."));
}

void TestMessagingWindows::oneByOne()
{
    TMessageGroup w(s.session());
    w.show();
    w.contentBox()->setPlainText(QStringLiteral("周末特惠"));
    // Spaces around a number and blank lines are ignored, leaving three numbers.
    w.numberBox()->setPlainText(QStringLiteral("13500000001\n 13500000002 \n\n13500000003"));
    // One answer per number; the second is refused.
    gw->script = {{"000"}, {"-05"}, {"000"}};
    QTest::mouseClick(w.oneByOneButton(), Qt::LeftButton);
    // Nothing leaves at once; one number per 30-second tick.
    QVERIFY(w.oneByOneTimer()->isActive());
    QCOMPARE(w.oneByOneTimer()->interval(), 30000);
    QCOMPARE(gw->requests.size(), 0);
    // `tick` is called directly instead of waiting 30 seconds per number.
    w.tick();
    QCOMPARE(gw->requests.size(), 1);
    QCOMPARE(gw->requests[0].param("to"), QStringLiteral("13500000001"));
    QCOMPARE(SmsSend::numbers(w.numberBox()->toPlainText()), QStringList({"13500000002", "13500000003"}));
    // The refused number stays in the box, and the next tick goes on with the next number.
    w.tick(); // refused: stays in the box, the next tick goes on with the next number
    QCOMPARE(gw->requests[1].param("to"), QStringLiteral("13500000002"));
    QCOMPARE(w.statusBox()->toPlainText(), QStringLiteral("手机号码格式不对！"));
    w.tick();
    QCOMPARE(gw->requests[2].param("to"), QStringLiteral("13500000003"));
    QVERIFY(w.oneByOneTimer()->isActive());
    // The fourth tick finds nothing left, stops the timer and reports the totals.
    w.tick(); // nothing left to try
    QCOMPARE(gw->requests.size(), 3);
    QVERIFY(!w.oneByOneTimer()->isActive());
    // Only the refused number remains.
    QCOMPARE(SmsSend::numbers(w.numberBox()->toPlainText()), QStringList({"13500000002"}));
    QString m = s.prompt->lastMessage();
    QVERIFY2(m.contains(QStringLiteral("2个号码成功")) && m.contains(QStringLiteral("1个号码未成功")), qPrintable(m));

    // Clearing the content stops at the next tick, and says what was left unsent.
    w.numberBox()->appendPlainText(QStringLiteral("13500000004"));
    QTest::mouseClick(w.oneByOneButton(), Qt::LeftButton);
    QVERIFY(w.oneByOneTimer()->isActive());
    w.contentBox()->clear();
    // With empty content the tick sends nothing and stops the timer.
    w.tick();
    QVERIFY(!w.oneByOneTimer()->isActive());
    QCOMPARE(gw->requests.size(), 3);
    m = s.prompt->lastMessage();
    QVERIFY2(m.contains(QStringLiteral("2个号码因停止未发送")), qPrintable(m));

    // All accepted: the plain success message.
    w.contentBox()->setPlainText(QStringLiteral("周末特惠"));
    w.numberBox()->setPlainText(QStringLiteral("13500000005"));
    QTest::mouseClick(w.oneByOneButton(), Qt::LeftButton);
    // The script is used up, so `fallback` answers with its default "000". The second tick finds
    // nothing left and shows the plain success message.
    w.tick();
    w.tick();
    QCOMPARE(s.prompt->lastMessage(), QStringLiteral("发送成功！"));
    QCOMPARE(w.numberBox()->toPlainText(), QString());
}

// A refusal that echoes a number holding "000" is a refusal: the number stays, no success.
void TestMessagingWindows::bulkRefusalEchoingNumber()
{
    TMessageGroup w(s.session());
    w.show();
    w.numberBox()->setPlainText(QStringLiteral("13900000000"));
    // A refusal code followed by the number, which itself contains "000".
    gw->script = {{"-05,13900000000"}};
    QTest::mouseClick(w.batchButton(), Qt::LeftButton);
    QCOMPARE(gw->requests.size(), 1);
    QCOMPARE(w.numberBox()->toPlainText(), QStringLiteral("13900000000"));
    QCOMPARE(w.statusBox()->toPlainText(), QStringLiteral("手机号码格式不对！"));
    QVERIFY(!s.prompt->messages().contains(QStringLiteral("发送成功！")));
}

// An answer that comes after the time-out: the gateway may have sent it. The numbers stay in the
// box (nothing is lost) but the clerk is warned before sending them again, in both ways of sending.
void TestMessagingWindows::bulkUnansweredMayHaveGone()
{
    // 1-second time-out against a 2.5-second delay, so the client gives up first. Setting
    // `fallback` as well makes the one-by-one attempt late too.
    gw->configure(QStringLiteral("UTF-8"), 1);
    FakeGateway::Answer late;
    late.delayMs = 2500;
    gw->script = {late};
    gw->fallback = late;
    TMessageGroup w(s.session());
    w.show();
    w.numberBox()->setPlainText(QStringLiteral("13900000001"));
    QTest::mouseClick(w.batchButton(), Qt::LeftButton);
    QCOMPARE(gw->requests.size(), 1);
    QCOMPARE(w.numberBox()->toPlainText(), QStringLiteral("13900000001"));
    QVERIFY(w.statusBox()->toPlainText().contains(QStringLiteral("可能已经发出")));
    QString m = s.prompt->lastMessage();
    // The warning says the message may have gone out and leaves out the wording inviting a resend.
    QVERIFY2(m.contains(QStringLiteral("可能已经发出")) && !m.contains(QStringLiteral("可以再次发送")), qPrintable(m));

    // One by one: not tried again by the next tick, and the same warning at the end.
    QTest::mouseClick(w.oneByOneButton(), Qt::LeftButton);
    // The first tick sends once and times out. The second tick does not retry that number: the
    // count stays 2 and the timer stops.
    w.tick();
    QCOMPARE(gw->requests.size(), 2);
    w.tick();
    QCOMPARE(gw->requests.size(), 2);
    QVERIFY(!w.oneByOneTimer()->isActive());
    m = s.prompt->lastMessage();
    QVERIFY2(m.contains(QStringLiteral("可能已经发出")) && !m.contains(QStringLiteral("可以再次发送")), qPrintable(m));
}

// With a GBK gateway an emoji would arrive as "?": the send is refused, naming it.
void TestMessagingWindows::unencodableContentRefused()
{
    // Only the charset changes; time-out and hotline take the defaults of `configure`.
    gw->configure(QStringLiteral("GBK"));
    TMessageGroup w(s.session());
    w.show();
    w.contentBox()->setPlainText(QStringLiteral("周末特惠😀欢迎来电"));
    w.numberBox()->setPlainText(QStringLiteral("13900000001"));
    QTest::mouseClick(w.batchButton(), Qt::LeftButton);
    // The prompt quotes the character the charset cannot encode.
    QVERIFY2(s.prompt->lastMessage().contains(QStringLiteral("“😀”")), qPrintable(s.prompt->lastMessage()));
    QTest::mouseClick(w.oneByOneButton(), Qt::LeftButton);
    QVERIFY(!w.oneByOneTimer()->isActive());
    // One prompt per button. The one-by-one timer never starts, and nothing is sent.
    QCOMPARE(s.prompt->messages().size(), 2);
    QCOMPARE(gw->requests.size(), 0);
    QCOMPARE(w.numberBox()->toPlainText(), QStringLiteral("13900000001"));
    // Without it the text goes out, in GBK.
    w.contentBox()->setPlainText(QStringLiteral("周末特惠欢迎来电"));
    QTest::mouseClick(w.batchButton(), Qt::LeftButton);
    QCOMPARE(gw->requests.size(), 1);
    // The value is decoded as GBK, the charset the request was encoded in.
    QCOMPARE(gw->requests[0].param("content", QStringLiteral("GBK")), QStringLiteral("周末特惠欢迎来电"));
}

// A password the stored form cannot keep is not stored (it would come back as another one); the
// clerk is told why, and the query still uses what was typed.
void TestMessagingWindows::passwordThatCannotBeStored()
{
    TMessageGroup w(s.session());
    w.show();
    QTest::keyClicks(w.accountBox()->accountEdit, QStringLiteral("bulk01"));
    w.accountBox()->passwordEdit->setText(QStringLiteral("密码123"));
    gw->script = {{"88"}};
    QTest::mouseClick(w.accountBox()->balanceButton, Qt::LeftButton);
    // The prompt names the first character that cannot be stored.
    QVERIFY2(s.prompt->lastMessage().contains(QStringLiteral("“密”")), qPrintable(s.prompt->lastMessage()));
    QCOMPARE(gw->requests.size(), 1);
    QCOMPARE(gw->requests[0].param("pwd"), QStringLiteral("密码123"));
    // Neither the id nor the password is stored, even though the query used both.
    QCOMPARE(SmsConfig::account(QStringLiteral("MUID"), QStringLiteral("MUPW")).id, QString());
    QCOMPARE(SmsConfig::account(QStringLiteral("MUID"), QStringLiteral("MUPW")).password, QString());
}

// 提取客户号码 widens the window by its panel, but keeps all of it on the screen, with the whole
// mobile and the contact visible beside long names.
void TestMessagingWindows::customerPanelStaysOnScreen()
{
    addCustomer(QStringLiteral("广州市白云区华丰服装辅料批发有限公司第三分公司"), QStringLiteral("13802456789"),
                QStringLiteral("来往客户"));
    TMessageGroup g(s.session());
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const QRect work = g.screen()->availableGeometry();
    // Opened near the right edge, as a clerk may leave it.
    g.move(work.right() - g.frameGeometry().width() - 5, work.top() + 10);
    QTest::mouseClick(g.customersButton(), Qt::LeftButton);
    QVERIFY(g.customerPanel()->isVisible());
    // QTRY retries until the window manager has applied the new geometry, or the wait times out.
    QTRY_VERIFY2(work.contains(g.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(g.frameGeometry().x())
                                .arg(g.frameGeometry().y())
                                .arg(g.frameGeometry().width())
                                .arg(g.frameGeometry().height())));
    QVERIFY(g.customerPanel()->geometry().right() < g.width());
    QTableWidget* grid = g.customerGrid();
    QCOMPARE(grid->rowCount(), 1);
    // Columns 1 and 2 are at least as wide as their contents need.
    QVERIFY(grid->columnWidth(1) >= static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(1));
    QVERIFY(grid->columnWidth(2) >= static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(2));
    int total = 0;
    for (int c = 0; c < grid->columnCount(); ++c) total += grid->columnWidth(c);
    // The columns fit the viewport, with 1 pixel of slack for rounding.
    QVERIFY(total <= grid->viewport()->width() + 1);
    // Closing the panel gives the width back.
    QTest::mouseClick(g.customersButton(), Qt::LeftButton);
    QVERIFY(!g.customerPanel()->isVisible());
    QVERIFY(work.contains(g.frameGeometry()));
}

// A workstation without a gateway: the SMS windows say where to set it up and hold their
// buttons; the administrator sets it up in 短信设置, tests it against the gateway, saves it.
void TestMessagingWindows::smsSetupEndToEnd()
{
    {
        const auto ini = AppPaths::sysInfo();
        // Blanking these keys leaves SMS unconfigured, the state `held(true)` checks.
        for (const char* key : {"Sms/Host", "Sms/Port", "Sms/Timeout", "Sms/Hotline"})
            ini->setValue(QString::fromLatin1(key), QString());
        ini->sync();
    }
    // Opens a bulk window and checks all four gateway buttons and the setup hint in one state.
    const auto held = [this](bool expectHeld) {
        TMessageGroup g(s.session());
        g.show();
        for (QPushButton* b : {g.batchButton(), g.oneByOneButton(), g.accountBox()->balanceButton,
                               g.accountBox()->changeButton}) {
            QCOMPARE(b->isEnabled(), !expectHeld);
            QCOMPARE(b->toolTip().contains(QStringLiteral("系统管理 → 短信设置")), expectHeld);
        }
        QCOMPARE(g.accountBox()->setupHint->isVisible(), expectHeld);
        QVERIFY(g.accountBox()->setupHint->text().contains(QStringLiteral("系统管理 → 短信设置")));
    };
    held(true);

    // A clerk is turned away.
    s.dm->AdminUser = false;
    // A non-administrator is turned away: `open` returns false and the prompt says why.
    QVERIFY(!WindowRegistry::open(QStringLiteral("TSmsSetup")));
    QCOMPARE(s.prompt->lastMessage(), QStringLiteral("只有管理员才能修改短信设置。"));

    s.dm->AdminUser = true;
    // "1250" answers the first test query as a balance.
    gw->script = {{QByteArray("1250")}};
    bool driven = false;
    QTimer::singleShot(0, this, [&] {
        auto* d = qobject_cast<TSmsSetup*>(QApplication::activeModalWidget());
        QVERIFY(d);
        auto closeAtEnd = qScopeGuard([d] {
            // Saving already closes the dialog, so the guard rejects only if it is still visible.
            if (d->isVisible()) d->reject();
        });
        QCOMPARE(d->windowTitle(), QStringLiteral("短信设置"));
        QVERIFY(d->hostEdit->text().isEmpty());
        // Port 8009 is shown when no port is stored.
        QCOMPARE(d->portBox->value(), 8009);
        // The dialog must be the active window for key events to reach its focus widget.
        QApplication::setActiveWindow(d);
        QVERIFY(QTest::qWaitForWindowActive(d));
        // The keys go where the dialog's focus is, as a clerk's do.
        const auto at = [d] { return d->focusWidget() ? d->focusWidget() : static_cast<QWidget*>(d); };
        // Also true when focus is inside the box, such as the editor within a spin box.
        const auto in = [d](QWidget* box) { return d->focusWidget() && (d->focusWidget() == box || box->isAncestorOf(d->focusWidget())); };
        d->hostEdit->setFocus();
        QTest::keyClicks(d->hostEdit, QStringLiteral("127.0.0.1"));
        // Enter moves on like Tab.
        QTest::keyClick(at(), Qt::Key_Return);
        QVERIFY(in(d->portBox));
        // Selects the existing port so the typed digits replace it.
        QTest::keyClick(at(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(at(), QString::number(gw->port()));
        QTest::keyClick(at(), Qt::Key_Tab);
        QVERIFY(in(d->schemeBox));
        QTest::keyClick(at(), Qt::Key_Tab);
        QVERIFY(in(d->timeoutBox));
        QTest::keyClick(at(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(at(), QStringLiteral("7"));
        QTest::keyClick(at(), Qt::Key_Tab);
        QVERIFY(in(d->charsetBox));
        QTest::keyClick(at(), Qt::Key_Tab);
        QVERIFY(in(d->hotlineEdit));
        QTest::keyClicks(d->hotlineEdit, QStringLiteral("0571-86001234"));
        QTest::keyClick(at(), Qt::Key_Tab);
        QVERIFY(in(d->accountEdit));
        QTest::keyClicks(d->accountEdit, QStringLiteral("acct9"));
        QTest::keyClick(at(), Qt::Key_Tab);
        QVERIFY(in(d->passwordEdit));
        QTest::keyClicks(d->passwordEdit, QStringLiteral("p@ss&1"));

        // 测试 asks the gateway as typed, before anything is stored.
        QTest::keyClick(d->testButton, Qt::Key_Space);
        QCOMPARE(gw->requests.size(), 1);
        QCOMPARE(gw->requests[0].path, QByteArray("/webservice/public/remoney.asp"));
        QCOMPARE(gw->requests[0].param("uid"), QStringLiteral("acct9"));
        QCOMPARE(gw->requests[0].param("pwd"), QStringLiteral("p@ss&1"));
        QCOMPARE(d->resultLabel->text(), QStringLiteral("连接成功，您的余额是：1250"));
        // Testing stores nothing; the settings still count as unconfigured.
        QVERIFY(!SmsConfig::configured());

        // A refusal says so.
        gw->script = {{QByteArray("-03")}};
        QTest::mouseClick(d->testButton, Qt::LeftButton);
        QVERIFY2(d->resultLabel->text().contains(QStringLiteral("当前密码错误")), qPrintable(d->resultLabel->text()));

        // Saving stores everything, prompts, and closes the dialog.
        QTest::keyClick(d->saveButton, Qt::Key_Space);
        QCOMPARE(s.prompt->lastMessage(), QStringLiteral("保存成功！"));
        QVERIFY(!d->isVisible());
        driven = true;
    });
    WindowRegistry::open(QStringLiteral("TSmsSetup"));
    QVERIFY(driven);

    const SmsSettings stored = SmsConfig::settings();
    QCOMPARE(stored.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(stored.port, int(gw->port()));
    QCOMPARE(stored.scheme, QStringLiteral("http"));
    QCOMPARE(stored.timeoutSeconds, 7);
    // The charset was never changed, so the default UTF-8 is stored.
    QCOMPARE(stored.charset, QStringLiteral("UTF-8"));
    QCOMPARE(stored.hotline, QStringLiteral("0571-86001234"));
    // Both messaging windows start from the account; the password is kept scrambled only.
    for (const auto& [id, pw] : {std::pair{"MsgID", "MsgPW"}, std::pair{"MUID", "MUPW"}}) {
        const SmsAccount a = SmsConfig::account(QString::fromLatin1(id), QString::fromLatin1(pw));
        QCOMPARE(a.id, QStringLiteral("acct9"));
        QCOMPARE(a.password, QStringLiteral("p@ss&1"));
        // The raw value sits under "Default/" and must not contain the typed password.
        const QString raw = AppPaths::sysInfo()->value(QStringLiteral("Default/") + QString::fromLatin1(pw)).toString();
        QVERIFY(!raw.isEmpty());
        QVERIFY(!raw.contains(QStringLiteral("p@ss")));
    }
    // Once configured, the buttons are enabled and the hint is hidden.
    held(false);

    // Opened again, the window shows what is stored.
    bool reopened = false;
    QTimer::singleShot(0, this, [&] {
        auto* d = qobject_cast<TSmsSetup*>(QApplication::activeModalWidget());
        QVERIFY(d);
        auto closeAtEnd = qScopeGuard([d] { d->reject(); });
        QCOMPARE(d->hostEdit->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(d->timeoutBox->value(), 7);
        QCOMPARE(d->accountEdit->text(), QStringLiteral("acct9"));
        QCOMPARE(d->passwordEdit->text(), QStringLiteral("p@ss&1"));
        // The stored password is loaded but kept masked.
        QCOMPARE(d->passwordEdit->echoMode(), QLineEdit::Password);
        reopened = true;
    });
    WindowRegistry::open(QStringLiteral("TSmsSetup"));
    QVERIFY(reopened);
}

// Supplies the test's main function for a GUI application.
KARVEL_DB_TEST_MAIN_GUI(TestMessagingWindows)
#include "tst_messagingwindows.moc"
