#include "TestDb.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <QTest>

// A cluster's servers in the connection string, and libpq's host list behind them.
class TestCluster : public QObject
{
    Q_OBJECT
private slots:
    void servers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hosts"); // "host:port" of every server, ' '-separated
        QTest::addColumn<bool>("standbyReads");
        QTest::newRow("one server with port") << "Provider=PostgreSQL;Password=p;User ID=u;Data Source=db1,5433"
                                              << "db1:5433" << false;
        QTest::newRow("one server, default port") << "Provider=PostgreSQL;Data Source=db1" << "db1:5432" << false;
        QTest::newRow("two servers") << "Provider=PostgreSQL;Password=p;Data Source=db1,5432;db2,5433"
                                     << "db1:5432 db2:5433" << false;
        QTest::newRow("three, spaced, one without port")
            << "Provider=PostgreSQL;Data Source= db1 , 5432 ; db2;db3,6000;sslmode=require"
            << "db1:5432 db2:5432 db3:6000" << false;
        QTest::newRow("servers before the catalog")
            << "Provider=PostgreSQL;Data Source=a,1;b,2;Initial Catalog=KAVO;Standby Reads=prefer" << "a:1 b:2" << true;
        // A part without '=' continues only Data Source: after another key it is no server.
        QTest::newRow("stray part after a key") << "Provider=PostgreSQL;Password=x;y;Data Source=a,1" << "a:1" << false;
        QTest::newRow("standby reads off") << "Provider=PostgreSQL;Data Source=a;Standby Reads=no" << "a:5432" << false;
    }

    void servers()
    {
        QFETCH(QString, text);
        QFETCH(QString, hosts);
        QFETCH(bool, standbyReads);
        const ConnectionString cs = ConnectionString::parse(text);
        QStringList got;
        for (const ConnectionString::Server& s : cs.servers(5432)) got << s.host + u':' + QString::number(s.port);
        QCOMPARE(got.join(u' '), hosts);
        QCOMPARE(cs.isCluster(), got.size() > 1);
        QCOMPARE(cs.preferStandbyReads, standbyReads);
        // The first server is what host() and port() name, as for a single server.
        QCOMPARE(cs.host() + u':' + QString::number(cs.port(5432)), got.first());
        // Written and read again, the same.
        const ConnectionString back = ConnectionString::parse(cs.toString());
        QCOMPARE(back.toString(), cs.toString());
        QCOMPARE(back.servers(5432), cs.servers(5432));
    }

    // libpq goes down the list through Qt's driver: a server that refuses is passed over, for the
    // writing connection and for one that would rather read from a standby.
    void hostListThroughTheDriver_data()
    {
        QTest::addColumn<int>("target");
        QTest::newRow("primary") << int(Database::Target::Primary);
        QTest::newRow("prefer standby") << int(Database::Target::PreferStandby);
    }

    void hostListThroughTheDriver()
    {
        QFETCH(int, target);
        const QString pg = qEnvironmentVariable("KARVEL_TEST_PG");
        if (pg.isEmpty()) {
            if (!qEnvironmentVariableIsEmpty("KARVEL_REQUIRE_PG")) QFAIL("KARVEL_TEST_PG is not set");
            QSKIP("no PostgreSQL server (KARVEL_TEST_PG)");
        }
        const ConnectionString::Server live = ConnectionString::parse(pg).servers(5432).first();
        ConnectionString cs = TestDb::behindDeadServer(ConnectionString::parse(pg));
        QVERIFY(cs.isCluster());
        const int deadPort = cs.servers(5432).first().port;
        auto db = Database::open(cs, {}, Database::Target(target));
        QCOMPARE(db->value("SELECT current_setting('port')").toInt(), live.port);
        QCOMPARE(db->value("SELECT pg_is_in_recovery()").toBool(), false);

        // No server of the list answers: the clerk is told the servers are switching, as a lost connection.
        cs.dataSource = QStringLiteral("127.0.0.1,%1;127.0.0.1,%1").arg(deadPort);
        try {
            Database::open(cs, {}, Database::Target(target));
            QFAIL("opened a connection to no server");
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), DbError::Kind::ConnectionLost);
            QVERIFY2(e.message().startsWith(QStringLiteral("数据库服务器正在切换")), qPrintable(e.message()));
        }
    }

    void libpqKnowsStandbys() { QVERIFY(Database::libpqCanPreferStandby()); }
};

QTEST_GUILESS_MAIN(TestCluster)
#include "tst_cluster.moc"
