/*
 * Builds the definitions of the two distribution-centre lists. The base query reads SaleOrder
 * filtered on the stage's zxing value; for non-administrators it is also filtered on 目的网点 equal to
 * the branch. The list is keyed on id, newest first. The search spec, grid columns and footer sum
 * column are separate pure functions, and each returns a fresh value.
 */
#include "DispatchListQuery.h"

namespace DispatchListQuery {

namespace {
const QString kHead = QStringLiteral("SELECT * FROM SaleOrder");
} // namespace

ListQuery query(Stage stage, bool admin, const QString& dept)
{
    ListQuery q;
    q.head = kHead;
    // Stage's enumerator values are the zxing numbers themselves, so the cast yields the filter
    // value directly: OnTheWay gives zxing=1.
    q.where.append({QStringLiteral("zxing=?"), {int(stage)}});
    // Administrators get only the stage condition and see every branch's waybills.
    if (!admin) q.where.append({QStringLiteral("目的网点=?"), {dept}});
    q.keyColumn = QStringLiteral("id");
    q.descending = true;
    return q;
}

SearchSpec searchSpec(Stage stage)
{
    SearchSpec s;
    s.fields =
        SearchSpec::itemsAsColumns({QStringLiteral("运单号"), QStringLiteral("发货方"), QStringLiteral("发货人手机")});
    // Prefix means a typed "12" matches values beginning with "12".
    s.likeForm = LikeForm::Prefix;
    // The goods-tracking list searches on Enter; the dispatch queue only through "查找".
    s.enterSearches = stage == Stage::OnTheWay;
    return s;
}

QList<GridColumn> columns()
{
    return {
        GridColumn::centred(QStringLiteral("运单号")),
        GridColumn::date(QStringLiteral("接单日期")),
        GridColumn::text(QStringLiteral("发货方")),
        GridColumn::text(QStringLiteral("发货人手机")),
        GridColumn::text(QStringLiteral("发货方地址")),
        GridColumn::text(QStringLiteral("收货方")),
        GridColumn::text(QStringLiteral("收货人手机")),
        GridColumn::text(QStringLiteral("收货方地址")),
        GridColumn::money(QStringLiteral("总金额")),
        GridColumn::text(QStringLiteral("付款方式")),
        GridColumn::text(QStringLiteral("备注")),
    };
}

QStringList footerSums()
{
    return {QStringLiteral("总金额")};
}

} // namespace DispatchListQuery
