/*
 * A customer picker dialog that lists customers as the clerk types and, below them, the contact
 * persons of the current customer row. Typing reruns listCustomers in search mode, and every
 * customer query also refreshes the contact grid through listContacts. Moving the customer grid's
 * current row reruns listContacts for the new row. Activating a row in either grid, or picking
 * through the search box's keys, writes three shipper fields to the PickTarget and accepts the
 * dialog.
 */
#include "TSelectCust.h"

#include "PickListKeys.h"
#include "PickTarget.h"
#include "data/Database.h"
#include "widgets/DataGrid.h"
#include "widgets/Prompt.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
const QString kCustomers = QStringLiteral("SELECT * FROM customer");
const QString kContacts = QStringLiteral("SELECT * FROM custman");
const QString kRegular = QStringLiteral("来往客户");
// The opening list shows at most 30 customers, and only those of the kRegular grade. A search
// shows at most 15.
constexpr int kOpenRows = 30;
constexpr int kSearchRows = 15;
} // namespace

TSelectCust::TSelectCust(Database& db, PickTarget* target, QWidget* parent)
    : QDialog(parent), m_db(db), m_target(target)
{
    setWindowTitle(QStringLiteral("客户信息"));
    // Wide enough for a whole mobile beside the names; resizable, the columns share the width.
    setMinimumSize(492, 360);
    resize(640, 460);

    auto* label = new QLabel(QStringLiteral("公司名称/手机："), this);
    m_search = new QLineEdit(this);
    label->setBuddy(m_search);

    m_customers = new DataGrid(this);
    m_customers->setColumns(
        {GridColumn::text("公司名称"), GridColumn::text("联系人"), GridColumn::text("手机"), GridColumn::text("地址")});
    m_customers->setFitColumns(true);
    m_customers->view()->setAccessibleName(QStringLiteral("客户"));

    auto* group = new QGroupBox(QStringLiteral("公司联系人"), this);
    m_contacts = new DataGrid(group);
    m_contacts->setColumns({GridColumn::text("姓名"), GridColumn::text("手机"), GridColumn::text("电话")});
    m_contacts->setFitColumns(true);
    m_contacts->view()->setAccessibleName(QStringLiteral("公司联系人"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(4, 4, 4, 4);
    groupLayout->addWidget(m_contacts);

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_search, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_customers, 3);
    layout->addWidget(group, 2);

    // Every edit reruns the search form, so clearing the box gives a search with empty text, not
    // the opening list.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& t) { listCustomers(t, false); });
    connect(m_customers, &DataGrid::currentRowChanged, this, &TSelectCust::listContacts);
    connect(m_customers, &DataGrid::activated, this, &TSelectCust::pickCustomer);
    // The key helper's callback goes through pickCustomer, so a key pick and a double-click write
    // the same fields.
    new PickListKeys(m_search, m_customers, [this](int row) { pickCustomer(row); });
    connect(m_contacts, &DataGrid::activated, this, &TSelectCust::pickContact);

    // Runs after the connections above, so the first list already fills the contact grid.
    listCustomers({}, true);
}

void TSelectCust::listCustomers(const QString& text, bool opening)
{
    ListQuery q;
    q.head = kCustomers;
    if (opening) {
        q.where = {{QStringLiteral("客户等级=?"), {kRegular}}};
        q.limit = kOpenRows;
    } else {
        // Anywhere in the name or the mobile number, whatever the grade; typed wildcards match literally.
        const QString pattern = u'%' + escapeLike(text) + u'%';
        q.where = {{m_db.dialect().like(QStringLiteral("公司名称")) + QStringLiteral(" OR ") +
                        m_db.dialect().like(QStringLiteral("手机")),
                    {pattern, pattern}}};
        q.limit = kSearchRows;
    }
    // When guarded returns false, the grid is cleared so that no rows from the previous query
    // remain.
    if (!guarded(this, [&] { m_customers->run(m_db, q); })) m_customers->clear();
    // Called after every query, including a failed one, so the contacts never belong to a customer
    // that is no longer listed.
    listContacts();
}

void TSelectCust::listContacts()
{
    // The value is null when the grid has no current row, for example after an empty result. The
    // contacts are then emptied rather than queried.
    const QVariant id = m_customers->currentValue(QStringLiteral("id"));
    if (id.isNull()) {
        m_contacts->clear();
        return;
    }
    ListQuery q;
    q.head = kContacts;
    q.where = {{QStringLiteral("custid=?"), {id}}};
    if (!guarded(this, [&] { m_contacts->run(m_db, q); })) m_contacts->clear();
}

void TSelectCust::pickCustomer(int row)
{
    // Rows passed in from outside the grid's range are ignored, and the dialog stays open.
    if (row < 0 || row >= m_customers->rowCount()) return;
    auto cust = [&](const char* f) { return m_customers->value(row, QString::fromUtf8(f)).toString(); };
    if (m_target) {
        // The company and the contact are joined with a slash, so company "A" with contact "B"
        // gives "A/B".
        m_target->setPickedText(QStringLiteral("发货方"), cust("公司名称") + u'/' + cust("联系人"));
        m_target->setPickedText(QStringLiteral("发货人手机"), cust("手机"));
        m_target->setPickedText(QStringLiteral("发货方地址"), cust("地址"));
    }
    // Accepts even without a target, so the dialog closes either way.
    accept();
}

void TSelectCust::pickContact(int row)
{
    const int custRow = m_customers->currentRow();
    // A contact needs a current customer row, because the company and the address are taken from
    // that row.
    if (row < 0 || row >= m_contacts->rowCount() || custRow < 0) return;
    auto cust = [&](const char* f) { return m_customers->value(custRow, QString::fromUtf8(f)).toString(); };
    auto man = [&](const char* f) { return m_contacts->value(row, QString::fromUtf8(f)).toString(); };
    if (m_target) {
        // The name and mobile come from the contact row, and the company and address from the
        // customer row.
        m_target->setPickedText(QStringLiteral("发货方"), cust("公司名称") + u'/' + man("姓名"));
        m_target->setPickedText(QStringLiteral("发货人手机"), man("手机"));
        m_target->setPickedText(QStringLiteral("发货方地址"), cust("地址"));
    }
    accept();
}
