/*
 * Holds the fixed rights and list values a new database starts with, and writes them inside
 * transactions. seed adds the rights, the waybill counter, the admin user and its rights, the list
 * values and an empty company row. seedPhonePrefixes streams the geocoder's prefixes into
 * GetFromAddr in batches.
 */
#include "ReferenceData.h"

#include "Database.h"
#include "PhonePrefixes.h"

namespace ReferenceData {

const QList<Right>& rights()
{
    // Each module has a right of its own name that heads its entries, and the ids leave gaps
    // between modules.
    static const QList<Right> r = {
        {1, "基础资料", "基础资料"},
        {2, "基础资料", "信息配置"},
        {10, "业务管理", "业务管理"},
        {11, "业务管理", "托运开单"},
        {12, "业务管理", "运单列表"},
        {13, "业务管理", "修改订单"},
        {14, "业务管理", "业务退单"},
        {15, "业务管理", "分拨中心"},
        {16, "业务管理", "订单跟踪短信"},
        {17, "业务管理", "运输报价"},
        {18, "业务管理", "调车黄牛"},
        {19, "业务管理", "查看所有网点"},
        {20, "业务管理", "货物跟踪"},
        {28, "客户管理", "客户管理"},
        {29, "客户管理", "客户列表"},
        {30, "客户管理", "修改客户资料"},
        {31, "客户管理", "删除客户资料"},
        {32, "客户管理", "专线查询"},
        {33, "客户管理", "修改专线资料"},
        {34, "客户管理", "删除专线资料"},
        {67, "账务管理", "账务管理"},
        {68, "账务管理", "现付收款"},
        {69, "账务管理", "公司流水账单"},
        {70, "账务管理", "查看所有账目"},
        {86, "统计分析", "统计分析"},
        {87, "统计分析", "业务量统计"},
        {88, "统计分析", "利润统计表"},
        {89, "统计分析", "客户联系记录"},
        {97, "系统管理", "系统管理"},
        {98, "系统管理", "权限分配"},
        {99, "系统管理", "用户管理"},
        {100, "系统管理", "短信群发"},
        {101, "系统管理", "打印格式"},
    };
    return r;
}

const QList<ListValue>& catalogue()
{
    // The lambda builds the list once. The third field, the note, is empty except for the SMS
    // suffix.
    static const QList<ListValue> c = [] {
        QList<ListValue> v;
        const auto add = [&v](const QString& list, const QStringList& values) {
            for (const QString& s : values) v.append({list, s, {}});
        };
        // This list comes first, so catalogue().first() in seed is "广州", which becomes the admin's
        // department.
        add("网点信息", {"广州", "深圳", "东莞", "佛山", "上海", "北京", "成都", "武汉"});
        add("包装类型", {"纸箱", "木箱", "编织袋", "托盘", "桶装", "裸装", "袋装", "其他"});
        add("支付方式", {"现付", "到付", "提付", "回单付", "月结"});
        add("送货方式", {"自提", "送货上门", "送货到厂", "送货到仓"});
        add("客户等级", {"来往客户", "陌生客户", "新客户", "重要客户"});
        add("费用类型", {"办公费", "房租", "水电费", "工资", "运输费", "装卸费", "油费", "通讯费", "其他"});
        add("调车路线", {"广州-上海", "广州-北京", "广州-成都", "广州-武汉", "深圳-上海"});
        v.append({"短信后缀", "【Karvel物流】", "【Karvel物流】查询请致电客服"});
        return v;
    }();
    return c;
}

int seedPhonePrefixes(Database& db, const std::function<bool(int, int)>& progress)
{
    // Many rows per statement: one round trip per batch keeps this to seconds on a server.
    constexpr int batch = 200;
    QVariantList params;
    int count = 0;
    int pending = 0;
    // Each flush sends one INSERT with one "(?,?)" per pending row, so a full batch binds 400
    // values.
    const auto flush = [&] {
        if (pending == 0) return;
        QString sql = QStringLiteral("INSERT INTO GetFromAddr (num, city) VALUES ");
        for (int i = 0; i < pending; ++i) sql += i ? QStringLiteral(",(?,?)") : QStringLiteral("(?,?)");
        db.exec(sql, params);
        params.clear();
        pending = 0;
    };
    bool cancelled = false;
    db.transaction([&] {
        PhonePrefixes::forEach(
            [&](int prefix, const QString& city) {
                params << prefix << city;
                ++pending;
                ++count;
                // Rows are flushed as soon as 200 have gathered; the rest go in the final flush
                // after the walk.
                if (pending == batch) flush();
            },
            [&](int done, int total) {
                // Without a progress callback the walk always runs to the end.
                if (progress && !progress(done, total)) {
                    cancelled = true;
                    return false;
                }
                return true;
            });
        // A cancelled walk throws from inside the transaction callback instead of returning a
        // count, and the last partial batch is never flushed.
        if (cancelled) throw DbError(QStringLiteral("已取消"));
        flush();
    });
    // The count covers every row handed over, which equals the rows inserted once the final flush
    // has run.
    return count;
}

void seed(Database& db, const QString& passwordHash)
{
    db.transaction([&] {
        for (const Right& r : rights())
            db.exec("INSERT INTO SystemRight (id, Smodule, Rname, URight) VALUES (?,?,?,1)", {r.id, r.module, r.name});
        db.exec("INSERT INTO bianhao (BH, tno) VALUES ('saleorder', 1)");
        db.exec("INSERT INTO UserInfo (Name, PW, dept) VALUES ('admin', ?, ?)", {passwordHash, catalogue().first().value});
        // The admin's id is read back by name after the insert, and the rights below are granted
        // to that id.
        const qint64 adminId = db.value("SELECT id FROM UserInfo WHERE Name='admin'").toLongLong();
        for (const Right& r : rights())
            db.exec("INSERT INTO UserRight (UserID, Smodule, Rname, URight) VALUES (?,?,?,1)", {adminId, r.module, r.name});
        // Every catalogue value goes in under paramcode '财务信息', with its list name in paramname.
        for (const ListValue& v : catalogue())
            db.exec("INSERT INTO LowFile (paramcode, parambm, paramname, str1, readme) VALUES ('财务信息', '', ?, ?, ?)",
                    {v.list, v.value, v.note});
        db.exec("INSERT INTO companyinfo (CompanyName, CAddress, CTel, CFax, Readme) VALUES ('', '', '', '', '')");
    });
}

} // namespace ReferenceData
