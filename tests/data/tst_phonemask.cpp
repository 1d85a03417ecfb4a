/*
 * Tests PhoneMask::mask, which replaces part of each phone number found in free text with
 * asterisks and keeps every other character: prefixes, brackets, separators and the text around
 * the numbers. One data table covers mobile numbers, landlines, short numbers and boxes that hold
 * several numbers. The mask slot compares each output exactly.
 */
#include "data/PhoneMask.h"

#include <QTest>

class TestPhoneMask : public QObject
{
    Q_OBJECT
private slots:
    void mask_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Mobile numbers: the middle four of the eleven digits, however they are written.
        QTest::newRow("plain") << "13812345678" << "138****5678";
        QTest::newRow("+86 spaced") << "+86 138 1234 5678" << "+86 138 **** 5678";
        QTest::newRow("+86 joined") << "+8613812345678" << "+86138****5678";
        QTest::newRow("0086") << "0086 138 1234 5678" << "0086 138 **** 5678";
        QTest::newRow("86 dash") << "86-138-1234-5678" << "86-138-****-5678";
        QTest::newRow("86 joined") << "8613812345678" << "86138****5678";
        QTest::newRow("dashes 3-4-4") << "138-1234-5678" << "138-****-5678";
        QTest::newRow("spaces 3-4-4") << "138 1234 5678" << "138 **** 5678";
        // Masking follows the positions of the digits, not the groups. In "1381 2345 678" the
        // fourth to seventh digits are starred wherever the spaces fall, which gives "138* ***5
        // 678".
        QTest::newRow("spaces 4-4-3") << "1381 2345 678" << "138* ***5 678";
        QTest::newRow("brackets") << "(+86) 13812345678" << "(+86) 138****5678";
        // Full-width digits count as digits, and a full-width plus sign counts as a prefix sign.
        QTest::newRow("full-width digits") << "１３８１２３４５６７８" << "１３８****５６７８";
        QTest::newRow("full-width plus") << "＋86 13812345678" << "＋86 138****5678";
        // Whitespace around the number is trimmed from the result.
        QTest::newRow("spaces around") << "  13812345678 " << "138****5678";
        // Landlines: the four digits before the last four; area code and prefix stay.
        QTest::newRow("landline") << "020-86001234" << "020-****1234";
        QTest::newRow("landline bracket") << "(0755) 8600 1234" << "(0755) **** 1234";
        QTest::newRow("landline +86 (0)") << "+86 (0)20 8600 1234" << "+86 (0)20 **** 1234";
        // A seven-digit local part has only three digits before its last four, so only three stars
        // are written.
        QTest::newRow("landline seven digits") << "0571-8600123" << "0571-***0123";
        QTest::newRow("landline +86 no trunk 0") << "+86 571 8600123" << "+86 571 ***0123";
        QTest::newRow("landline +86 two-digit area") << "+86-20-86001234" << "+86-20-****1234";
        QTest::newRow("landline joined") << "02086001234" << "020****1234";
        // With no area code, the four digits before the last four are starred, so "86001234"
        // becomes "****1234".
        QTest::newRow("local eight digits") << "86001234" << "****1234";
        // Short numbers keep their last four; four digits or fewer stay whole.
        QTest::newRow("local seven digits") << "8600123" << "***0123";
        // "95555" has one digit before its last four, so it gets one star.
        QTest::newRow("service number") << "95555" << "*5555";
        QTest::newRow("+86 service number") << "+86 95555" << "+86 *5555";
        QTest::newRow("four digits") << "1234" << "1234";
        QTest::newRow("prefix only") << "+86" << "+86";
        // Empty text and text with no digits come back unchanged.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("no digits") << "无" << "无";
        // Two numbers in one box: each is masked, and the text around them stays.
        QTest::newRow("two mobiles") << "13812345678/13987654321" << "138****5678/139****4321";
        QTest::newRow("mobile and landline") << "13812345678，020-86001234" << "138****5678，020-****1234";
        // The "+86" prefix belongs only to the first number; the second is masked as a plain
        // mobile.
        QTest::newRow("+86 then a plain one") << "+86 95555, 13812345678" << "+86 *5555, 138****5678";
        QTest::newRow("name before") << "张先生 13812345678" << "张先生 138****5678";
    }
    void mask()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(PhoneMask::mask(in), out);
    }
};

// QTEST_APPLESS_MAIN runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestPhoneMask)
#include "tst_phonemask.moc"
