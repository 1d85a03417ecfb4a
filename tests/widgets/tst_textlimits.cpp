/*
 * Checks TextLimits, which bounds how much text the line edits, editable combos and plain text
 * edits under a widget take from typing and pasting. It also checks TextLimits::Loading, a scoped
 * guard under which text the program puts in stays whole. Each test builds a Form, pastes through
 * the clipboard or types, then compares the text held.
 */
#include "Typing.h"
#include "widgets/TextLimits.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

// What a clerk can put into the boxes of an entry form, and what the form shows of stored text.
class TestTextLimits : public QObject
{
    Q_OBJECT

    struct Form
    {
        QWidget w;
        QLineEdit* name = new QLineEdit(&w);
        QLineEdit* mobile = new QLineEdit(&w);
        QComboBox* city = new QComboBox(&w);
        QPlainTextEdit* remark = new QPlainTextEdit(&w);
        Form()
        {
            auto* l = new QVBoxLayout(&w);
            for (QWidget* b : {static_cast<QWidget*>(name), static_cast<QWidget*>(mobile), static_cast<QWidget*>(city),
                               static_cast<QWidget*>(remark)})
                l->addWidget(b);
            // The combo has a line edit only once it is editable, and a bound already set on a box
            // is kept, so both steps come before bound.
            city->setEditable(true);
            mobile->setMaxLength(11); // a bound of its own stays
            TextLimits::bound(&w);
            w.show();
        }
    };

    // Pastes the way a user would, through the clipboard and the focused box's paste key, so the
    // bound meets pasted text as it does typed text.
    static void paste(QWidget* box, const QString& text)
    {
        QApplication::clipboard()->setText(text);
        box->setFocus();
        QTest::keySequence(box, QKeySequence::Paste);
    }

private slots:
    void typingAndPastingStopAtTheBound()
    {
        Form f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.w));
        paste(f.name, QString(500, u'甲'));
        QCOMPARE(f.name->text().size(), TextLimits::kLine);
        Typing::type(f.name, "abc");
        QCOMPARE(f.name->text(), QString(TextLimits::kLine, u'甲'));
        paste(f.city->lineEdit(), QString(300, u'乙'));
        QCOMPARE(f.city->currentText().size(), TextLimits::kLine);
        // The 13 digits typed into mobile stop at its own 11, not at the general line bound.
        Typing::type(f.mobile, "1380013800099");
        QCOMPARE(f.mobile->text(), QStringLiteral("13800138000"));

        paste(f.remark, QString(TextLimits::kText + 700, u'丙'));
        QCOMPARE(f.remark->toPlainText(), QString(TextLimits::kText, u'丙'));
        Typing::type(f.remark, "xy");
        QCOMPARE(f.remark->toPlainText().size(), TextLimits::kText);
        // Room made by deleting takes what fits, where the cursor is.
        f.remark->moveCursor(QTextCursor::Start);
        QTest::keyClick(f.remark, Qt::Key_Delete);
        QTest::keyClick(f.remark, Qt::Key_Delete);
        // The two deletions free two places, so of 1234 only 12 goes in, at the start.
        paste(f.remark, "1234");
        QCOMPARE(f.remark->toPlainText(), "12" + QString(TextLimits::kText - 2, u'丙'));
    }

    // Stored text longer than the bound is shown whole and saved whole: it can be shortened, not
    // made longer; the next, shorter record has the usual bound again.
    void storedTextIsShownWhole()
    {
        Form f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.w));
        const QString longName(300, u'丁');
        const QString longMobile = QStringLiteral("13800138000 / 13900139000");
        const QString longRemark(TextLimits::kText + 500, u'戊');
        {
            // While loading lives, text set in the boxes is kept whole even when it is longer than
            // the bounds, the mobile's 11 included.
            const TextLimits::Loading loading(&f.w);
            f.name->setText(longName);
            f.mobile->setText(longMobile);
            f.city->setEditText(longName);
            f.remark->setPlainText(longRemark);
        }
        QCOMPARE(f.name->text(), longName);
        QCOMPARE(f.mobile->text(), longMobile);
        QCOMPARE(f.city->currentText(), longName);
        QCOMPARE(f.remark->toPlainText(), longRemark);
        // At the over-long length, typing adds nothing while backspace still removes a character.
        Typing::type(f.name, "x");
        QCOMPARE(f.name->text(), longName);
        QTest::keyClick(f.name, Qt::Key_Backspace);
        QCOMPARE(f.name->text(), longName.chopped(1));
        f.remark->moveCursor(QTextCursor::End);
        Typing::type(f.remark, "x");
        QCOMPARE(f.remark->toPlainText(), longRemark);

        {
            // Loading a shorter record brings the usual bounds back for the pasting and typing
            // that follow.
            const TextLimits::Loading loading(&f.w);
            f.name->setText("甲");
            f.mobile->setText("13800138000");
            f.remark->setPlainText("乙");
        }
        paste(f.name, QString(500, u'甲'));
        QCOMPARE(f.name->text().size(), TextLimits::kLine);
        Typing::type(f.mobile, "9");
        QCOMPARE(f.mobile->text(), QStringLiteral("13800138000"));
        paste(f.remark, QString(TextLimits::kText + 10, u'丙'));
        QCOMPARE(f.remark->toPlainText().size(), TextLimits::kText);

        // Text put in by the program outside a load is kept whole too.
        f.name->setFocus();
        f.remark->setPlainText(longRemark);
        QCOMPARE(f.remark->toPlainText(), longRemark);
    }
};

QTEST_MAIN(TestTextLimits)
#include "tst_textlimits.moc"
