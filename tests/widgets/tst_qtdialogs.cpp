/*
 * Checks that installing the Qt translations makes Qt's built-in dialogs show Chinese text, both
 * in a save dialog opened through Prompt and in the standard buttons of a QDialogButtonBox.
 */
#include "widgets/FileDialogs.h"
#include "widgets/Prompt.h"
#include "widgets/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Qt's own dialogs speak Chinese like the rest of the client.
class TestQtDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(installQtTranslations().startsWith("zh")); }

    void exportDialogIsChinese()
    {
        Prompt::install(nullptr);
        QStringList texts;
        QTimer poll;
        // saveFile blocks in the dialog's own loop, so a timer polls for the modal file dialog,
        // copies its label and button texts once, then rejects it so the call returns.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !texts.isEmpty()) return;
            for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
            for (auto* button : dialog->findChildren<QPushButton*>()) texts << button->text();
            dialog->reject();
        });
        poll.start(20);
        Prompt::instance().saveFile(nullptr, "导出PDF", "运单.pdf", "PDF 文件 (*.pdf)");
        poll.stop();
        const QString all = texts.join(u'|');
        QVERIFY2(all.contains("保存"), qPrintable(all));
        QVERIFY2(all.contains("取消"), qPrintable(all));
        QVERIFY2(all.contains("文件名"), qPrintable(all));
        QVERIFY2(!all.contains("Cancel") && !all.contains("Look in"), qPrintable(all));
    }

    void standardButtonsAreChinese()
    {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // Mnemonic ampersands are removed and only two characters are compared, so any text after
        // 取消 does not matter.
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove(u'&').left(2), QString("取消"));
    }
};

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
