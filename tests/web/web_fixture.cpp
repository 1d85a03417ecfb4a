// Lays down an embedded database with one waybill entered, handed to a line carrier and tracked,
// as the client would, for the browser test of karvel-web. Prints the waybill's number.
#include "TestDb.h"
#include "WebFixture.h"
#include "session/CompanyProfile.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_fixture <new database file>\n");
        return 2;
    }
    try {
        ConnectionString cs;
        cs.provider = ConnectionString::SQLiteProvider;
        cs.dataSource = QString::fromLocal8Bit(argv[1]);
        auto db = Database::open(cs);
        TestDb::initialise(*db);
        CompanyProfile p;
        p.CompanyName = QStringLiteral("华运物流");
        p.CTel = QStringLiteral("400-800-1234");
        p.save(*db);
        const auto saved = WebFixture::enter(*db);
        WebFixture::dispatch(*db, saved.id, QDateTime(QDate(2026, 12, 2), QTime(8, 0)));
        WebFixture::record(*db, saved.id, QStringLiteral("已到长沙中转，预计明日到达广州"), QDateTime(QDate(2026, 12, 3), QTime(14, 30)));
        std::printf("%s\n", saved.number.toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "web_fixture: %s\n", e.what());
        return 1;
    }
    return 0;
}
