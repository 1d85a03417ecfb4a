/*
 * Renders the tracking service's HTML pages and JSON answers from a Journey. page() and
 * errorPage() join head(), the form and journeySection() where wanted, and foot(). Every database
 * or request value passes through escape() or QJsonDocument, while labels, stage names and
 * amount() text are written as they are. The inline stylesheet kStyle is also hashed into the
 * Content-Security-Policy, so the two must stay byte for byte the same. json() uses the same stage
 * helpers and time format as the page.
 */
#include "TrackingPages.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Phone first: one column, large touch targets; wider screens only get more margin.
const char* const kStyle =
    "*{box-sizing:border-box}"
    "body{margin:0;font-family:\"Noto Sans CJK SC\",\"PingFang SC\",\"Microsoft YaHei\",sans-serif;"
    "font-size:16px;line-height:1.5;color:#1a1a1a;background:#f4f5f7}"
    "header{background:#0b4f8a;color:#fff;padding:12px 16px}"
    "header h1{margin:0;font-size:20px}"
    "main{max-width:720px;margin:0 auto;padding:16px}"
    "form{background:#fff;border:1px solid #d0d4da;border-radius:8px;padding:16px;display:grid;gap:8px}"
    "label{font-weight:bold}"
    ".hint{margin:0;font-size:14px;color:#4b5563}"
    "input{font-size:18px;padding:10px;border:1px solid #6b7280;border-radius:6px;width:100%}"
    "button{font-size:18px;padding:12px;border:0;border-radius:6px;background:#0b4f8a;color:#fff}"
    ".msg{background:#fff4e5;border:1px solid #b45309;color:#7c2d12;border-radius:6px;padding:10px;margin:16px 0}"
    "section{background:#fff;border:1px solid #d0d4da;border-radius:8px;padding:16px;margin-top:16px}"
    "h2{font-size:18px;margin:0 0 12px}h3{font-size:16px;margin:16px 0 8px}"
    ".stages{list-style:none;display:flex;padding:0;margin:0 0 16px;gap:4px}"
    ".stages li{flex:1;text-align:center;padding:8px 2px;border-radius:4px;background:#e5e7eb;color:#374151}"
    ".stages li.reached{background:#0b4f8a;color:#fff}"
    ".stages li.cancelled{background:#991b1b;color:#fff}"
    "dl{display:grid;grid-template-columns:6em 1fr;gap:4px 8px;margin:0}"
    "dt{color:#4b5563}dd{margin:0;overflow-wrap:anywhere}"
    ".records{list-style:none;padding:0;margin:0}"
    ".records li{border-left:3px solid #0b4f8a;padding:4px 0 8px 12px;overflow-wrap:anywhere}"
    ".records time{display:block;color:#4b5563;font-size:14px}"
    ".due{font-weight:bold;color:#7c2d12}"
    "footer{max-width:720px;margin:0 auto;padding:16px;color:#4b5563}"
    "@media (min-width:768px){main{padding:32px 16px}form{grid-template-columns:1fr 1fr auto;align-items:end}"
    "form label{grid-row:1}form input{grid-row:2}form button{grid-row:2}.hint{grid-row:3;grid-column:1/-1}}";

// An invalid time gives an empty string, which row() then leaves out and json() sends as "".
QString timeText(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

QString title(const TrackingPages::Firm& firm)
{
    return firm.name.isEmpty() ? QStringLiteral("运单查询") : firm.name + QStringLiteral(" 运单查询");
}

// The title fills both %1 places. kStyle goes in through fromLatin1 and leaves as UTF-8, so it
// keeps its bytes, and with them its CSP hash, only while it stays ASCII.
QString head(const TrackingPages::Firm& firm)
{
    using TrackingPages::escape;
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<meta name=\"robots\" content=\"noindex\">"
                          "<title>%1</title><style>%2</style></head><body><header><h1>%1</h1></header><main>")
        .arg(escape(title(firm)), QString::fromLatin1(kStyle));
}

QString foot(const TrackingPages::Firm& firm)
{
    QString s = QStringLiteral("</main><footer>");
    if (!firm.hotline.isEmpty()) s += QStringLiteral("客服热线：") + TrackingPages::escape(firm.hotline);
    return s + QStringLiteral("</footer></body></html>\n");
}

// The number is escaped into a double-quoted attribute, and the tail box is always written empty.
// maxlength 40 is the same limit TrackingService checks.
QString form(const QString& number)
{
    return QStringLiteral(
               "<form method=\"get\" action=\"/track\">"
               "<label for=\"no\">运单号</label>"
               "<input id=\"no\" name=\"no\" value=\"%1\" maxlength=\"40\" required autocomplete=\"off\">"
               "<label for=\"tail\">手机尾号后四位</label>"
               "<input id=\"tail\" name=\"tail\" inputmode=\"numeric\" pattern=\"[0-9]{4}\" maxlength=\"4\" "
               "required autocomplete=\"off\" aria-describedby=\"tail-hint\">"
               "<button type=\"submit\">查询</button>"
               "<p id=\"tail-hint\" class=\"hint\">手机尾号：收货人或发货人手机号码的最后四位数字</p></form>")
        .arg(TrackingPages::escape(number));
}

