#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

// A small HTTP server on 127.0.0.1 standing in for the SMS provider: it records each request and
// answers from a script (a reply, a delay, another status, or a connection closed without answer).
class FakeGateway : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        QByteArray body = "000";
        int status = 200;
        int delayMs = 0;
        bool close = false; // drop the connection without an answer
    };
    struct Request
    {
        QByteArray path;  // "/sys_port/gateway/"
        QByteArray query; // as received, still percent-encoded
        // A parameter's value decoded from percent-encoding and `charset`.
        QString param(const QString& name, const QString& charset = QStringLiteral("UTF-8")) const;
        bool hasParam(const QString& name) const;
        QStringList names() const;
    };

    explicit FakeGateway(QObject* parent = nullptr);
    // Listens on a free port of 127.0.0.1.
    bool start();
    quint16 port() const { return m_server.serverPort(); }
    // Points SysInfo.ini [Sms] of the current KARVEL_HOME at this server.
    void configure(const QString& charset = QStringLiteral("UTF-8"), int timeoutSeconds = 30,
                   const QString& hotline = QStringLiteral("400-800-1234"));

    QList<Answer> script;   // answers in order; then `fallback`
    Answer fallback;
    QList<Request> requests;

signals:
    void received(int count);

private:
    void serve(class QTcpSocket* socket);
    QTcpServer m_server;
};
