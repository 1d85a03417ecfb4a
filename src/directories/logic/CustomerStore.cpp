/*
 * Builds the list queries of the customer directory and writes customers, their contact persons
 * (custman) and contact records (custlink) through RecordWriter, each write inside one Database
 * transaction. Every customer list query comes from customers(), and branch() adds the branch
 * filter for non-administrators. Saving a customer also runs fillHomeLocation and writes the log
 * entry inside the same transaction, so a save that throws leaves neither behind. The contact
 * savers copy the customer's name onto each new row, and existingCustomer makes them refuse a
 * customer that was deleted meanwhile.
 */
#include "CustomerStore.h"

#include "HomeLocation.h"
#include "RecordWriter.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "data/DbError.h"

namespace {
const QString kHead = QStringLiteral("SELECT * FROM customer");
const QString kOrder = QStringLiteral("公司名称");
constexpr int kRows = 200;
// Writes the location only while the stored one is null or blank after trimming. A location
// another workstation filled meanwhile is kept, and exec then reports 0 rows.
const QString kSetLocation =
    QStringLiteral("UPDATE customer SET 归属地=? WHERE id=? AND COALESCE(LTRIM(RTRIM(归属地)), '')=''");

// Every customer list reads all columns, sorted by company name, with at most kRows (200) rows.
ListQuery customers(QList<SqlPart> where)
{
    ListQuery q;
    q.head = kHead;
    q.where = std::move(where);
    q.orderBy = kOrder;
    q.limit = kRows;
    return q;
}

// Keeps only the keys named in columns that values actually holds. Extra keys are dropped and
// absent ones stay absent, so a partial map updates only the columns it has.
QVariantMap only(const QVariantMap& values, const QStringList& columns)
{
    QVariantMap out;
    for (const QString& c : columns)
        if (values.contains(c)) out.insert(c, values.value(c));
    return out;
}
} // namespace

const QString CustomerStore::kProspect = QStringLiteral("陌生客户");

CustomerStore::CustomerStore(Database& db, User user, LogWriter log)
    : m_db(db), m_user(std::move(user)), m_log(std::move(log))
{
}

const QStringList& CustomerStore::columns()
{
    static const QStringList c = {"公司名称", "联系人",   "手机", "归属地", "性别", "电话",
                                  "传真",     "客户等级", "类别", "地址",   "网址", "备注"};
    return c;
}

const QStringList& CustomerStore::personColumns()
{
    static const QStringList c = {"姓名", "职务", "手机", "电话", "备注"};
    return c;
}

const QStringList& CustomerStore::recordColumns()
{
    static const QStringList c = {"事项", "备注"};
    return c;
}

SearchSpec CustomerStore::searchSpec()
{
    SearchSpec s;
    s.fields = SearchSpec::itemsAsColumns({"公司名称", "联系人", "手机", "电话", "地址", "关键词", "客户等级"});
    s.likeForm = LikeForm::Contains;
    return s;
}

QList<SqlPart> CustomerStore::branch() const
{
    // Administrators see every branch. Anyone else sees only rows whose 关键词 equals their dept,
    // which is the column save() fills for new customers.
    if (m_user.admin) return {};
    return {{QStringLiteral("关键词=?"), {m_user.dept}}};
}

// Lists every customer except prospects. The IS NULL test keeps customers without a grade, because
// 客户等级<>? is not true for a null grade.
ListQuery CustomerStore::initial() const
{
    // A customer without a grade is not a prospect.
    return customers(QList<SqlPart>{{QStringLiteral("(客户等级 IS NULL OR 客户等级<>?)"), {kProspect}}} + branch());
}

ListQuery CustomerStore::search() const
{
    // Only the branch filter is applied, so an administrator's search covers every customer.
    return customers(branch());
}

ListQuery CustomerStore::prospects() const
{
    return byGrade(kProspect);
}

ListQuery CustomerStore::byGrade(const QString& grade) const
{
    // The grade is matched exactly, and the branch filter still applies.
    return customers(QList<SqlPart>{{QStringLiteral("客户等级=?"), {grade}}} + branch());
}

ListQuery CustomerStore::byName(const QString& name) const
{
    // There is no branch() here, so the lookup covers all branches. The name is trimmed and
    // LIKE-escaped, so " 华丰 " becomes the pattern %华丰%.
    return customers({{m_db.dialect().like(QStringLiteral("公司名称")), {u'%' + escapeLike(name.trimmed()) + u'%'}}});
}

namespace {
// The rows of a customer's contact persons or contact records, oldest first.
ListQuery ofCustomer(const QString& table, qint64 custId)
{
    // No limit is set, so every row of the customer is listed, ordered by id.
    ListQuery q;
    q.head = QStringLiteral("SELECT * FROM ") + table;
    q.where = {{QStringLiteral("custid=?"), {custId}}};
    q.orderBy = QStringLiteral("id");
    return q;
}
} // namespace

ListQuery CustomerStore::persons(qint64 custId)
{
    return ofCustomer(QStringLiteral("custman"), custId);
}

ListQuery CustomerStore::records(qint64 custId)
{
    return ofCustomer(QStringLiteral("custlink"), custId);
}

QSqlRecord CustomerStore::load(qint64 id)
{
    return m_db.row(QStringLiteral("SELECT * FROM customer WHERE id=?"), {id});
}