// An empty value adds no row at all; the term is written unescaped, the value escaped.
void row(QString& s, const QString& term, const QString& value)
{
    if (value.isEmpty()) return;
    s += QStringLiteral("<dt>%1</dt><dd>%2</dd>").arg(term, TrackingPages::escape(value));
}

// An empty mobile gives the name alone, and both empty give an empty string, so row() drops the
// line.
QString person(const QString& name, const QString& mobile)
{
    return mobile.isEmpty() ? name : name + QStringLiteral("（") + mobile + QStringLiteral("）");
}

QString journeySection(const Journey& j)
{
    using TrackingPages::escape;
    QString s = QStringLiteral("<section aria-labelledby=\"result\"><h2 id=\"result\">运单 %1</h2>").arg(escape(j.number));

    const QStringList stages = TrackingPages::stageNames(j.stage);
    // Dispatched has three names and reached 2, so items 0 and 1 get class reached and item 1 gets
    // aria-current. Cancelled has two names and reached 2, and its last item's class becomes
    // cancelled instead.
    const int reached = TrackingPages::stagesReached(j.stage);
    s += QStringLiteral("<ol class=\"stages\" aria-label=\"运输进度\">");
    for (int i = 0; i < stages.size(); ++i) {
        QString cls = i < reached ? QStringLiteral("reached") : QString();
        if (j.stage == Journey::Stage::Cancelled && i == stages.size() - 1) cls = QStringLiteral("cancelled");
        const bool current = i == reached - 1;
        s += QStringLiteral("<li%1%2>%3</li>")
                 .arg(cls.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(cls),
                      current ? QStringLiteral(" aria-current=\"step\"") : QString(), stages.at(i));
    }
    s += QStringLiteral("</ol><dl>");
    // Origin and destination are joined with an arrow, so this value is never empty and the row
    // shows even when both are blank.
    row(s, QStringLiteral("线路"), j.origin + QStringLiteral(" → ") + j.destination);
    row(s, QStringLiteral("开单日期"), timeText(j.acceptedAt));
    row(s, QStringLiteral("发货方"), person(j.shipper, j.shipperMobile));
    row(s, QStringLiteral("收货方"), person(j.consignee, j.consigneeMobile));
    QStringList goods;
    // A line with name 布 and pieces 3 reads "布 3 件". Lines are joined with a full-width semicolon,
    // and no goods at all drops the row.
    for (const Journey::Goods& g : j.goods)
        goods << (g.pieces.isEmpty() ? g.name : g.name + QStringLiteral(" ") + g.pieces + QStringLiteral(" 件"));
    row(s, QStringLiteral("货物"), goods.join(QStringLiteral("；")));
    // dispatched is set only when a carrier record was read, so these rows depend on that record
    // and not on the stage alone.
    if (j.dispatched) {
        row(s, QStringLiteral("承运方"), j.carrier);
        row(s, QStringLiteral("承运单号"), j.carrierNumber);
        row(s, QStringLiteral("查货电话"), j.carrierPhone);
    }
    // amount() yields only a sign, digits and a dot, and goes in unescaped.
    if (j.dueOnDelivery)
        s += QStringLiteral("<dt>到付</dt><dd class=\"due\">¥%1（收货时支付）</dd>").arg(TrackingPages::amount(*j.dueOnDelivery));
    s += QStringLiteral("</dl><h3>跟踪记录</h3>");
    // With no records a notice replaces the list; otherwise records keep the newest-first order
    // they arrive in.
    if (j.records.isEmpty()) {
        s += QStringLiteral("<p>暂无跟踪记录</p>");
    } else {
        s += QStringLiteral("<ol class=\"records\">");
        for (const Journey::Record& r : j.records)
            s += QStringLiteral("<li><time>%1</time>%2</li>").arg(escape(timeText(r.time)), escape(r.text));
        s += QStringLiteral("</ol>");
    }
    return s + QStringLiteral("</section>");
}

} // namespace

namespace TrackingPages {

QString escape(const QString& text)
{
    QString out;
    // Reserves an eighth more for entity expansion; text with many special characters simply grows
    // further.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        // Works per UTF-16 unit: surrogate pairs pass through untouched and NUL units are dropped.
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        case 0: break;
        default: out += c;
        }
    }
    return out;
}

// The page runs form, then message, then journey. page() takes no tail parameter, so the tail
// cannot be echoed into it.
QByteArray page(const Firm& firm, const QString& number, const QString& message, const Journey* journey)
{
    QString s = head(firm) + form(number);
    if (!message.isEmpty()) s += QStringLiteral("<p class=\"msg\" role=\"alert\">%1</p>").arg(escape(message));
    if (journey) s += journeySection(*journey);
    return (s + foot(firm)).toUtf8();
}

