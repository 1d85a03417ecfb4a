#include "FakeGateway.h"
#include "TestDb.h"
#include "app/AppPaths.h"
#include "logic/SmsGateway.h"
#include "logic/SmsSend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

// The gateway client against a fake provider: requests on the wire, replies, failures, batches.
class TestSmsGateway : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void replyTable_data();
    void replyTable();
    void balanceText_data();
    void balanceText();
    void batchesOf53();
    void refusedBatchKeepsItsNumbers();
    void stoppedSendKeepsTheRest();
    void textReachesGatewayUnchanged_data();
    void textReachesGatewayUnchanged();
    void failuresGiveEmptyReply_data();
    void failuresGiveEmptyReply();
    void balanceAndPasswordRequests();
    void accountStoredScrambledAndPrivate();
    void noHostSendsNothing();

private:
    QStringList numbers(int n) const;
    std::unique_ptr<TestDb::HomeDir> m_home;
    std::unique_ptr<FakeGateway> m_gw;
};

void TestSmsGateway::init()
{
    m_home = std::make_unique<TestDb::HomeDir>();
    m_gw = std::make_unique<FakeGateway>();
    QVERIFY(m_gw->start());
    m_gw->configure();
}

void TestSmsGateway::cleanup()
{
    m_gw.reset();
    m_home.reset();
}

QStringList TestSmsGateway::numbers(int n) const
{
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    return out;
}

void TestSmsGateway::replyTable_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("status");
    QTest::newRow("accepted") << "000" << "成送成功！";
    QTest::newRow("accepted inside a longer text") << "result=000;id=17" << "成送成功！";
    QTest::newRow("-01") << "-01" << "当前账号余额不足！";
    QTest::newRow("-02") << "-02" << "当前用户ID错误！";
    QTest::newRow("-03 keeps its blank") << "-03" << " 当前密码错误！";
    QTest::newRow("-04") << "-04" << "参数不够或参数类型错误";
    QTest::newRow("-05") << "-05" << "手机号码格式不对！";
    QTest::newRow("-06 keeps its blank") << "-06" << " 短信内容编码不对！";
    QTest::newRow("-07") << "-07" << "短信内容含有敏感字符！";
    QTest::newRow("-08 keeps its blank") << "-08" << " 无接收数据";
    QTest::newRow("-09") << "-09" << "系统维护中..";
    QTest::newRow("-10 is not -01") << "-10" << "手机号码数量超长！";
    QTest::newRow("-11") << "-11" << "短信内容超长";
    QTest::newRow("-12") << "-12" << "其它错误！";
    QTest::newRow("unknown text as it is") << "网关忙，请稍后" << "网关忙，请稍后";
    QTest::newRow("empty") << "" << "";
}

void TestSmsGateway::replyTable()
{
    QFETCH(QString, reply);
    QFETCH(QString, status);
    QCOMPARE(Sms::ChanagerBmsg(reply), status);
    QCOMPARE(Sms::accepted(reply), status == QStringLiteral("成送成功！"));
}

void TestSmsGateway::balanceText_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a balance holding 000") << "1000" << "1000";
    QTest::newRow("decimals") << "12.50\r\n" << "12.50";
    QTest::newRow("wrong password") << "-03" << " 当前密码错误！";
}

void TestSmsGateway::balanceText()
{
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    QCOMPARE(Sms::balanceText(reply), shown);
}

void TestSmsGateway::batchesOf53()
{
    // Blank lines and blanks around numbers do not reach the gateway.
    const QStringList all = numbers(120);
    QString box = all.join(u'\n');
    box.replace(QStringLiteral("13900000007\n"), QStringLiteral("  13900000007 \n\n\n"));
    const QStringList parsed = SmsSend::numbers(box);
    QCOMPARE(parsed, all);

    const SmsSend::Outcome o = SmsSend::sendBatches(
        parsed, [](const QStringList& to) { return SmsGateway::send("acc", "pw", to, QStringLiteral("你好")); });
    QCOMPARE(m_gw->requests.size(), 3);
    QList<int> sizes;
    QStringList received;
    for (const FakeGateway::Request& r : m_gw->requests) {
        QCOMPARE(r.path, QByteArray("/sys_port/gateway/"));
        QCOMPARE(r.names(), QStringList({"id", "pwd", "to", "content", "time"}));
        QCOMPARE(r.param("time"), QString());
        const QStringList to = r.param("to").split(u',');
        sizes << to.size();
        received << to;
    }
    QCOMPARE(sizes, QList<int>({53, 53, 14}));
    QCOMPARE(received, all);
    QVERIFY(o.allAccepted());
    QCOMPARE(o.accepted, 3);
    QVERIFY(o.remaining.isEmpty());
    QCOMPARE(SmsSend::summary(o, QStringLiteral("批")), QStringLiteral("发送成功！"));
}

