/*
 * Drives the TFinanceLowFile catalogue editor against a fresh test database, working its tree,
 * grid, text boxes and buttons as a user or accessibility client would, and checks both the widget
 * states and the LowFile table. Each test gets its own database and a scripted prompt that records
 * message boxes and answers confirmations from a queued list. Cleanup uninstalls the prompt before
 * dropping the database. The tests cover button enabling around the one pending edit, validation
 * messages, cancel restoring grid text, moving a value to another list, confirmed deletion, and a
 * save refused with RecordGone when its row was deleted elsewhere.
 */
#include "ScriptedPrompt.h"
#include "TestDb.h"
#include "data/Catalogue.h"
#include "catalogue/TFinanceLowFile.h"
#include "data/DbError.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

// Chinese text arrives as an input method's commit.
static void typeText(QWidget* w, const QString& text)
{
    // Focus goes to the box first so it is the active editor when the commit arrives, as it would
    // be with a real input method.
    w->setFocus();
    // An event carrying only a commit string inserts the text at the cursor, replacing any
    // selection, and generates no key events.
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

// The catalogue editor: one pending row, written only by "保存".
class TestLowFileEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<Database> m_db;
    ScriptedPrompt* m_prompt = nullptr;

    // Counts the LowFile rows whose paramname is the list name; the grid of a selected list is
    // expected to show exactly this many rows.
    int count(const QString& list)
    {
        return m_db->value("SELECT COUNT(*) FROM LowFile WHERE paramname=?", {list}).toInt();
    }

private slots:
    void init()
    {
        // A new database and a new prompt for each test keep rows, recorded messages and queued
        // answers from leaking between tests.
        m_db = TestDb::fresh();
        m_prompt = ScriptedPrompt::install();
    }
    void cleanup()
    {
        Prompt::install(nullptr);
        m_db.reset();
    }

    void treeListsEachNameOnce()
    {
        TFinanceLowFile dlg(*m_db);
        QStringList names;
        for (int i = 0; i < dlg.tree()->topLevelItemCount(); ++i)
            names << dlg.tree()->topLevelItem(i)->text(0);
        QVERIFY(names.contains("网点信息"));
        // removeDuplicates returns how many entries it dropped, so 0 proves that no list name
        // appears twice in the tree.
        QCOMPARE(names.removeDuplicates(), 0);
        // With no row pending, save and cancel are disabled and only add is available.
        QVERIFY(!dlg.saveButton()->isEnabled());
        QVERIFY(!dlg.cancelButton()->isEnabled());
        QVERIFY(dlg.addButton()->isEnabled());
    }

    // Text put into a box the way screen readers and automation tools do (the accessibility
    // interface sets the text; no key is typed) is what "保存" stores, for a new and a stored row.
    void accessibleTextIsSaved()
    {
        TFinanceLowFile dlg(*m_db);
        dlg.show();
        dlg.selectList("网点信息");
        dlg.addButton()->click();
        QAccessibleInterface* value = QAccessible::queryAccessibleInterface(dlg.valueBox());
        QVERIFY(value && value->editableTextInterface());
        // The accessibility interface sets the text directly with no key events; the comparison
        // that follows confirms the text reached the box.
        value->setText(QAccessible::Value, QStringLiteral("测试网点甲"));
        QCOMPARE(dlg.valueBox()->text(), QStringLiteral("测试网点甲"));
        dlg.saveButton()->click();
        // An empty message list means the save succeeded without raising any prompt.
        QCOMPARE(m_prompt->messages(), QStringList());
        // Ordering by id descending puts the row just inserted first.
        const QString newest = "SELECT str1 FROM LowFile WHERE paramname='网点信息' ORDER BY id DESC";
        QCOMPARE(m_db->value(newest).toString(), QStringLiteral("测试网点甲"));

        // A stored row changed through the interface's text editing: "保存" becomes available and stores it.
        QVERIFY(!dlg.saveButton()->isEnabled());
        QAccessibleInterface* note = QAccessible::queryAccessibleInterface(dlg.noteBox());
        QVERIFY(note && note->editableTextInterface());
        // Inserting at position 0 of the empty note box through the editable-text interface must
        // also mark the row as changed.
        note->editableTextInterface()->insertText(0, QStringLiteral("总部"));
        QCOMPARE(dlg.noteBox()->text(), QStringLiteral("总部"));
        QVERIFY(dlg.saveButton()->isEnabled());
        dlg.saveButton()->click();
        QCOMPARE(m_db->value("SELECT readme FROM LowFile WHERE str1='测试网点甲'").toString(), QStringLiteral("总部"));
        QCOMPARE(m_prompt->messages(), QStringList());
    }

    void addAndSave()
    {
        TFinanceLowFile dlg(*m_db);
        dlg.selectList("网点信息");
        const int before = count("网点信息");
        QCOMPARE(dlg.grid()->rowCount(), before);

        dlg.addButton()->click();
        QVERIFY(dlg.saveButton()->isEnabled() && dlg.cancelButton()->isEnabled() && !dlg.addButton()->isEnabled());
        QCOMPARE(dlg.nameBox()->text(), QStringLiteral("网点信息"));
        // With an empty value the save is refused: the prompt titled "提示" shows "名称不能为空！", nothing
        // is written and editing continues.
        dlg.saveButton()->click(); // no value yet
        QCOMPARE(m_prompt->messages(), QStringList{"名称不能为空！"});
        QCOMPARE(m_prompt->shown.last().title, QStringLiteral("提示"));
        QCOMPARE(count("网点信息"), before);
        QVERIFY(dlg.isEditing());

        typeText(dlg.valueBox(), "新网点");
        // Clearing the box, then typing and erasing a key, leaves the name empty after real key
        // events, so the next save reports the missing category.
        dlg.nameBox()->clear();
        QTest::keyClicks(dlg.nameBox(), "x");
        QTest::keyClick(dlg.nameBox(), Qt::Key_Backspace);
        dlg.saveButton()->click();
        QCOMPARE(m_prompt->lastMessage(), QStringLiteral("类别不能为空！"));
        typeText(dlg.nameBox(), "网点信息");
        dlg.saveButton()->click();
        // Still two messages after this save, so the successful save added none.
        QCOMPARE(m_prompt->messages().size(), 2);
        QVERIFY(!dlg.isEditing());
        QVERIFY(Catalogue::values(*m_db, "网点信息").contains("新网点"));
        // The new row gets paramcode "财务信息" even though only the list name and value were entered.
        QCOMPARE(m_db->value("SELECT paramcode FROM LowFile WHERE str1=?", {"新网点"}).toString(),
                 QStringLiteral("财务信息"));
    }

    void cancelDiscardsAndMoveToAnotherList()
    {
        TFinanceLowFile dlg(*m_db);
        dlg.selectList("包装类型");
        QVERIFY(dlg.grid()->rowCount() > 0);
        // Selecting a list makes its first row current, so the value box shows that row's value.
        const QString first = dlg.valueBox()->text();
        typeText(dlg.valueBox(), "改");
        QVERIFY(dlg.isEditing() && !dlg.addButton()->isEnabled());
        // Edits show in grid column 1 right away, before any save; the cancel below must restore
        // both the box and the cell.
        QCOMPARE(dlg.grid()->item(0, 1)->text(), first + "改");
        dlg.cancelButton()->click();
        QCOMPARE(dlg.valueBox()->text(), first);
        QCOMPARE(dlg.grid()->item(0, 1)->text(), first);
        QVERIFY(Catalogue::values(*m_db, "包装类型").contains(first));

        dlg.addButton()->click();
        const int rows = dlg.grid()->rowCount();
        dlg.cancelButton()->click();
        // Cancelling a pending new row removes the grid row that add created.
        QCOMPARE(dlg.grid()->rowCount(), rows - 1);

        // Changing a row's list name moves the value to that list.
        dlg.grid()->setCurrentCell(0, 1);
        QCOMPARE(dlg.valueBox()->text(), first);
        dlg.nameBox()->setFocus();
        // With the whole name selected, the commit replaces it rather than appending.
        dlg.nameBox()->selectAll();
        typeText(dlg.nameBox(), "送货方式");
        dlg.saveButton()->click();
        QVERIFY(!Catalogue::values(*m_db, "包装类型").contains(first));
        QVERIFY(Catalogue::values(*m_db, "送货方式").contains(first));
    }

    void deleteAsks()
    {
        TFinanceLowFile dlg(*m_db);
        dlg.selectList("包装类型");
        const int before = count("包装类型");
        const QString value = dlg.valueBox()->text();
        // The queued false refuses the confirmation, so the first click leaves the count
        // unchanged.
        m_prompt->answers = {false};
        dlg.deleteButton()->click();
        QCOMPARE(count("包装类型"), before);
        m_prompt->answers = {true};
        dlg.deleteButton()->click();
        QCOMPARE(m_prompt->shown.last().text, QStringLiteral("确定要删除吗？"));
        QCOMPARE(count("包装类型"), before - 1);
        QVERIFY(!Catalogue::values(*m_db, "包装类型").contains(value));
        QCOMPARE(dlg.grid()->rowCount(), before - 1);
        QVERIFY(!m_prompt->unexpected);
    }

    // A row deleted at another workstation while it was being edited is not recreated nor lost
    // silently: the save is refused, naming it.
    void editOfDeletedRowRefused()
    {
        LowFileRow row{0, "财务信息", "", "网点信息", "临时网点", ""};
        // Saving a row with id 0 inserts it and fills row.id; the DELETE then removes that row, as
        // another workstation would.
        LowFileStore::save(*m_db, row);
        m_db->exec("DELETE FROM LowFile WHERE id=?", {row.id});
        row.readme = "改过";
        try {
            LowFileStore::save(*m_db, row);
            QFAIL("the edit of a deleted row was taken");
        } catch (const RecordGone& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("参数“临时网点”已不存在")), qPrintable(e.message()));
        }
        // A count of 0 proves that the refused save did not recreate the row.
        QCOMPARE(m_db->value("SELECT COUNT(*) FROM LowFile WHERE str1=?", {"临时网点"}).toInt(), 0);
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestLowFileEditor)
#include "tst_lowfileeditor.moc"
