#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// How karvel-web runs: from its command line, or from its own ini file (section [web]) named by
// --config; the command line wins where both say something.
struct WebSettings
{
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080; // 0: any free port (the one chosen is printed)
    QString connection; // a connection string, as the client's connection file holds it
    QString tlsCertificate; // PEM files; both set: the service speaks HTTPS itself
    QString tlsKey;
    QList<QHostAddress> trustedProxies; // whose X-Forwarded-For is believed
    int threads = 16;                   // connections served at once
    int failuresPerMinute = 10;
    int maxClients = 10000;
    int readTimeoutSeconds = 5; // a request must arrive whole within this
    // Requests one connection may carry. Each connection holds a worker while it stays open, so more
    // than one pays only behind a proxy that keeps a few connections to this service (a browser's idle
    // connection would hold a worker for nothing).
    int keepAlive = 1;

    bool tls() const { return !tlsCertificate.isEmpty() || !tlsKey.isEmpty(); }

    // Reads the arguments (program name first). Returns false with the reason in *error when
    // something is wrong or missing; `--help` gives false with the usage text and *help set.
    static bool parse(const QStringList& arguments, WebSettings* out, QString* error, bool* help = nullptr);

    // "127.0.0.1:8080", "[::1]:8080", ":8080" (all addresses).
    static bool parseListen(const QString& text, QString* host, int* port);
};