void TestSmsGateway::refusedBatchKeepsItsNumbers()
{
    m_gw->script = {{"000"}, {"-01"}, {"000"}};
    const QStringList all = numbers(120);
    QStringList statuses;
    const SmsSend::Outcome o = SmsSend::sendBatches(
        all, [](const QStringList& to) { return SmsGateway::send("acc", "pw", to, QStringLiteral("x")); },
        [&](int, int, const QString& s) {
            statuses << s;
            return true;
        });
    QCOMPARE(m_gw->requests.size(), 3);
    QCOMPARE(statuses, QStringList({"成送成功！", "当前账号余额不足！", "成送成功！"}));
    QCOMPARE(o.accepted, 2);
    QCOMPARE(o.refused, 1);
    QVERIFY(!o.allAccepted());
    QCOMPARE(o.remaining, all.mid(53, 53));
    // The status keeps the refusal, not the later success.
    QCOMPARE(o.status, QStringLiteral("当前账号余额不足！"));
    const QString text = SmsSend::summary(o, QStringLiteral("批"));
    QVERIFY2(text.contains(QStringLiteral("2批成功")) && text.contains(QStringLiteral("1批未成功"))
                 && text.contains(QStringLiteral("当前账号余额不足")) && text.contains(QStringLiteral("53 个号码")),
             qPrintable(text));
}

void TestSmsGateway::stoppedSendKeepsTheRest()
{
    const QStringList all = numbers(120);
    const SmsSend::Outcome o = SmsSend::sendBatches(
        all, [](const QStringList& to) { return SmsGateway::send("acc", "pw", to, QStringLiteral("x")); },
        [](int done, int, const QString&) { return done < 1; });
    QCOMPARE(m_gw->requests.size(), 1);
    QCOMPARE(o.accepted, 1);
    QCOMPARE(o.notSent, 2);
    QCOMPARE(o.remaining, all.mid(53));
    QVERIFY(SmsSend::summary(o, QStringLiteral("批")).contains(QStringLiteral("2批因停止未发送")));
}

void TestSmsGateway::textReachesGatewayUnchanged_data()
{
    QTest::addColumn<QString>("charset");
    QTest::newRow("UTF-8") << "UTF-8";
    QTest::newRow("GBK") << "GBK";
}

void TestSmsGateway::textReachesGatewayUnchanged()
{
    QFETCH(QString, charset);
    m_gw->configure(charset);
    const QString content = QStringLiteral("A&B=1#C+D 50%\n到货请签收，谢谢！?id=9&pwd=x");
    const QString password = QStringLiteral("p&w#+ 码");
    SmsGateway::send(QStringLiteral("账号1"), password, {"13900000001", "13900000002"}, content);
    QCOMPARE(m_gw->requests.size(), 1);
    const FakeGateway::Request& r = m_gw->requests.first();
    QCOMPARE(r.names(), QStringList({"id", "pwd", "to", "content", "time"}));
    QCOMPARE(r.param("content", charset), content);
    QCOMPARE(r.param("pwd", charset), password);
    QCOMPARE(r.param("id", charset), QStringLiteral("账号1"));
    QCOMPARE(r.param("to", charset), QStringLiteral("13900000001,13900000002"));
    // The bytes on the wire are the chosen charset's: 到 is B5 BD in GBK, E5 88 B0 in UTF-8.
    QVERIFY2(r.query.contains(charset == "GBK" ? "%B5%BD" : "%E5%88%B0"), r.query.constData());
}

