/*
 * Runs the SMS gateway client against FakeGateway, a local fake provider that records each request
 * it gets and answers from a script. init gives every test a fresh TestDb::HomeDir and a started,
 * configured FakeGateway. A test sets m_gw->script, whose answers are served in order, and
 * optionally m_gw->fallback. It then calls SmsConfig or SmsSend and checks both m_gw->requests and
 * the returned Outcome or text. Together the tests cover reply-code mapping, batching into groups
 * of 53, stops and refusals, charset encoding of the query, how transport failures are classed,
 * and how the account is stored.
 */
#include "FakeGateway.h"
#include "TestDb.h"
#include "logic/SmsGateway.h"
#include "logic/SmsSend.h"
#include "messaging/SmsConfig.h"
#include "session/AppPaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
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
    void sendResult_data();
    void sendResult();
    void unencodable_data();
    void unencodable();
    void passwordKeptOrRefused_data();
    void passwordKeptOrRefused();
    void balanceAndPasswordRequests();
    void accountStoredScrambledAndPrivate();
    void noHostSendsNothing();

private:
    // Gives n distinct numbers in order: "139" followed by i zero-padded to 8 digits, so i=7 gives
    // 13900000007 and numbers(120) ends at 13900000119.
    QStringList numbers(int n) const;
    // Lives for one test only and is dropped in cleanup after the gateway, reversing the order of
    // init.
    std::unique_ptr<TestDb::HomeDir> m_home;
    std::unique_ptr<FakeGateway> m_gw;
};

void TestSmsGateway::init()
{
    m_home = std::make_unique<TestDb::HomeDir>();
    m_gw = std::make_unique<FakeGateway>();
    // start() must succeed before configure(); tests that need another charset call configure()
    // again with their own arguments.
    QVERIFY(m_gw->start());
    m_gw->configure();
}

void TestSmsGateway::cleanup()
{
    // The gateway goes first, so it is gone before the home directory it was configured in.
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
    // A reply counts as success only when it begins with the code "000", optionally followed by a
    // comma and a field. "-05,13900000000" maps by the code before the comma, while "result=000"
    // is no code and comes back unchanged.
    QTest::newRow("accepted") << "000" << "成送成功！";
    QTest::newRow("accepted with a field after the code") << "000,20261214" << "成送成功！";
    QTest::newRow("refusal echoing a number") << "-05,13900000000" << "手机号码格式不对！";
    QTest::newRow("000 inside a text is no code") << "result=000;id=17" << "result=000;id=17";
    QTest::newRow("-01") << "-01" << "当前账号余额不足！";
    QTest::newRow("-02") << "-02" << "当前用户ID错误！";
    // The texts for -03, -06 and -08 start with a blank, and the mapping must return them with
    // that blank.
    QTest::newRow("-03 keeps its blank") << "-03" << " 当前密码错误！";
    QTest::newRow("-04") << "-04" << "参数不够或参数类型错误";
    QTest::newRow("-05") << "-05" << "手机号码格式不对！";
    QTest::newRow("-06 keeps its blank") << "-06" << " 短信内容编码不对！";
    QTest::newRow("-07") << "-07" << "短信内容含有敏感字符！";
    QTest::newRow("-08 keeps its blank") << "-08" << " 无接收数据";
    QTest::newRow("-09") << "-09" << "系统维护中..";
    // Guards against prefix matching: "-10" must not be read as "-01".
    QTest::newRow("-10 is not -01") << "-10" << "手机号码数量超长！";
    QTest::newRow("-11") << "-11" << "短信内容超长";
    QTest::newRow("-12") << "-12" << "其它错误！";
    // Text that is no known code, and the empty reply, are returned exactly as they came.
    QTest::newRow("unknown text as it is") << "网关忙，请稍后" << "网关忙，请稍后";
    QTest::newRow("empty") << "" << "";
}

