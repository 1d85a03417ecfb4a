/*
 * Serves a minimal HTTP exchange on the loopback interface for tests. Each connection's bytes are
 * buffered until the blank line that ends the headers. The request line's target is then split
 * into path and query and appended to `requests`. The reply comes from the front of `script`, or
 * from `fallback` once `script` is empty. `received` fires with the running count before any reply
 * goes out. `configure` writes `port()` into the settings, so it only points anywhere after
 * `start` has succeeded. Request bodies are never parsed.
 */
#include "FakeGateway.h"

#include "logic/SmsGateway.h"
#include "session/AppPaths.h"

#include <QTcpSocket>
#include <QTimer>

namespace {
// Splits a query into name and raw value, skipping pieces without '='. Values stay
// percent-encoded. With a repeated name the later insert wins, so "a=1&b&a=2" gives {a: "2"}.
QMap<QString, QByteArray> params(const QByteArray& query)
{
    QMap<QString, QByteArray> out;
    for (const QByteArray& pair : query.split('&')) {
        const int eq = pair.indexOf('=');
        if (eq < 0) continue;
        out.insert(QString::fromLatin1(pair.left(eq)), pair.mid(eq + 1));
    }
    return out;
}
} // namespace

QString FakeGateway::Request::param(const QString& name, const QString& charset) const
{
    // Percent-decoding happens after the split on '&', so an encoded "%26" stays inside its value.
    // An absent name decodes from an empty array.
    return Sms::decode(QByteArray::fromPercentEncoding(params(query).value(name)), charset);
}

bool FakeGateway::Request::hasParam(const QString& name) const
{
    return params(query).contains(name);
}

QStringList FakeGateway::Request::names() const
{
    QStringList out;
    // Unlike `params`, this keeps pieces without '=': `indexOf` returns -1 and `left(-1)` yields
    // the whole piece.
    for (const QByteArray& pair : query.split('&')) out << QString::fromLatin1(pair.left(pair.indexOf('=')));
    return out;
}

FakeGateway::FakeGateway(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One `newConnection` signal may cover several sockets, so the loop drains them all.
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            // Each `readyRead` goes to `serve`, which accumulates partial data itself.
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        }
    });
}

bool FakeGateway::start()
{
    // Port 0 lets the system pick a free port, which `port()` then reports.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void FakeGateway::configure(const QString& charset, int timeoutSeconds, const QString& hotline)
{
    const auto ini = AppPaths::sysInfo();
    ini->setValue(QStringLiteral("Sms/Host"), QStringLiteral("127.0.0.1"));
    ini->setValue(QStringLiteral("Sms/Port"), port());
    ini->setValue(QStringLiteral("Sms/Scheme"), QStringLiteral("http"));
    ini->setValue(QStringLiteral("Sms/Timeout"), timeoutSeconds);
    ini->setValue(QStringLiteral("Sms/Charset"), charset);
    ini->setValue(QStringLiteral("Sms/Hotline"), hotline);
    // Flushes the values before the code under test reads the settings.
    ini->sync();
}

void FakeGateway::serve(QTcpSocket* socket)
{
    // Bytes from earlier `readyRead` calls are kept in a dynamic property on the socket itself.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    if (!buffer.contains("\r\n\r\n")) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    // "GET /p?x=1 HTTP/1.1" gives target "/p?x=1", so path "/p" and query "x=1". A malformed line
    // gives an empty target.
    const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QByteArray target = first.value(1);
    const int q = target.indexOf('?');
    requests.append({q < 0 ? target : target.left(q), q < 0 ? QByteArray() : target.mid(q + 1)});
    // Scripted answers are consumed front first; `fallback` is reused indefinitely.
    const Answer a = script.isEmpty() ? fallback : script.takeFirst();
    emit received(requests.size());

    // The answer is captured by value, so later edits to `script` or `fallback` cannot change a
    // pending reply. `abort` drops the connection with no response at all.
    auto respond = [socket, a] {
        if (a.close) {
            socket->abort();
            return;
        }
        // The reason phrase is "OK" only for status 200. Content-Length is the byte size of the
        // body.
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Error")
                                + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(a.body.size())
                                + "\r\nConnection: close\r\n\r\n";
        socket->write(head + a.body);
        socket->disconnectFromHost();
    };
    // The socket is the timer's context, so a socket deleted before the delay ends gets no call.
    if (a.delayMs > 0)
        QTimer::singleShot(a.delayMs, socket, respond);
    else
        respond();
}
