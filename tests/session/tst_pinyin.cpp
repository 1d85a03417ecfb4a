/*
 * Checks Pinyin::initials, which turns text into one capital initial per Chinese character, keeps
 * ASCII, folds full-width forms and drops symbols and other scripts. Chinese input is built from
 * GB2312 codes through gb(), which decodes each two-byte code with iconv. initials_data covers
 * single codes at the edges of letter ranges, whole rows, place names and non-Chinese text.
 * everyChineseCharacterGivesOneInitial walks every code in rows B0 to F7.
 */
#include "session/Pinyin.h"

#include <QTest>

#include <iconv.h>

// GB2312 codes are decoded with the C library's iconv, independently of the ICU tables the code uses.
namespace {

// Decodes one two-byte GB2312 code, high byte first. It returns an empty string if iconv cannot be
// opened or the code does not convert completely, and callers rely on that to skip unassigned
// codes.
QString gb(int code)
{
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 2;
    size_t outLeft = sizeof out;
    // Eight output bytes hold any single character in UTF-8.
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || inLeft != 0) return {};
    // iconv lowers outLeft by the bytes it writes, so sizeof out less outLeft is the decoded
    // length.
    return QString::fromUtf8(out, static_cast<qsizetype>(sizeof out - outLeft));
}

// The 94 characters of one GB2312 row, in column order.
QString gbRow(int row)
{
    // Unassigned columns decode to nothing, so the expected initials line up with the assigned
    // characters only.
    QString text;
    for (int column = 0xA1; column <= 0xFE; ++column)
        text += gb(row << 8 | column);
    return text;
}

bool isBlank(int code)
{
    // The three codes whose expected initial is a space instead of a letter.
    return code == 0xE2BB || code == 0xECEA || code == 0xF2AE;
}

} // namespace

class tst_Pinyin : public QObject
{
    Q_OBJECT

private slots:
    void initials_data();
    void initials();
    void everyChineseCharacterGivesOneInitial();
};