void TestSmsGateway::replyTable()
{
    QFETCH(QString, reply);
    QFETCH(QString, status);
    QCOMPARE(Sms::ChanagerBmsg(reply), status);
    // accepted() must be true exactly for the rows whose status is the success text.
    QCOMPARE(Sms::accepted(reply), status == QStringLiteral("成送成功！"));
}

void TestSmsGateway::balanceText_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown");
    // A plain balance passes through even when it contains "000", a trailing CR LF is trimmed, and
    // an error code maps to its status text.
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
    // Pads number 7 with blanks and follows it with two empty lines; numbers() must trim and drop
    // the empty lines to give back exactly the 120.
    box.replace(QStringLiteral("13900000007\n"), QStringLiteral("  13900000007 \n\n\n"));
    const QStringList parsed = SmsSend::numbers(box);
    QCOMPARE(parsed, all);

    // sendBatches calls the lambda once per batch. With 120 numbers that is 53 + 53 + 14, so three
    // requests.
    const SmsSend::Outcome o = SmsSend::sendBatches(
        parsed, [](const QStringList& to) { return SmsConfig::send("acc", "pw", to, QStringLiteral("你好")); });
    QCOMPARE(m_gw->requests.size(), 3);
    QList<int> sizes;
    QStringList received;
    for (const FakeGateway::Request& r : m_gw->requests) {
        QCOMPARE(r.path, QByteArray("/sys_port/gateway/"));
        // The query parameters always come in this order, and time is sent empty.
        QCOMPARE(r.names(), QStringList({"id", "pwd", "to", "content", "time"}));
        QCOMPARE(r.param("time"), QString());
        const QStringList to = r.param("to").split(u',');
        sizes << to.size();
        received << to;
    }
    QCOMPARE(sizes, QList<int>({53, 53, 14}));
    // Joining the batches in order gives back the input, so no number is lost, doubled or
    // reordered.
    QCOMPARE(received, all);
    QVERIFY(o.allAccepted());
    QCOMPARE(o.accepted, 3);
    QVERIFY(o.remaining.isEmpty());
    // With every batch accepted, the summary is only the plain success text.
    QCOMPARE(SmsSend::summary(o, QStringLiteral("批")), QStringLiteral("发送成功！"));
}

void TestSmsGateway::refusedBatchKeepsItsNumbers()
{
    // The answers are served one per request, so only the second batch is refused for lack of
    // balance.
    m_gw->script = {{"000"}, {"-01"}, {"000"}};
    const QStringList all = numbers(120);
    QStringList statuses;
    const SmsSend::Outcome o = SmsSend::sendBatches(
        all, [](const QStringList& to) { return SmsConfig::send("acc", "pw", to, QStringLiteral("x")); },
        [&](int, int, const QString& s) {
            statuses << s;
            return true;
        });
    QCOMPARE(m_gw->requests.size(), 3);
    QCOMPARE(statuses, QStringList({"成送成功！", "当前账号余额不足！", "成送成功！"}));
    QCOMPARE(o.accepted, 2);
    QCOMPARE(o.refused, 1);
    QVERIFY(!o.allAccepted());
    // remaining holds exactly the refused batch: indexes 53 to 105, 53 numbers.
    QCOMPARE(o.remaining, all.mid(53, 53));
    // The status keeps the refusal, not the later success.
    QCOMPARE(o.status, QStringLiteral("当前账号余额不足！"));
    const QString text = SmsSend::summary(o, QStringLiteral("批"));
    // The summary counts batches with the given unit, repeats the refusal text and gives the
    // number count of what remains.
    QVERIFY2(text.contains(QStringLiteral("2批成功")) && text.contains(QStringLiteral("1批未成功"))
                 && text.contains(QStringLiteral("当前账号余额不足")) && text.contains(QStringLiteral("53 个号码")),
             qPrintable(text));
}

