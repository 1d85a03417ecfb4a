#include "TestDb.h"
#include "data/Dialect.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The features' SQL runs unchanged on SQLite, PostgreSQL and SQL Server: whatever differs between
// the engines is asked of the dialect. The statement texts of the sources are checked for what one
// of the engines refuses or reads differently, and the dialect's own pieces are run on the engines.
namespace {

// The string literals of a C++ source, adjacent ones joined, comments skipped.
QStringList literals(const QString& src)
{
    QStringList out;
    QString current;
    bool joinable = false; // only whitespace since the last literal
    for (qsizetype i = 0; i < src.size(); ++i) {
        const QChar c = src[i];
        if (c == u'/' && i + 1 < src.size() && src[i + 1] == u'/') {
            i = src.indexOf(u'\n', i);
            if (i < 0) break;
            continue;
        }
        if (c == u'/' && i + 1 < src.size() && src[i + 1] == u'*') {
            i = src.indexOf(QStringLiteral("*/"), i + 2);
            if (i < 0) break;
            ++i;
            continue;
        }
        if (c == u'\'') { // character literal
            i += (i + 1 < src.size() && src[i + 1] == u'\\') ? 3 : 2;
            continue;
        }
        if (c == u'R' && i + 2 < src.size() && src[i + 1] == u'"') { // raw string: R"d(...)d"
            const qsizetype open = src.indexOf(u'(', i + 2);
            const QString delim = u')' + src.mid(i + 2, open - i - 2) + u'"';
            const qsizetype close = src.indexOf(delim, open);
            if (open < 0 || close < 0) break;
            if (!joinable && !current.isEmpty()) out << current, current.clear();
            current += src.mid(open + 1, close - open - 1);
            i = close + delim.size() - 1;
            joinable = true;
            continue;
        }
        if (c == u'"') {
            QString lit;
            for (++i; i < src.size() && src[i] != u'"'; ++i) {
                if (src[i] == u'\\' && i + 1 < src.size()) lit += src[i++];
                lit += src[i];
            }
            if (!joinable && !current.isEmpty()) out << current, current.clear();
            current += lit;
            joinable = true;
            continue;
        }
        if (!c.isSpace()) {
            joinable = false;
        }
    }
    if (!current.isEmpty()) out << current;
    return out;
}

bool looksLikeSql(const QString& s)
{
    static const QRegularExpression re(
        QStringLiteral("\\b(select\\s.+\\sfrom|update\\s+\\S+\\s+set|insert\\s+into|delete\\s+from)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re.match(s).hasMatch();
}

// ROUND(x) without its length: SQL Server refuses it.
bool oneArgumentRound(const QString& sql)
{
    static const QRegularExpression re(QStringLiteral("\\bROUND\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    for (auto it = re.globalMatch(sql); it.hasNext();) {
        const auto m = it.next();
        int depth = 0;
        bool comma = false;
        for (qsizetype i = m.capturedEnd() - 1; i < sql.size(); ++i) {
            if (sql[i] == u'(') ++depth;
            else if (sql[i] == u')' && --depth == 0) break;
            else if (sql[i] == u',' && depth == 1) comma = true;
        }
        if (!comma) return true;
    }
    return false;
}

// Where the features keep their statements. The data layer (dialects, schema, backup) and the
// connection dialog's server catalogue speak to each engine on purpose.
QStringList featureSources()
{
    QStringList files;
    // Another tree (an older checkout) can be checked by naming it.
    const QString root = qEnvironmentVariable("KARVEL_SOURCE_DIR", QStringLiteral(KARVEL_SOURCE_DIR));
    for (const char* dir : {"src", "tools"}) {
        QDirIterator it(root + u'/' + QLatin1String(dir), {QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.contains(QLatin1String("/src/data/")) || f.endsWith(QLatin1String("/ConnectionSetup.cpp"))
                || f.contains(QLatin1String("/tools/karvel-db/")))
                continue;
            files << f;
        }
    }
    return files;
}

} // namespace

class TestPortableSql : public QObject
{
    Q_OBJECT

private slots:
    void featureSqlUsesOnlyCommonSyntax_data()
    {
        QTest::addColumn<QString>("pattern"); // empty: ROUND with one argument
        QTest::newRow("ROUND(x) without length") << QString();
        QTest::newRow("TRIM (older SQL Server)") << QStringLiteral("(?<![LR])TRIM\\s*\\(");
        QTest::newRow("LIMIT / TOP") << QStringLiteral("\\bLIMIT\\s+[?0-9]|\\bTOP\\s+[(0-9]");
        QTest::newRow("ILIKE / raw LIKE") << QStringLiteral("\\bI?LIKE\\b");
        QTest::newRow("server time") << QStringLiteral("\\b(GETDATE|NOW|CURRENT_TIMESTAMP|LOCALTIMESTAMP|datetime)\\b\\s*\\(?");
        QTest::newRow("null functions") << QStringLiteral("\\b(IFNULL|ISNULL|NVL)\\s*\\(");
        QTest::newRow("date formatting") << QStringLiteral("\\b(strftime|to_char|julianday|CONVERT|DATEADD|DATEDIFF)\\s*\\(");
        QTest::newRow("string functions") << QStringLiteral("\\b(substr|SUBSTRING|LEN|LENGTH|CONCAT|GROUP_CONCAT|STRING_AGG|CHARINDEX|INSTR)\\s*\\(");
        QTest::newRow("concatenation operator") << QStringLiteral("\\|\\||\\+\\s*'");
        QTest::newRow("generated keys") << QStringLiteral("\\bRETURNING\\b|\\bOUTPUT\\s+(INSERTED|DELETED)\\b");
        QTest::newRow("type casts") << QStringLiteral("::\\s*[a-z]");
        QTest::newRow("boolean literals") << QStringLiteral("=\\s*(TRUE|FALSE)\\b");
        QTest::newRow("quoted identifiers") << QStringLiteral("\\[[^\\]?]*\\]|`");
    }
    void featureSqlUsesOnlyCommonSyntax()
    {
        QFETCH(QString, pattern);
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        QStringList found;
        const QStringList files = featureSources();
        QVERIFY(files.size() > 50);
        for (const QString& path : files) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            for (const QString& lit : literals(QString::fromUtf8(f.readAll()))) {
                if (!looksLikeSql(lit)) continue;
                if (pattern.isEmpty() ? oneArgumentRound(lit) : re.match(lit).hasMatch())
                    found << QFileInfo(path).fileName() + QStringLiteral(": ") + lit.left(160);
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // The scanner itself: a one-argument ROUND is seen through joined literals, two arguments pass.
    void scannerSeesOneArgumentRound()
    {
        const QStringList lits =
            literals(QStringLiteral("const char* a = \"UPDATE t SET a=CASE WHEN \"\n   \"ROUND(COALESCE(x,0)*100)=? THEN 2 END\";"
                                    " // \"ignored ROUND(x)\"\n const char* b = \"SELECT ROUND(x, 0) FROM t\";"));
        QCOMPARE(lits.size(), 2);
        QVERIFY(looksLikeSql(lits[0]) && oneArgumentRound(lits[0]));
        QVERIFY(looksLikeSql(lits[1]) && !oneArgumentRound(lits[1]));
    }

    // The dialect's amount in cents runs on the engine and compares exactly with bound cents.
    void centsComparesExactly_data()
    {
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("null is 0") << QVariant() << qint64(0);
        QTest::newRow("0.1+0.2 kind of value") << QVariant(QStringLiteral("350.30")) << qint64(35030);
        QTest::newRow("large") << QVariant(QStringLiteral("99999999.99")) << qint64(9999999999);
        QTest::newRow("negative") << QVariant(QStringLiteral("-12.05")) << qint64(-1205);
    }
    void centsComparesExactly()
    {
        QFETCH(QVariant, amount);
        QFETCH(qint64, cents);
        auto db = TestDb::fresh();
        const qint64 id = db->insert(QStringLiteral("INSERT INTO SaleOrder (运单号, 现付) VALUES (?, ?)"),
                                     {QStringLiteral("X1"), amount});
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM SaleOrder WHERE id=? AND %1=?")
                                .arg(db->dialect().cents(QStringLiteral("现付")));
        QCOMPARE(db->value(sql, {id, cents}).toInt(), 1);
        QCOMPARE(db->value(sql, {id, cents + 1}).toInt(), 0);
    }

    // SQL Server's ROUND needs its length.
    void sqlServerRoundHasLength()
    {
        const auto d = Dialect::create(Dialect::Kind::SqlServer);
        QVERIFY(!oneArgumentRound(QStringLiteral("SELECT ") + d->cents(QStringLiteral("x")) + QStringLiteral(" FROM t")));
    }
};

KARVEL_DB_TEST_MAIN(TestPortableSql)
#include "tst_portablesql.moc"
