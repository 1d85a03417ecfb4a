// Sends one text to 10,000 numbers through the bulk-messaging window, against a fake gateway (in
// its own thread) that answers each request after 50 ms. Prints the total time against the floor
// of 189 requests x 50 ms and against the same requests sent in a bare loop, and the longest
// stall of the window's event loop during the send (measured by a 10 ms timer).
//
//   bench_messaging [numbers] [delay-ms]      (default 10000 50)

#include "BenchDatabases.h"
#include "FakeGateway.h"
#include "SessionFixture.h"
#include "TMessageGroup.h"
#include "logic/SmsGateway.h"
#include "logic/SmsSend.h"
#include "messaging/SmsConfig.h"
#include "session/AppPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>

namespace {

class GatewayThread : public QThread
{
public:
    explicit GatewayThread(int delayMs) : m_delay(delayMs) {}
    std::atomic<quint16> port{0};
    std::atomic<int> requests{0};

protected:
    void run() override
    {
        FakeGateway gw;
        gw.fallback.delayMs = m_delay;
        gw.start();
        QObject::connect(&gw, &FakeGateway::received, &gw, [this](int n) { requests = n; });
        port = gw.port();
        exec();
    }

private:
    int m_delay;
};

// The longest gap between ticks of a 10 ms timer while it runs.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_clock.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

static int runBench(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int delay = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50;

    GatewayThread server(delay);
    server.start();
    while (server.port == 0) QThread::msleep(5);

    SessionFixture s;
    s.start(QStringLiteral("bench"), QStringLiteral("杭州"));
    {
        const auto ini = AppPaths::sysInfo();
        ini->setValue(QStringLiteral("Sms/Host"), QStringLiteral("127.0.0.1"));
        ini->setValue(QStringLiteral("Sms/Port"), int(server.port));
        ini->sync();
    }

    QStringList numbers;
    for (int i = 0; i < count; ++i) numbers << QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0'));
    const int requests = SmsSend::batches(numbers).size();
    const double floor = requests * delay / 1000.0;

    // The same requests in a bare loop: what the gateway and the HTTP stack cost without the window.
    QElapsedTimer t;
    t.start();
    for (const QStringList& batch : SmsSend::batches(numbers))
        SmsConfig::send(QStringLiteral("acc"), QStringLiteral("pw"), batch, QStringLiteral("周末特惠，欢迎来电！"));
    const double bare = t.elapsed() / 1000.0;

    auto* w = new TMessageGroup(s.session());
    w->show();
    w->contentBox()->setPlainText(QStringLiteral("周末特惠，欢迎来电！"));
    w->numberBox()->setPlainText(numbers.join(u'\n'));
    StallMeter meter;
    const int before = server.requests;
    meter.start();
    t.restart();
    w->batchButton()->click();
    const double window = t.elapsed() / 1000.0;
    const qint64 stall = meter.stop();
    const int sent = server.requests - before;

    std::printf("numbers: %d, requests: %d (sent %d), gateway delay: %d ms\n", count, requests, sent, delay);
    std::printf("floor (requests x delay): %8.2f s\n", floor);
    std::printf("bare request loop:        %8.2f s  (%.2fx floor)\n", bare, bare / floor);
    std::printf("window batch send:        %8.2f s  (%.2fx floor, %.2fx bare loop)\n", window, window / floor,
                window / bare);
    std::printf("longest event-loop stall: %8lld ms (goal < 100 ms)\n", static_cast<long long>(stall));
    std::printf("numbers left in the box:  %8d; closing message: %s\n",
                int(SmsSend::numbers(w->numberBox()->toPlainText()).size()),
                qPrintable(s.prompt->lastMessage()));

    std::fflush(stdout);
    delete w;
    s.finish();
    server.quit();
    server.wait();
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