void TestSmsGateway::stoppedSendKeepsTheRest()
{
    const QStringList all = numbers(120);
    const SmsSend::Outcome o = SmsSend::sendBatches(
        all, [](const QStringList& to) { return SmsConfig::send("acc", "pw", to, QStringLiteral("x")); },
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
    // Content and password hold &, =, #, +, blank, %, a newline and ?, so any escaping fault would
    // shift or split parameters. The account id is non-ASCII.
    const QString content = QStringLiteral("A&B=1#C+D 50%\n到货请签收，谢谢！?id=9&pwd=x");
    const QString password = QStringLiteral("p&w#+ 码");
    SmsConfig::send(QStringLiteral("账号1"), password, {"13900000001", "13900000002"}, content);
    QCOMPARE(m_gw->requests.size(), 1);
    const FakeGateway::Request& r = m_gw->requests.first();
    QCOMPARE(r.names(), QStringList({"id", "pwd", "to", "content", "time"}));
    // param(name, charset) decodes the query with the given charset, so each value must round-trip
    // exactly.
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
    QTest::addColumn<bool>("listening"); // false: nothing answers on the gateway's port
    QTest::addColumn<bool>("mayHaveGone");
    // Rows: a 500 status, a connection closed without an answer, an answer slower than the
    // time-out, and a port nothing listens on. Only the last never reaches the gateway.
    QTest::newRow("status 500") << 500 << 0 << false << true << true;
    QTest::newRow("connection closed") << 200 << 0 << true << true << true;
    QTest::newRow("answer after the time-out") << 200 << 5000 << false << true << true;
    QTest::newRow("nothing listening") << 200 << 0 << false << false << false;
}

// A request without a proper answer gives no reply text. Where it reached the gateway, the
// message may have gone out all the same: the clerk is told so and never that the numbers can
// simply be sent again.
void TestSmsGateway::failuresGiveEmptyReply()
{
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(bool, close);
    QFETCH(bool, listening);
    QFETCH(bool, mayHaveGone);
    m_gw->configure(QStringLiteral("UTF-8"), 1);
    if (!listening) {
        // To find a port with no listener, the probe binds a free localhost port, reads it and
        // closes it; the port is then written as Sms/Port and synced so the client uses it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const auto ini = AppPaths::sysInfo();
        ini->setValue(QStringLiteral("Sms/Port"), port);
        ini->sync();
    }
    FakeGateway::Answer a;
    a.body = "000";
    a.status = status;
    a.delayMs = delayMs;
    a.close = close;
    // The first request gets this answer; fallback serves any later one the same way.
    m_gw->script = {a};
    // Qt sends a GET once more when the connection closed without an answer: close that one too.
    m_gw->fallback = a;
    QElapsedTimer t;
    t.start();
    const SmsSend::Outcome o = SmsSend::sendBatches(
        {"13900000001"}, [](const QStringList& to) { return SmsConfig::send("a", "p", to, QStringLiteral("x")); });
    // The scripted delay is 5000 ms, so finishing under 4000 ms shows the client gave up on its
    // own time-out.
    QVERIFY2(t.elapsed() < 4000, "the request outlived its time-out");
    // A request is recorded exactly when something was listening.
    QCOMPARE(!m_gw->requests.isEmpty(), listening);
    QCOMPARE(o.accepted, 0);
    // In every row the number stays in remaining. It counts as unsure, and is listed in
    // unsureNumbers, when the request reached the gateway; otherwise it counts as refused.
    QCOMPARE(o.refused, mayHaveGone ? 0 : 1);
    QCOMPARE(o.unsure, mayHaveGone ? 1 : 0);
    QCOMPARE(o.remaining, QStringList({"13900000001"}));
    QCOMPARE(o.unsureNumbers, mayHaveGone ? QStringList({"13900000001"}) : QStringList());
    QCOMPARE(o.status.contains(QStringLiteral("可能已经发出")), mayHaveGone);
    const QString text = SmsSend::summary(o, QStringLiteral("批"));
    // Resending is offered only when nothing can have gone out; otherwise the text warns against
    // sending twice.
    QCOMPARE(text.contains(QStringLiteral("可以再次发送")), !mayHaveGone);
    QCOMPARE(text.contains(QStringLiteral("以免重复发送")), mayHaveGone);
}

void TestSmsGateway::sendResult_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("result");
    // The enum values are carried as int because the data column is typed int.
    const int ok = int(SmsSend::Result::Accepted), no = int(SmsSend::Result::Refused),
              unsure = int(SmsSend::Result::Unsure);
    QTest::newRow("000") << "000" << ok;
    QTest::newRow("000 with a line break") << "000\r\n" << ok;
    QTest::newRow("000 and a message id") << "000,88123" << ok;
    // A leading error code decides even with a number echoed after a comma, and blanks around the
    // code are ignored.
    QTest::newRow("refusal echoing a number") << "-05,13900000000" << no;
    QTest::newRow("refusal echoing a number with blanks") << " -01 , 13900000000" << no;
    QTest::newRow("-10") << "-10" << no;
    // These bodies contain "000" but are not exactly the code, and an empty body gives no code
    // either, so all stay unsure.
    QTest::newRow("a number holding 000") << "13900000000" << unsure;
    QTest::newRow("1000") << "1000" << unsure;
    QTest::newRow("000 inside a text") << "result=000" << unsure;
    QTest::newRow("0000") << "0000" << unsure;
    QTest::newRow("empty body") << "" << unsure;
}