void tst_Pinyin::initials_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("row D8") << gbRow(0xD8)
                            << "CJWGNSPGCGNESYPBTYYZDXYKYGTDJNMJQMBSGZSCYJSYYZPGKBZGYCYWYKGKLJSWKPJQHYZWDDZLSGMRYPYWWCC"
                               "KZNKYDG";
    QTest::newRow("row F7") << gbRow(0xF7)
                            << "AQTGYLBXMMYGSZLDYDQMJJRGBJTKGDHGKBLQKBDMBYLXWCXYTTYBKMRTJZXQJBHLMHMJJZMQASLDCYXYQDLQCA"
                               "FYWYXQHZ";

    // B2CE sits inside the C range but reads shen; only that one code.
    QTest::newRow("B2CE") << gb(0xB2CE) << "S";
    // The codes on either side of B2CE keep C.
    QTest::newRow("B2CD B2CF") << gb(0xB2CD) + gb(0xB2CF) << "CC";

    // B0C4 and B0C5 are adjacent codes with different letters, which pins the edge between A and
    // B.
    QTest::newRow("B0A1") << gb(0xB0A1) << "A";
    QTest::newRow("B0C4") << gb(0xB0C4) << "A";
    QTest::newRow("B0C5") << gb(0xB0C5) << "B";
    QTest::newRow("B2C0 B2C1") << gb(0xB2C0) + gb(0xB2C1) << "BC";
    // B9FE to BAA1 crosses into the next row without changing the letter.
    QTest::newRow("B9FD B9FE BAA1") << gb(0xB9FD) + gb(0xB9FE) + gb(0xBAA1) << "GHH";
    QTest::newRow("C5B5 C5B6 C5BD C5BE") << gb(0xC5B5) + gb(0xC5B6) + gb(0xC5BD) + gb(0xC5BE) << "NOOP";
    QTest::newRow("D7F9") << gb(0xD7F9) << "Z";
    QTest::newRow("D7F9 D8A1") << gb(0xD7F9) + gb(0xD8A1) << "ZC";

    QTest::newRow("E2BB") << gb(0xE2BB) << " ";
    QTest::newRow("ECEA") << gb(0xECEA) << " ";
    QTest::newRow("F2AE") << gb(0xF2AE) << " ";
    // A blank code stays a space between the letters.
    QTest::newRow("blank between") << QStringLiteral("广") + gb(0xE2BB) + QStringLiteral("州") << "G Z";

    // Symbols give nothing, so they vanish from between letters.
    QTest::newRow("A1A2 symbol") << gb(0xA1A2) << "";
    QTest::newRow("symbols between") << QStringLiteral("广、州。“”") << "GZ";
    // ICU's GB2312 table maps the unassigned D7FA into the private use area; that is no character.
    QTest::newRow("private use") << QString(QChar(0xE2D8)) << "";

    // ASCII passes through unchanged, both below and at or above '?'.
    QTest::newRow("digits and spaces") << "2024 07 1"
                                       << "2024 07 1";
    QTest::newRow("ascii below ?") << "(1-2), 3/4.;"
                                   << "(1-2), 3/4.;";
    QTest::newRow("mixed") << QStringLiteral(" 12广州 3 ") << " 12GZ 3 ";
    QTest::newRow("empty") << ""
                           << "";

    QTest::newRow("广州") << QStringLiteral("广州") << "GZ";
    QTest::newRow("乌鲁木齐") << QStringLiteral("乌鲁木齐") << "WLMQ";
    QTest::newRow("呼和浩特") << QStringLiteral("呼和浩特") << "HHHT";
    QTest::newRow("哈尔滨") << QStringLiteral("哈尔滨") << "HEB";
    QTest::newRow("深圳") << QStringLiteral("深圳") << "SZ";
    QTest::newRow("亳州") << QStringLiteral("亳州") << "BZ";
    QTest::newRow("濮阳") << QStringLiteral("濮阳") << "PY";
    QTest::newRow("衢州") << QStringLiteral("衢州") << "QZ";

    // Outside the GB2312 Chinese characters.
    QTest::newRow("latin upper") << QStringLiteral("A市") << "AS";
    QTest::newRow("latin lower") << QStringLiteral("b区xyz") << "BQXYZ";
    QTest::newRow("ascii at or above ?") << "?@_[]{}~"
                                         << "?@_[]{}~";
    // Full-width Latin and digits come out as ASCII with letters upper-cased, and the ideographic
    // space becomes an ordinary space.
    QTest::newRow("full-width") << QStringLiteral("Ａｂ市１２") << "ABS12";
    QTest::newRow("ideographic space") << QStringLiteral("广　州") << "G Z";
    // Characters outside GB2312, GBK-only or traditional, still get an initial.
    QTest::newRow("gbk only") << QStringLiteral("硚口") << "QK";
    QTest::newRow("traditional") << QStringLiteral("廣州") << "GZ";
    // The extension B character is one code point in two UTF-16 units, and it gives one letter.
    QTest::newRow("extension b") << QStringLiteral("\U00020000广") << "HG";
    // Accented Latin, other scripts and emoji are dropped.
    QTest::newRow("other scripts") << QStringLiteral("éßかα😀广") << "G";
}

void tst_Pinyin::initials()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Pinyin::initials(input), expected);
}

void tst_Pinyin::everyChineseCharacterGivesOneInitial()
{
    // Twenty-three letters; I, U and V are not among them.
    const QString letters = QStringLiteral("ABCDEFGHJKLMNOPQRSTWXYZ");
    int count = 0;
    for (int row = 0xB0; row <= 0xF7; ++row) {
        for (int column = 0xA1; column <= 0xFE; ++column) {
            const int code = row << 8 | column;
            const QString ch = gb(code);
            // Unassigned codes decode to nothing and are not counted.
            if (ch.isEmpty()) continue;
            ++count;
            const QString result = Pinyin::initials(ch);
            const QString where = QStringLiteral("%1 %2 -> \"%3\"").arg(code, 0, 16).arg(ch, result);
            // Each character must give exactly one character of output; the message shows the code
            // in hex, the character and the result.
            QVERIFY2(result.size() == 1, qPrintable(where));
            if (isBlank(code))
                QVERIFY2(result == u" ", qPrintable(where));
            else
                QVERIFY2(letters.contains(result), qPrintable(where));
        }
    }
    // The number of codes in rows B0 to F7 that iconv decodes.
    QCOMPARE(count, 6763);
}

// Runs without an application object, since these tests use no widgets.
QTEST_APPLESS_MAIN(tst_Pinyin)
#include "tst_pinyin.moc"
