/*
 * Turns a list's class name into everything its window needs: caption, SQL head and conditions,
 * search fields, columns, footer sums and the first menu entry. declaration has one branch for
 * each of the six names in classNames. Any other name gets a declaration with only the default
 * first entry filled in. The two lists joined with the carrier table name their columns through
 * the s and z aliases, and the rest use bare column names. At the end, keepSums copies the
 * conditions and footer sums into the query, so the database can keep the totals; for the
 * carrier-payment list they are kept per branch.
 */
#include "CollectionListQuery.h"

#include "data/ListTotals.h"

#include <QHash>

namespace CollectionListQuery {

namespace {

const QString kPlainHead = QStringLiteral("SELECT * FROM SaleOrder");
// payzt turns ispay into a readable state, which the list shows under the heading 收款状态.
const QString kPayStateHead =
    QStringLiteral("SELECT CASE ispay WHEN 1 THEN '已收款' ELSE '未收款' END AS payzt, SaleOrder.* FROM SaleOrder");
// 中转回扣 is what the carrier hands over of the 到付 it collected, as the collection dialog expects
// it: on "到付"/"提付" less the fee it keeps (unless it was paid or settled already), elsewhere all of
// it. Computed from the waybill as it is, not the rebate stored when it was dispatched.
const QString kCarrierHead = QStringLiteral(
    "SELECT s.*, z.承运方, z.承运费, COALESCE(s.到付, 0) - CASE WHEN LTRIM(RTRIM(s.付款方式)) IN ('到付', '提付') "
    "AND s.zxpay<>4 THEN COALESCE(z.承运费, 0) ELSE 0 END AS 中转回扣 FROM SaleOrder s LEFT JOIN ZhuanXianOrder z "
    "ON s.id=z.orderid");

ListQuery query(const QString& head, const QStringList& conditions, bool joined)
{
    ListQuery q;
    q.head = head;
    for (const QString& c : conditions)
        q.where.append({c, {}});
    // The joined query names the key through the s alias, while keyField stays the bare id column
    // of the result rows.
    q.keyColumn = joined ? QStringLiteral("s.id") : QStringLiteral("id");
    q.keyField = QStringLiteral("id");
    // Rows are sorted by id in descending order, so the highest id comes first.
    q.descending = true;
    return q;
}

SearchSpec fields(bool joined, bool enterSearches)
{
    SearchSpec s;
    const QString t = joined ? QStringLiteral("s.") : QString();
    s.fields.append({QStringLiteral("运单号"), t + QStringLiteral("运单号")});
    // The carrier can be searched only on the joined lists, where z.承运方 exists.
    if (joined) s.fields.append({QStringLiteral("承运方"), QStringLiteral("z.承运方")});
    s.fields.append({QStringLiteral("发货方"), t + QStringLiteral("发货方")});
    s.fields.append({QStringLiteral("发货人手机"), t + QStringLiteral("发货人手机")});
    // Waybill numbers and phone numbers are looked up by their beginning.
    s.likeForm = LikeForm::Prefix;
    // Enter starts a search only on the two carrier lists, which pass true here.
    s.enterSearches = enterSearches;
    return s;
}

GridColumn text(const char* heading)
{
    // The headings are UTF-8 byte literals, so they are read with fromUtf8.
    return GridColumn::text(QString::fromUtf8(heading));
}

QList<GridColumn> leading()
{
    // Every list starts with these three columns.
    return {GridColumn::centred(QStringLiteral("运单号")), GridColumn::date(QStringLiteral("接单日期")),
            text("发货方")};
}

QList<GridColumn> receiver()
{
    return {text("收货方"), text("收货人手机"), text("收货方地址")};
}

const GridColumn kRemark = GridColumn::text(QStringLiteral("备注"));

// The footer sums of the list as declared are kept by the database where it can (ListTotals).
void keepSums(Declaration& d, const QString& className, const QVariant& branch)
{
    // A class name not in this table maps to the default value, which counts as 0.
    static const QHash<QString, ListTotals::List> lists = {
        {QStringLiteral("TOrderMin"), ListTotals::Prepaid},       {QStringLiteral("TOrderToMin"), ListTotals::OnDelivery},
        {QStringLiteral("TOrderBakMin"), ListTotals::ReceiptReturned}, {QStringLiteral("TOrderHKPay"), ListTotals::Rebate},
        {QStringLiteral("TOrderDSPay"), ListTotals::GoodsMoney},  {QStringLiteral("TZhuanxPayMin"), ListTotals::CarrierPayment}};
    d.query.kept.list = lists.value(className);
    if (d.query.kept.list == ListTotals::CarrierPayment) {
        // A clerk without a branch sees no rows ("目的网点 = NULL"), not every branch's total.
        if (branch.isValid() && branch.toString().isNull()) d.query.kept.list = 0;
        d.query.kept.branch = branch;
    }
    d.query.kept.fields = d.footerSums;
    // keepSums runs after the where list is complete, so the copy includes the branch condition
    // that declaration adds for non-admins.
    d.query.kept.where = d.query.where;
}

} // namespace

QStringList classNames()
{
    // The same six names are handled by declaration and by keepSums.
    return {QStringLiteral("TOrderMin"),   QStringLiteral("TOrderToMin"), QStringLiteral("TOrderBakMin"),
            QStringLiteral("TOrderHKPay"), QStringLiteral("TOrderDSPay"), QStringLiteral("TZhuanxPayMin")};
}

Declaration declaration(const QString& className, bool admin, const QString& dept)
{
    Declaration d;
    // This is the default first entry; only TZhuanxPayMin replaces it.
    d.firstEntry = QStringLiteral("业务收款");
    if (className == QLatin1String("TOrderMin")) {
        d.caption = QStringLiteral("现付收款");
        // Only waybills with nowpay=1 are listed.
        d.query = query(kPlainHead, {QStringLiteral("nowpay=1")}, false);
        d.searchSpec = fields(false, false);
        d.columns = leading() + receiver();
        d.columns << GridColumn::money(QStringLiteral("现付金额"), QStringLiteral("现付")) << text("付款方式")
                  << text("开单人") << kRemark;
        d.footerSums = {QStringLiteral("现付")};
    } else if (className == QLatin1String("TOrderToMin")) {
        d.caption = QStringLiteral("到付收款");
        // Collected at the destination: listed once the goods are with a carrier.
        d.query = query(kCarrierHead, {QStringLiteral("s.topay=1"), QStringLiteral("s.zxing<>0")}, true);
        // Joined fields, and Enter searches.
        d.searchSpec = fields(true, true);
        d.columns = leading() + receiver();
        d.columns << GridColumn::money(QStringLiteral("到付金额"), QStringLiteral("到付"))
                  << GridColumn::text(QStringLiteral("中转公司"), QStringLiteral("承运方"))
                  << GridColumn::money(QStringLiteral("中转费用"), QStringLiteral("承运费"))
                  << GridColumn::money(QStringLiteral("中转回扣")) << text("付款方式") << kRemark;
        // There are two sums: the 到付 total and the computed 中转回扣.
        d.footerSums = {QStringLiteral("到付"), QStringLiteral("中转回扣")};
    } else if (className == QLatin1String("TOrderBakMin")) {
        d.caption = QStringLiteral("回付收款");
        d.query = query(kPlainHead, {QStringLiteral("bakpay=1")}, false);
        d.searchSpec = fields(false, false);
        d.columns = leading();
        // The 回付 list also shows the shipper's phone and address, placed before the receiver
        // columns.
        d.columns << text("发货人手机") << text("发货方地址");
        d.columns += receiver();
        d.columns << GridColumn::money(QStringLiteral("回付金额"), QStringLiteral("回付")) << text("付款方式")
                  << text("开单人") << kRemark;
        d.footerSums = {QStringLiteral("回付")};
    } else if (className == QLatin1String("TOrderHKPay") || className == QLatin1String("TOrderDSPay")) {
        const bool rebate = className == QLatin1String("TOrderHKPay");
        d.caption = rebate ? QStringLiteral("回扣付款") : QStringLiteral("代收货款-付款");
        // The pay-state head gives these two lists the payzt column, which no other list has.
        d.query = query(kPayStateHead, {rebate ? QStringLiteral("huikou=1") : QStringLiteral("DaiShou=1")}, false);
        d.searchSpec = fields(false, false);
        d.columns = leading() + receiver();
        d.columns << (rebate ? GridColumn::money(QStringLiteral("回扣金额"), QStringLiteral("回扣"))
                             : GridColumn::money(QStringLiteral("代收款金额"), QStringLiteral("代收货款")))
                  << GridColumn::text(QStringLiteral("收款状态"), QStringLiteral("payzt")) << text("付款方式")
                  << kRemark;
        d.footerSums = {rebate ? QStringLiteral("回扣") : QStringLiteral("代收货款")};
        // Only these two lists warn, when the row's ispay is not 1, before the dialog opens.
        d.warnUnpaid = true;
    } else if (className == QLatin1String("TZhuanxPayMin")) {
        d.caption = QStringLiteral("专线付款");
        // A waybill is listed while it is with a carrier and zxpay is not 4, the same zxpay test
        // that kCarrierHead uses for 中转回扣.
        d.query = query(kCarrierHead, {QStringLiteral("s.zxing<>0"), QStringLiteral("s.zxpay<>4")}, true);
        // Non-admins see only waybills whose destination branch is their own department, which is
        // bound as a parameter.
        if (!admin) d.query.where.append({QStringLiteral("s.目的网点=?"), {dept}});
        d.searchSpec = fields(true, true);
        d.columns = leading() + receiver();
        d.columns << GridColumn::money(QStringLiteral("订单金额"), QStringLiteral("总金额"))
                  << GridColumn::text(QStringLiteral("中转公司"), QStringLiteral("承运方"))
                  << GridColumn::money(QStringLiteral("中转费用"), QStringLiteral("承运费")) << text("付款方式")
                  << kRemark;
        d.footerSums = {QStringLiteral("承运费")};
        d.firstEntry = QStringLiteral("专线付款");
        // Only this list numbers its rows.
        d.rowNumbers = true;
    }
    // Admins pass an invalid QVariant, so no branch limit reaches ListTotals; other users pass
    // their department.
    keepSums(d, className, admin ? QVariant() : QVariant(dept));
    return d;
}

} // namespace CollectionListQuery