// Only the gateway's own codes decide: "000" exactly is accepted, its error codes are refusals,
// anything else leaves open whether the message went out.
void TestSmsGateway::sendResult()
{
    QFETCH(QString, reply);
    QFETCH(int, result);
    // Classes a reply that did arrive: Fate::Answered with the body as text.
    QCOMPARE(int(SmsSend::result({GatewayReply::Fate::Answered, reply})), result);
    QCOMPARE(Sms::accepted(reply), result == int(SmsSend::Result::Accepted));
    // Through the wire as well: a refused or doubtful batch keeps its numbers in the box.
    m_gw->script = {{reply.toUtf8()}};
    const SmsSend::Outcome o = SmsSend::sendBatches(
        {"13900000001"}, [](const QStringList& to) { return SmsConfig::send("a", "p", to, QStringLiteral("x")); });
    QCOMPARE(o.accepted, result == int(SmsSend::Result::Accepted) ? 1 : 0);
    // Only an accepted batch empties remaining; refused and unsure batches both keep the number.
    QCOMPARE(o.remaining.isEmpty(), result == int(SmsSend::Result::Accepted));
}

void TestSmsGateway::unencodable_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");
    // GBK covers Chinese and full-width punctuation but not an emoji or a rare extension
    // character. In each case the first such character is the one reported. UTF-8 carries all of
    // them.
    QTest::newRow("GBK, Chinese and full-width signs") << "GBK" << "到货请签收，谢谢！A1" << "";
    QTest::newRow("GBK, an emoji") << "GBK" << "到货😀请签收🚚" << "😀";
    QTest::newRow("GBK, a rare character") << "GBK" << "货𠀀到" << "𠀀";
    QTest::newRow("UTF-8 carries all") << "UTF-8" << "到货😀" << "";
}

// A character the gateway's charset cannot carry would arrive as "?": the send is refused,
// naming it, and nothing goes out.
void TestSmsGateway::unencodable()
{
    QFETCH(QString, charset);
    QFETCH(QString, text);
    QFETCH(QString, first);
    // unencodable returns the first character the charset cannot carry, or an empty string when
    // there is none.
    QCOMPARE(Sms::unencodable(text, charset), first);
    const QString problem = SmsSend::contentProblem(text, charset);
    QCOMPARE(problem.isEmpty(), first.isEmpty());
    // A problem text quotes the character in “ ”. When there is no problem, encoding,
    // percent-decoding and decoding must give back the text unchanged.
    if (!first.isEmpty()) QVERIFY2(problem.contains(u'“' + first + u'”'), qPrintable(problem));
    else QCOMPARE(Sms::decode(QByteArray::fromPercentEncoding(Sms::encodeValue(text, charset)), charset), text);
}