QByteArray errorPage(const Firm& firm, const QString& message)
{
    // No form here; the link leads back to the blank form at /.
    const QString s = head(firm) + QStringLiteral("<p class=\"msg\" role=\"alert\">%1</p><p><a href=\"/\">返回查询</a></p>")
                                       .arg(escape(message));
    return (s + foot(firm)).toUtf8();
}

QStringList stageNames(Journey::Stage stage)
{
    // A cancelled waybill shows two steps, 已开单 then 已取消, in place of the three.
    if (stage == Journey::Stage::Cancelled) return {QStringLiteral("已开单"), QStringLiteral("已取消")};
    return {QStringLiteral("已开单"), QStringLiteral("已发货"), QStringLiteral("已到达")};
}

int stagesReached(Journey::Stage stage)
{
    // Cancelled counts as 2 so both of its steps are filled; the return after the switch covers
    // values outside the enum.
    switch (stage) {
    case Journey::Stage::Created: return 1;
    case Journey::Stage::Dispatched: return 2;
    case Journey::Stage::Arrived: return 3;
    case Journey::Stage::Cancelled: return 2;
    }
    return 1;
}

QString stageKey(Journey::Stage stage)
{
    switch (stage) {
    case Journey::Stage::Created: return QStringLiteral("created");
    case Journey::Stage::Dispatched: return QStringLiteral("dispatched");
    case Journey::Stage::Arrived: return QStringLiteral("arrived");
    case Journey::Stage::Cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

QString amount(const Money& m)
{
    // Sign and magnitude are split so the cents pad to two digits: -1205 gives "-12.05" and 5
    // gives "0.05".
    const qint64 c = m.cents();
    const qint64 a = c < 0 ? -c : c;
    return QStringLiteral("%1%2.%3").arg(c < 0 ? QStringLiteral("-") : QString()).arg(a / 100).arg(a % 100, 2, 10, QChar(u'0'));
}

QByteArray json(const Journey& j)
{
    QJsonArray stages;
    const QStringList names = stageNames(j.stage);
    // Each step carries a reached flag, true for the first stagesReached() entries.
    for (int i = 0; i < names.size(); ++i)
        stages.append(QJsonObject{{QStringLiteral("name"), names.at(i)}, {QStringLiteral("reached"), i < stagesReached(j.stage)}});
    QJsonArray goods;
    for (const Journey::Goods& g : j.goods)
        goods.append(QJsonObject{{QStringLiteral("name"), g.name}, {QStringLiteral("pieces"), g.pieces}});
    QJsonArray records;
    for (const Journey::Record& r : j.records)
        records.append(QJsonObject{{QStringLiteral("time"), timeText(r.time)}, {QStringLiteral("text"), r.text}});
    // carrier and dueOnDelivery are null rather than absent when there is nothing to show, so
    // every key is present on every answer.
    QJsonObject o{
        {QStringLiteral("number"), j.number},
        {QStringLiteral("stage"), stageKey(j.stage)},
        {QStringLiteral("stages"), stages},
        {QStringLiteral("origin"), j.origin},
        {QStringLiteral("destination"), j.destination},
        {QStringLiteral("acceptedAt"), timeText(j.acceptedAt)},
        {QStringLiteral("shipper"), QJsonObject{{QStringLiteral("name"), j.shipper}, {QStringLiteral("mobile"), j.shipperMobile}}},
        {QStringLiteral("consignee"),
         QJsonObject{{QStringLiteral("name"), j.consignee}, {QStringLiteral("mobile"), j.consigneeMobile}}},
        {QStringLiteral("goods"), goods},
        {QStringLiteral("carrier"), j.dispatched ? QJsonValue(QJsonObject{{QStringLiteral("name"), j.carrier},
                                                                          {QStringLiteral("number"), j.carrierNumber},
                                                                          {QStringLiteral("phone"), j.carrierPhone}})
                                                 : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("dueOnDelivery"), j.dueOnDelivery ? QJsonValue(amount(*j.dueOnDelivery)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("records"), records},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray jsonError(const QString& code, const QString& message, int retryAfter)
{
    QJsonObject o{{QStringLiteral("error"), code}, {QStringLiteral("message"), message}};
    // retryAfter is left out entirely when it is zero or below.
    if (retryAfter > 0) o.insert(QStringLiteral("retryAfter"), retryAfter);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray contentSecurityPolicy()
{
    // Built once on first call from the base64 SHA-256 of kStyle; a function-local static is
    // initialised only once even with several threads. default-src 'none' allows no script, image
    // or font, and form-action 'self' lets the form submit only to this origin.
    static const QByteArray csp =
        "default-src 'none'; style-src 'sha256-" +
        QCryptographicHash::hash(QByteArray(kStyle), QCryptographicHash::Sha256).toBase64() +
        "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
    return csp;
}

} // namespace TrackingPages