void TestSmsGateway::failuresGiveEmptyReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("close");
    QTest::newRow("status 500") << 500 << 0 << false;
    QTest::newRow("connection closed") << 200 << 0 << true;
    QTest::newRow("time-out") << 200 << 5000 << false;
}

void TestSmsGateway::failuresGiveEmptyReply()
{
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(bool, close);
    m_gw->configure(QStringLiteral("UTF-8"), 1);
    FakeGateway::Answer a;
    a.body = "000";
    a.status = status;
    a.delayMs = delayMs;
    a.close = close;
    m_gw->script = {a};
    // Qt sends a GET once more when the connection closed without an answer: close that one too.
    m_gw->fallback = a;
    QElapsedTimer t;
    t.start();
    const SmsSend::Outcome o = SmsSend::sendBatches(
        {"13900000001"}, [](const QStringList& to) { return SmsGateway::send("a", "p", to, QStringLiteral("x")); });
    QVERIFY2(t.elapsed() < 4000, "the request outlived its time-out");
    QVERIFY(!m_gw->requests.isEmpty());
    QCOMPARE(o.refused, 1);
    QCOMPARE(o.remaining, QStringList({"13900000001"}));
    QCOMPARE(o.status, SmsSend::statusText(QString()));
    QVERIFY(o.status.contains(QStringLiteral("没有应答")));
}

void TestSmsGateway::balanceAndPasswordRequests()
{
    m_gw->script = {{"88.5"}, {"-03"}};
    QCOMPARE(SmsGateway::balance(QStringLiteral("acc"), QStringLiteral("p&1")), QStringLiteral("88.5"));
    QCOMPARE(SmsGateway::changePassword(QStringLiteral("acc"), QStringLiteral("p&1"), QStringLiteral("n#2")),
             QStringLiteral("-03"));
    QCOMPARE(m_gw->requests.size(), 2);
    const auto& b = m_gw->requests[0];
    QCOMPARE(b.path, QByteArray("/webservice/public/remoney.asp"));
    QCOMPARE(b.names(), QStringList({"uid", "pwd"}));
    QCOMPARE(b.param("pwd"), QStringLiteral("p&1"));
    const auto& c = m_gw->requests[1];
    QCOMPARE(c.path, QByteArray("/webservice/public/editpwd.asp"));
    QCOMPARE(c.names(), QStringList({"uid", "pwd", "newpwd"}));
    QCOMPARE(c.param("newpwd"), QStringLiteral("n#2"));
}

void TestSmsGateway::accountStoredScrambledAndPrivate()
{
    QCOMPARE(SmsAccount::load("MUID", "MUPW").id, QString());
    QCOMPARE(SmsAccount::load("MUID", "MUPW").password, QString());
    QVERIFY((SmsAccount{QStringLiteral("acc9"), QStringLiteral("S3cr&t#pw")}.save("MUID", "MUPW")));
    QVERIFY((SmsAccount{QStringLiteral("track"), QStringLiteral("t1")}.save("MsgID", "MsgPW")));
    const SmsAccount bulk = SmsAccount::load("MUID", "MUPW");
    QCOMPARE(bulk.id, QStringLiteral("acc9"));
    QCOMPARE(bulk.password, QStringLiteral("S3cr&t#pw"));
    QCOMPARE(SmsAccount::load("MsgID", "MsgPW").password, QStringLiteral("t1"));

    QFile f(AppPaths::sysInfoIni());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.contains(QStringLiteral("[Default]")));
    QVERIFY(text.contains(QStringLiteral("MUID=acc9")));
    QVERIFY(!text.contains(QStringLiteral("S3cr&t#pw")));
    QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                | QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

void TestSmsGateway::noHostSendsNothing()
{
    const auto ini = AppPaths::sysInfo();
    ini->setValue(QStringLiteral("Sms/Host"), QString());
    ini->sync();
    QVERIFY(!SmsGateway::configured());
    QCOMPARE(SmsGateway::send("a", "p", {"1"}, "x"), QString());
    QCOMPARE(m_gw->requests.size(), 0);
}

QTEST_GUILESS_MAIN(TestSmsGateway)
#include "tst_smsgateway.moc"
