#pragma once

#include <QString>
#include <QTest>

// Text nobody should be able to hurt Karvel with, as a Qt Test data column "payload": what clerks
// type into the client and what strangers send to the tracking service.
namespace HostilePayloads {

inline QString nul() { return QStringLiteral("a") + QChar(0) + QStringLiteral("b"); }

inline void add()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("quotes") << QStringLiteral("O'Brien \"华丰\" ''");
    QTest::newRow("drop table") << QStringLiteral("'; drop table SaleOrder; --");
    QTest::newRow("percent") << QStringLiteral("%");
    QTest::newRow("underscore") << QStringLiteral("_");
    QTest::newRow("bracket") << QStringLiteral("[a-z]");
    QTest::newRow("backslash") << QStringLiteral("\\");
    QTest::newRow("escaped percent") << QStringLiteral("\\%");
    QTest::newRow("NUL") << nul();
    QTest::newRow("10,000 characters") << QString(10000, QChar(u'货'));
    QTest::newRow("lone surrogate") << (QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00));
    QTest::newRow("GBK bytes read as Latin-1") << QString::fromLatin1("\xc4\xe3\xba\xc3\x20\xd5\xc5");
    QTest::newRow("1e309") << QStringLiteral("1e309");
    QTest::newRow("negative") << QStringLiteral("-100");
    QTest::newRow("huge") << QStringLiteral("99999999999999999999");
    QTest::newRow("bad date") << QStringLiteral("2026-02-30");
}

// Rows more for what a public page shows or sends back.
inline void addMarkup()
{
    QTest::newRow("script") << QStringLiteral("<script>alert(1)</script>");
    QTest::newRow("attribute") << QStringLiteral("\"><img src=x onerror=alert(1)>");
    QTest::newRow("header break") << QStringLiteral("a\r\nSet-Cookie: x=1");
}

} // namespace HostilePayloads
