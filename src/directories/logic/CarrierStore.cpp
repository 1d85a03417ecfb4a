/*
 * Builds the line-carrier list queries and saves carriers under the mobile-number rules. save
 * keeps only the known columns and rejects an empty mobile or one that is not 11 characters long.
 * It checks new carriers against existing numbers, fills in a missing home location and writes
 * inside a transaction. A database error on the write becomes a duplicate result when another row
 * turns out to hold the number.
 */
#include "CarrierStore.h"

#include "HomeLocation.h"
#include "RecordWriter.h"
#include "data/Database.h"

namespace {
const QString kHead = QStringLiteral("SELECT * FROM zhuanxian");
const QString kNewGrade = QStringLiteral("新客户");
const QString kMobile = QStringLiteral("联系手机");
const QString kLocation = QStringLiteral("归属地");
} // namespace

CarrierStore::CarrierStore(Database& db) : m_db(db) {}

const QStringList& CarrierStore::columns()
{
    static const QStringList c = {"公司名称", "联系人", "联系手机", "归属地",   "公司电话",
                                  "客户等级", "省份",   "城市",     "公司地址", "备注"};
    return c;
}

const QStringList& CarrierStore::provinces()
{
    static const QStringList p = {"浙江省", "安徽省", "福建省", "江西省",   "山东省", "河南省", "湖北省", "湖南省",
                                  "广东省", "海南省", "四川省", "河北省",   "贵州省", "山西省", "云南省", "辽宁省",
                                  "陕西省", "吉林省", "甘肃省", "黑龙江省", "青海省", "江苏省", "内蒙",   "新疆",
                                  "宁夏",   "西藏",   "广西",   "北京市",   "天津市", "上海市", "重庆市"};
    return p;
}

SearchSpec CarrierStore::searchSpec()
{
    SearchSpec s;
    s.fields = {{"营运路线", "城市"},     {"公司名称", "公司名称"}, {"公司地址", "公司地址"}, {"联系人", "联系人"},
                {"联系手机", "联系手机"}, {"联系电话", "联系电话"}, {"客户等级", "客户等级"}, {"备注", "备注"}};
    s.likeForm = LikeForm::Contains;
    return s;
}

ListQuery CarrierStore::initial()
{
    ListQuery q;
    q.head = kHead;
    // The opening list skips carriers graded 新客户 and shows the 200 with the highest ids.
    q.where = {{QStringLiteral("客户等级<>?"), {kNewGrade}}};
    q.keyColumn = QStringLiteral("id");
    q.descending = true;
    q.limit = 200;
    return q;
}

ListQuery CarrierStore::search()
{
    ListQuery q;
    q.head = kHead;
    q.orderBy = QStringLiteral("客户等级, id");
    return q;
}

ListQuery CarrierStore::lookAlike(const QString& name) const
{
    ListQuery q;
    q.head = QStringLiteral("SELECT 公司名称, 联系人, 联系手机 FROM zhuanxian");
    // A contains match on the typed name with its wildcards escaped, so "ab" becomes %ab%. The
    // result is capped at five rows.
    q.where = {{m_db.dialect().like(QStringLiteral("公司名称")), {u'%' + escapeLike(name) + u'%'}}};
    q.orderBy = QStringLiteral("id");
    q.limit = 5;
    return q;
}

ListQuery CarrierStore::withMobile(const QString& mobile)
{
    ListQuery q;
    q.head = kHead;
    q.where = {{QStringLiteral("联系手机=?"), {mobile}}};
    q.orderBy = QStringLiteral("id");
    return q;
}

qint64 CarrierStore::holderOf(const QString& mobile, qint64 except)
{
    // Returns the id of a carrier other than except that has this mobile, or 0 when the query
    // yields no value.
    const QVariant id =
        m_db.value(QStringLiteral("SELECT id FROM zhuanxian WHERE 联系手机=? AND id<>?"), {mobile, except});
    return id.isValid() ? id.toLongLong() : 0;
}

CarrierStore::Result CarrierStore::save(qint64 id, const QVariantMap& values)
{
    QVariantMap v;
    for (const QString& c : columns())
        if (values.contains(c)) v.insert(c, values.value(c));
    const QString mobile = v.value(kMobile).toString();
    if (mobile.isEmpty()) return {Outcome::Empty, 0, QStringLiteral("手机号码不能为空！")};
    // The length is counted in characters, so a 10-digit number returns BadLength.
    if (mobile.size() != 11) return {Outcome::BadLength, 0, QStringLiteral("号码有误！！")};
    const Result duplicate{Outcome::Duplicate, 0, QStringLiteral("号码已经存在！！")};
    // Only new carriers are checked here. An update that collides with another number is caught
    // from the write below.
    if (id == 0) {
        if (const qint64 holder = holderOf(mobile, 0)) {
            Result r = duplicate;
            r.id = holder;
            return r;
        }
    }
    // Here the whole 11-character number is passed to the lookup.
    if (v.value(kLocation).toString().isEmpty()) v.insert(kLocation, HomeLocation::lookup(m_db, mobile));
    try {
        m_db.transaction([&] {
            if (id == 0)
                id = RecordWriter::insert(m_db, QStringLiteral("zhuanxian"), v);
            else
                RecordWriter::update(m_db, QStringLiteral("zhuanxian"), id, v,
                                     RecordWriter::named(QStringLiteral("专线"), v.value(QStringLiteral("公司名称")).toString()));
        });
    } catch (const DbError&) {
        // The unique index refused it: another carrier has the number (maybe saved just now by
        // another workstation).
        const qint64 holder = holderOf(mobile, id);
        // If the insert failed, id is still 0, so any holder of the number counts. When no holder
        // is found, the error had another cause and is rethrown.
        if (!holder) throw;
        Result r = duplicate;
        r.id = holder;
        return r;
    }
    return {Outcome::Saved, id, {}};
}

QSqlRecord CarrierStore::load(qint64 id)
{
    return m_db.row(QStringLiteral("SELECT * FROM zhuanxian WHERE id=?"), {id});
}

void CarrierStore::remove(qint64 id)
{
    m_db.transaction([&] { RecordWriter::remove(m_db, QStringLiteral("zhuanxian"), id); });
}
