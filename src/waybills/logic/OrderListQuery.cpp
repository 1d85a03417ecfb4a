/*
 * Builds the waybill list's queries, search bar spec and grid columns. initial and search both
 * start from base, which selects every SaleOrder column plus payzt, a paid or unpaid text derived
 * from ispay. It orders by id, newest first, and restricts a non-administrator to rows whose 起运站
 * equals their department. initial adds the row cap kInitialRows. search puts the condition built
 * from the chooser field, operator and value in front of that, with no row limit.
 */
#include "OrderListQuery.h"

#include "data/Schema.h"

namespace OrderListQuery {

namespace {
const QString kHead =
    QStringLiteral("SELECT CASE ispay WHEN 1 THEN '已付款' ELSE '未付款' END AS payzt, SaleOrder.* FROM SaleOrder");

// The branch clause is the only WHERE part base adds, and only when `admin` is false; an
// administrator's base query has an empty where list.
ListQuery base(bool admin, const QString& dept)
{
    ListQuery q;
    q.head = kHead;
    q.keyColumn = QStringLiteral("id");
    q.descending = true;
    // The department is bound as a parameter, not spliced into the SQL text.
    if (!admin) q.where.append({QStringLiteral("起运站=?"), {dept}});
    return q;
}
} // namespace

SearchSpec searchSpec()
{
    SearchSpec s;
    s.fields = SearchSpec::itemsAsColumns({QStringLiteral("发货方"), QStringLiteral("发货人手机"),
                                           QStringLiteral("运单号"), QStringLiteral("收货方"),
                                           QStringLiteral("收货人手机"), QStringLiteral("收货方地址")});
    // Marks each chooser field whose column appears in Schema::shortTermColumns, and clears the
    // mark on every other field.
    for (SearchField& f : s.fields) f.shortTermIndex = Schema::shortTermColumns().contains(f.column);
    s.likeForm = LikeForm::Contains;
    s.enterSearches = true;
    return s;
}

ListQuery initial(bool admin, const QString& dept)
{
    ListQuery q = base(admin, dept);
    q.limit = kInitialRows;
    return q;
}

ListQuery search(bool admin, const QString& dept, int field, int op, const QString& value, const Dialect& dialect)
{
    ListQuery q = base(admin, dept);
    // When build returns an empty SQL text, nothing is prepended. The query then keeps only the
    // branch clause, or no clause for an administrator, and lists every waybill the user may see,
    // without a limit.
    const SqlPart cond = SearchCondition::build(searchSpec(), field, op, value, dialect);
    // The search condition comes first, as the branch clause is appended to it.
    if (!cond.sql.isEmpty()) q.where.prepend(cond);
    return q;
}

QList<GridColumn> columns()
{
    // Where a second argument is given, it names the column behind the heading. 付款状态 reads payzt,
    // the alias built in kHead, and 回单 reads 回单份数.
    return {
        GridColumn::centred(QStringLiteral("运单号")),
        GridColumn::date(QStringLiteral("接单日期")).filtered(),
        GridColumn::text(QStringLiteral("发货方")).filtered(),
        GridColumn::text(QStringLiteral("发货人手机")),
        GridColumn::text(QStringLiteral("发货方地址")),
        GridColumn::text(QStringLiteral("收货方")).filtered(),
        GridColumn::text(QStringLiteral("收货人手机")),
        GridColumn::text(QStringLiteral("收货方地址")),
        GridColumn::money(QStringLiteral("总金额")),
        GridColumn::text(QStringLiteral("付款状态"), QStringLiteral("payzt")).filtered(),
        GridColumn::text(QStringLiteral("付款方式")).filtered(),
        GridColumn::text(QStringLiteral("回单"), QStringLiteral("回单份数")),
        GridColumn::text(QStringLiteral("开单人")).filtered(),
        GridColumn::text(QStringLiteral("备注")),
    };
}

} // namespace OrderListQuery