void TestSmsGateway::passwordKeptOrRefused_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("kept");
    // Plain ASCII signs and 126 characters are kept; Chinese, 140 characters and U+00FF are
    // refused.
    QTest::newRow("western signs") << "S3cr&t#pw ~!" << true;
    QTest::newRow("126 characters") << QString(126, u'a') << true;
    QTest::newRow("Chinese") << "密码123" << false;
    QTest::newRow("140 characters") << QString(140, u'a') << false;
    QTest::newRow("code 255") << QString(QChar(0xFF)) + "x" << false;
}

// A stored password reads back exactly as typed, or is not stored at all (the stored account
// stays as it was); it never comes back changed.
void TestSmsGateway::passwordKeptOrRefused()
{
    QFETCH(QString, password);
    QFETCH(bool, kept);
    // An old account is stored first, so a refused save can be seen to leave it untouched.
    QVERIFY(SmsConfig::save(SmsAccount{QStringLiteral("old"), QStringLiteral("oldpw")}, "MUID", "MUPW"));
    const SmsAccount a{QStringLiteral("acc"), password};
    // problem() is empty exactly when save() succeeds.
    QCOMPARE(SmsConfig::problem(a).isEmpty(), kept);
    QCOMPARE(SmsConfig::save(a, "MUID", "MUPW"), kept);
    const SmsAccount back = SmsConfig::account("MUID", "MUPW");
    QCOMPARE(back.id, kept ? QStringLiteral("acc") : QStringLiteral("old"));
    QCOMPARE(back.password, kept ? password : QStringLiteral("oldpw"));
}

void TestSmsGateway::balanceAndPasswordRequests()
{
    // Two answers in order: one for the balance query, then one for the password change.
    m_gw->script = {{"88.5"}, {"-03"}};
    // Both calls return the raw reply body; "-03" is not mapped to its status text here.
    QCOMPARE(SmsConfig::balance(QStringLiteral("acc"), QStringLiteral("p&1")), QStringLiteral("88.5"));
    QCOMPARE(SmsConfig::changePassword(QStringLiteral("acc"), QStringLiteral("p&1"), QStringLiteral("n#2")),
             QStringLiteral("-03"));
    QCOMPARE(m_gw->requests.size(), 2);
    const auto& b = m_gw->requests[0];
    // Balance uses uid and pwd, and the password change adds newpwd. Passwords holding & and #
    // must decode back intact.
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
    // Before any save, the account reads back with an empty id and an empty password.
    QCOMPARE(SmsConfig::account("MUID", "MUPW").id, QString());
    QCOMPARE(SmsConfig::account("MUID", "MUPW").password, QString());
    QVERIFY(SmsConfig::save(SmsAccount{QStringLiteral("acc9"), QStringLiteral("S3cr&t#pw")}, "MUID", "MUPW"));
    // Accounts stored under different key pairs do not overwrite each other.
    QVERIFY(SmsConfig::save(SmsAccount{QStringLiteral("track"), QStringLiteral("t1")}, "MsgID", "MsgPW"));
    const SmsAccount bulk = SmsConfig::account("MUID", "MUPW");
    QCOMPARE(bulk.id, QStringLiteral("acc9"));
    QCOMPARE(bulk.password, QStringLiteral("S3cr&t#pw"));
    QCOMPARE(SmsConfig::account("MsgID", "MsgPW").password, QStringLiteral("t1"));

    // The raw ini has a [Default] group and stores the id as MUID=acc9 in plain form. The password
    // text does not appear, and the file has no group or other read or write bits.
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
    // With an empty host the client counts as unconfigured: send gives an empty reply text and no
    // request reaches the gateway.
    ini->setValue(QStringLiteral("Sms/Host"), QString());
    ini->sync();
    QVERIFY(!SmsConfig::configured());
    QCOMPARE(SmsConfig::send("a", "p", {"1"}, "x").text, QString());
    QCOMPARE(m_gw->requests.size(), 0);
}

QTEST_GUILESS_MAIN(TestSmsGateway)
#include "tst_smsgateway.moc"
