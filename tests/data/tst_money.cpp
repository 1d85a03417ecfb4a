/*
 * Tests Money, which holds an amount as whole cents in a qint64, so every expected value here is
 * written in cents. Each `_data` slot fills a QTest table and the slot of the same name fetches
 * one row at a time. The tests cover text parsing, parsing of an entry box, exact sums, formatting
 * for plain and display text, and conversion from QVariant. Input that fails is expected to throw
 * ConversionError, and its message must begin with the field label passed to the parser.
 */
#include "data/DbError.h"
#include "data/Money.h"

#include <QTest>

class TestMoney : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cents");
        // Empty text and text of only spaces both give zero cents; neither is refused.
        QTest::newRow("empty is zero") << "" << qint64(0);
        QTest::newRow("spaces") << "  " << qint64(0);
        // Each amount is multiplied by 100. "165" gives 16500, "1,234.56" gives 123456, and
        // "1,234,567.8" with its one decimal gives 123456780.
        QTest::newRow("integer") << "165" << qint64(16500);
        QTest::newRow("one decimal") << "0.1" << qint64(10);
        QTest::newRow("thousands") << "1,234.56" << qint64(123456);
        QTest::newRow("negative") << "-3.5" << qint64(-350);
        QTest::newRow("two thousands groups") << "1,234,567.8" << qint64(123456780);
        // A point with no digits after it ("5." gives 500) or before it (".5" gives 50) is still
        // accepted.
        QTest::newRow("trailing dot") << "5." << qint64(500);
        // Full-width digits and a full-width point are read like ASCII ones, so "１２.５" gives 1250
        // cents.
        QTest::newRow("full-width digits") << "１２.５" << qint64(1250);
        QTest::newRow("leading dot") << ".5" << qint64(50);
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(qint64, cents);
        // Only the cents are compared, so how the parsed value would be formatted plays no part
        // here.
        QCOMPARE(Money::parse(text).cents(), cents);
    }

    void rejectsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("letters") << "abc";
        QTest::newRow("two dots") << "1.2.3";
        QTest::newRow("sign only") << "-";
        // A space inside is a typing mistake, not a separator: "1 50" was meant as 1.50.
        QTest::newRow("space inside") << "1 50";
        QTest::newRow("full-width space inside") << "1\u300050";
        QTest::newRow("exponent") << "1e1";
        // A third decimal is refused rather than rounded, because a cent is the smallest unit
        // kept.
        QTest::newRow("three decimals") << "2.345";
        // A comma is accepted only between three-digit groups before the point. "12,34", "1,2345"
        // and a comma after the point are all refused.
        QTest::newRow("comma not in thousands") << "12,34";
        QTest::newRow("comma group too long") << "1,2345";
        QTest::newRow("comma after the point") << "1.2,5";
        // Notations that a general number parser may take, such as inf, 0x10 and 1e1, are refused
        // here.
        QTest::newRow("infinity") << "inf";
        QTest::newRow("hex") << "0x10";
    }
    void rejectsText()
    {
        QFETCH(QString, text);
        try {
            // The second argument is the field label, and the catch below expects it at the start
            // of the message.
            Money::parse(text, QStringLiteral("运费（第2行）"));
            // Reached only if parse returned without throwing.
            QFAIL("accepted text that is not a number");
        } catch (const ConversionError& e) {
            QVERIFY(e.message().startsWith(QStringLiteral("运费（第2行）不是有效的数字")));
        }
    }

    // A money box takes the amount as it is: a sign is refused, naming the box.
    void entry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cents"); // -1: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << "380" << qint64(38000) << "";
        QTest::newRow("thousands and cents") << "1,234.05" << qint64(123405) << "";
        QTest::newRow("empty is zero") << " " << qint64(0) << "";
        // Unlike parse, parseEntry refuses any sign. A plus sign is reported as not a number. A
        // minus sign, even in "-0" or as a full-width minus, gets the separate negative-amount
        // message.
        QTest::newRow("plus sign") << "+5" << qint64(-1) << "承运费不是有效的数字：“+5”";
        QTest::newRow("negative") << "-200" << qint64(-1) << "承运费不能为负数：“-200”";
        QTest::newRow("minus zero") << "-0" << qint64(-1) << "承运费不能为负数：“-0”";
        QTest::newRow("full-width minus") << "－5" << qint64(-1) << "承运费不能为负数：“－5”";
        // Chinese numerals are not read as digits.
        QTest::newRow("not a number") << "三百" << qint64(-1) << "承运费不是有效的数字：“三百”";
    }
    void entry()
    {
        QFETCH(QString, text);
        QFETCH(qint64, cents);
        QFETCH(QString, message);
        try {
            const Money m = Money::parseEntry(text, QStringLiteral("承运费"));
            QCOMPARE(m.cents(), cents);
        } catch (const ConversionError& e) {
            // A thrown error passes only for a row marked -1, and its message must then match
            // exactly, with the label and the quoted input.
            QCOMPARE(cents, qint64(-1));
            QCOMPARE(e.message(), message);
        }
    }

    void exactSums()
    {
        // 0.1 + 0.2 is 0.3 in cents, unlike in doubles.
        QCOMPARE(Money::parse("0.1") + Money::parse("0.2"), Money::parse("0.3"));
        // The double sum is unequal, so the equality of the cent sums above is not something
        // floating point would give.
        QVERIFY(0.1 + 0.2 != 0.3);
    }

    void display_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("display");
        // toPlainText drops trailing zeros and grouping ("0", "-1.5"). toDisplayText always shows
        // two decimals and groups thousands with commas.
        QTest::newRow("zero") << qint64(0) << "0" << "0.00";
        QTest::newRow("cents") << qint64(5) << "0.05" << "0.05";
        QTest::newRow("thousands") << qint64(123456789) << "1234567.89" << "1,234,567.89";
        QTest::newRow("negative") << qint64(-150) << "-1.5" << "-1.50";
    }
    void display()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, plain);
        QFETCH(QString, display);
        QCOMPARE(Money::fromCents(cents).toPlainText(), plain);
        QCOMPARE(Money::fromCents(cents).toDisplayText(), display);
    }

    void fromVariant()
    {
        // A null QVariant gives zero. A double, a numeric string and an int are each read as an
        // amount in whole units, so 7 becomes 700 cents.
        QCOMPARE(Money::fromVariant(QVariant()).cents(), 0);
        QCOMPARE(Money::fromVariant(QVariant(12.34)).cents(), 1234);
        QCOMPARE(Money::fromVariant(QVariant(QStringLiteral("99.90"))).cents(), 9990);
        QCOMPARE(Money::fromVariant(QVariant(7)).cents(), 700);
    }
};

// QTEST_GUILESS_MAIN makes a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