QString CustomerStore::customerName(qint64 id)
{
    // A missing customer yields an empty string, because an invalid value converts to one.
    return m_db.value(QStringLiteral("SELECT 公司名称 FROM customer WHERE id=?"), {id}).toString();
}

qint64 CustomerStore::save(qint64 id, const QVariantMap& values)
{
    // Filters first, so only the edit panel's columns reach the SQL.
    QVariantMap v = only(values, columns());
    m_db.transaction([&] {
        // id 0 means a new customer. It is stamped with the user's dept as 关键词, so branch() shows
        // it to that branch.
        if (id == 0) {
            v.insert(QStringLiteral("关键词"), m_user.dept);
            // id is captured by reference, so the new row's id is the one fillHomeLocation reads
            // and save() returns.
            id = RecordWriter::insert(m_db, QStringLiteral("customer"), v);
        } else {
            // An update of a row deleted meanwhile throws RecordGone here, out of the lambda,
            // before the location fill and the log run.
            RecordWriter::update(m_db, QStringLiteral("customer"), id, v,
                                 RecordWriter::named(QStringLiteral("客户"), v.value(QStringLiteral("公司名称")).toString()));
        }
        // Runs on updates too, but writes only when the stored location is blank.
        fillHomeLocation(id);
        m_log(QStringLiteral("修改了客户资料"), v.value(QStringLiteral("公司名称")).toString());
    });
    return id;
}

void CustomerStore::remove(qint64 id)
{
    m_db.transaction([&] {
        // Read before anything is deleted, since the name is gone afterwards. It is empty when the
        // customer is already gone.
        const QString name = customerName(id);
        // Its contact persons and records are shown with it only: they go with it.
        m_db.exec(QStringLiteral("DELETE FROM custman WHERE custid=?"), {id});
        m_db.exec(QStringLiteral("DELETE FROM custlink WHERE custid=?"), {id});
        // Deleted already at another workstation: that one logged it.
        if (RecordWriter::remove(m_db, QStringLiteral("customer"), id) > 0) m_log(QStringLiteral("删除了客户资料"), name);
    });
}

QString CustomerStore::fillHomeLocation(qint64 id)
{
    const QSqlRecord r = m_db.row(QStringLiteral("SELECT 手机, 归属地 FROM customer WHERE id=?"), {id});
    // There is nothing to do when no row exists or a location is already set.
    if (r.isEmpty() || !r.value(1).toString().trimmed().isEmpty()) return {};
    const QString mobile = r.value(0).toString();
    // Only numbers starting with 1 are looked up, so a number starting with 0 is skipped.
    if (!mobile.startsWith(u'1')) return {};
    const QString city = HomeLocation::lookup(m_db, mobile);
    // Covers both an unmatched prefix (empty) and a number without a digit prefix (null).
    if (city.isEmpty()) return {};
    // Conditional: another workstation may have filled it meanwhile.
    return m_db.exec(kSetLocation, {city, id}) > 0 ? city : QString();
}

QString CustomerStore::existingCustomer(qint64 id)
{
    const QVariant name = m_db.value(QStringLiteral("SELECT 公司名称 FROM customer WHERE id=?"), {id});
    // A contact of a customer deleted meanwhile would be shown nowhere.
    if (!name.isValid()) throw RecordWriter::gone(QStringLiteral("客户"));
    return name.toString();
}

qint64 CustomerStore::savePerson(qint64 id, qint64 custId, const QVariantMap& values)
{
    // Only the person columns are kept. The customer link, name and operator are added for new
    // rows only.
    QVariantMap v = only(values, personColumns());
    m_db.transaction([&] {
        if (id == 0) {
            v.insert(QStringLiteral("custid"), custId);
            // existingCustomer throws inside the transaction, so nothing is inserted for a
            // customer deleted meanwhile.
            v.insert(QStringLiteral("客户名称"), existingCustomer(custId));
            v.insert(QStringLiteral("操作员"), m_user.name);
            id = RecordWriter::insert(m_db, QStringLiteral("custman"), v);
        } else {
            RecordWriter::update(m_db, QStringLiteral("custman"), id, v,
                                 RecordWriter::named(QStringLiteral("联系人"), v.value(QStringLiteral("姓名")).toString()));
        }
    });
    return id;
}

qint64 CustomerStore::saveRecord(qint64 id, qint64 custId, const QVariantMap& values)
{
    QVariantMap v = only(values, recordColumns());
    m_db.transaction([&] {
        if (id == 0) {
            v.insert(QStringLiteral("custid"), custId);
            v.insert(QStringLiteral("客户名称"), existingCustomer(custId));
            v.insert(QStringLiteral("操作员"), m_user.name);
            // The date is set once, on creation. Updates keep it because 日期 is not in
            // recordColumns.
            v.insert(QStringLiteral("日期"), Clock::now());
            id = RecordWriter::insert(m_db, QStringLiteral("custlink"), v);
        } else {
            RecordWriter::update(m_db, QStringLiteral("custlink"), id, v,
                                 RecordWriter::named(QStringLiteral("联系记录"), v.value(QStringLiteral("事项")).toString()));
        }
    });
    return id;
}

void CustomerStore::logOpened()
{
    // The opening entry carries an empty detail.
    m_log(QStringLiteral("打开客户资料"), {});
}

void CustomerStore::logSearch(const QString& value)
{
    m_log(QStringLiteral("查询客户"), value);
}
