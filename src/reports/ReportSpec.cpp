#include "ReportSpec.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>

namespace {

QString installedFamily(const QString& wanted)
{
    static QHash<QString, QString> cache;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(wanted);
    if (it != cache.cend()) return *it;
    QString family = wanted;
    if (!QFontDatabase::hasFamily(wanted)) {
        // Song/Fangsong/Kai styles look closest in the serif face, everything else in the sans face.
        const bool serif = wanted.contains(QStringLiteral("宋")) || wanted.contains(QStringLiteral("Song"), Qt::CaseInsensitive)
                           || wanted.contains(QStringLiteral("Sun"), Qt::CaseInsensitive) || wanted.contains(QStringLiteral("楷"))
                           || wanted.contains(QStringLiteral("Kai"), Qt::CaseInsensitive) || wanted.contains(QStringLiteral("Times"));
        // The Noto CJK faces share glyphs between common ideographs and Kangxi radicals, so a PDF
        // written with them reads back "⼴州" for "广州": prefer faces whose text layer is right.
        const QStringList candidates =
            serif ? QStringList{"AR PL UMing CN", "WenQuanYi Zen Hei", "Noto Serif CJK SC", "Noto Sans CJK SC"}
                  : QStringList{"WenQuanYi Zen Hei", "AR PL UMing CN", "Noto Sans CJK SC", "Noto Serif CJK SC"};
        family = QString();
        for (const QString& c : candidates)
            if (QFontDatabase::hasFamily(c)) {
                family = c;
                break;
            }
        if (family.isEmpty()) family = wanted;
    }
    cache.insert(wanted, family);
    return family;
}

ObjKind objKindOf(const QString& tag)
{
    if (tag == QLatin1String("TfrxMemoView")) return ObjKind::Memo;
    if (tag == QLatin1String("TfrxSysMemoView")) return ObjKind::SysMemo;
    if (tag == QLatin1String("TfrxLineView")) return ObjKind::Line;
    if (tag == QLatin1String("TfrxShapeView")) return ObjKind::Shape;
    if (tag == QLatin1String("TfrxPictureView")) return ObjKind::Picture;
    if (tag.compare(QLatin1String("TfrxBarCodeView"), Qt::CaseInsensitive) == 0
        || tag.compare(QLatin1String("TfrxBarcode2DView"), Qt::CaseInsensitive) == 0)
        return ObjKind::Barcode;
    return ObjKind::Other;
}

Qt::PenStyle penStyle(const QString& s, bool* dbl)
{
    *dbl = false;
    if (s == QLatin1String("fsDash")) return Qt::DashLine;
    if (s == QLatin1String("fsDot")) return Qt::DotLine;
    if (s == QLatin1String("fsDashDot")) return Qt::DashDotLine;
    if (s == QLatin1String("fsDashDotDot")) return Qt::DashDotDotLine;
    if (s == QLatin1String("fsDouble")) *dbl = true;
    return Qt::SolidLine;
}

QImage pictureOf(const FrxNode& n)
{
    const QString hex = n.attr(QStringLiteral("Picture.PropData"));
    if (hex.isEmpty()) return {};
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    for (const QByteArray& sig : {QByteArray("\x89PNG"), QByteArray("\xFF\xD8\xFF"), QByteArray("BM"), QByteArray("GIF8")}) {
        const int at = bytes.indexOf(sig);
        if (at >= 0) {
            QImage img = QImage::fromData(bytes.mid(at));
            if (!img.isNull()) return img;
        }
    }
    return {};
}

} // namespace

QFont FontSpec::qfont(double dpi) const
{
    QFont f(installedFamily(name));
    f.setPointSizeF(qMax(1.0, px) * 72.0 / dpi);
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

QColor frxColor(const QString& text, const QColor& fallback)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) return fallback;
    if (v == 536870911 || v == 536870912) return QColor(); // none / default
    if (v < 0) {
        switch (v & 0xFF) {
        case 5: return Qt::white;  // window
        case 15: return QColor(240, 240, 240); // button face
        case 16: return QColor(160, 160, 160);
        default: return Qt::black; // window text and the rest
        }
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QString frxColorText(const QColor& c)
{
    if (!c.isValid()) return QStringLiteral("536870911");
    return QString::number(qint64(c.red()) | (qint64(c.green()) << 8) | (qint64(c.blue()) << 16));
}

FontSpec readFont(const FrxNode& n, const FontSpec& parent)
{
    FontSpec f = parent;
    if (n.has(QStringLiteral("Font.Name"))) f.name = n.attr(QStringLiteral("Font.Name"));
    if (n.has(QStringLiteral("Font.Height"))) f.px = std::fabs(n.number(QStringLiteral("Font.Height"), -13));
    if (n.has(QStringLiteral("Font.Size"))) f.px = n.number(QStringLiteral("Font.Size"), 10) * 96.0 / 72.0;
    if (n.has(QStringLiteral("Font.Style"))) f.style = int(n.number(QStringLiteral("Font.Style"), 0));
    if (n.has(QStringLiteral("Font.Color"))) f.color = frxColor(n.attr(QStringLiteral("Font.Color")), Qt::black);
    if (!f.color.isValid()) f.color = Qt::black;
    if (n.has(QStringLiteral("Font.Charset"))) f.charset = int(n.number(QStringLiteral("Font.Charset"), 1));
    return f;
}

ObjectSpec readObject(const FrxNode& n, const FontSpec& parentFont)
{
    ObjectSpec o;
    o.tag = n.tag;
    o.kind = objKindOf(n.tag);
    o.name = n.attr(QStringLiteral("Name"));
    o.rect = QRectF(n.number(QStringLiteral("Left")), n.number(QStringLiteral("Top")), n.number(QStringLiteral("Width")),
                    n.number(QStringLiteral("Height")));
    o.visible = n.flag(QStringLiteral("Visible"), true);
    o.font = n.flag(QStringLiteral("ParentFont"), true) && !n.has(QStringLiteral("Font.Name")) && !n.has(QStringLiteral("Font.Height"))
                 ? parentFont
                 : readFont(n, n.flag(QStringLiteral("ParentFont"), true) ? parentFont : FontSpec());
    o.frame.typ = int(n.number(QStringLiteral("Frame.Typ"), 0));
    o.frame.color = frxColor(n.attr(QStringLiteral("Frame.Color"), QStringLiteral("0")), Qt::black);
    o.frame.width = n.number(QStringLiteral("Frame.Width"), 1);
    o.frame.style = penStyle(n.attr(QStringLiteral("Frame.Style")), &o.frame.doubleLine);
    if (n.attr(QStringLiteral("FillType"), QStringLiteral("ftBrush")) == QLatin1String("ftBrush")
        && n.has(QStringLiteral("Fill.BackColor")))
        o.fill = frxColor(n.attr(QStringLiteral("Fill.BackColor")), QColor());
    else if (n.has(QStringLiteral("Color")))
        o.fill = frxColor(n.attr(QStringLiteral("Color")), QColor());
    const QString ha = n.attr(QStringLiteral("HAlign"));
    o.hAlign = ha == QLatin1String("haRight") ? 1 : ha == QLatin1String("haCenter") ? 2 : ha == QLatin1String("haBlock") ? 3 : 0;
    const QString va = n.attr(QStringLiteral("VAlign"));
    o.vAlign = va == QLatin1String("vaBottom") ? 1 : va == QLatin1String("vaCenter") ? 2 : 0;
    o.wordWrap = n.flag(QStringLiteral("WordWrap"), true);
    o.clipped = n.flag(QStringLiteral("Clipped"), true);
    o.hideZeros = n.flag(QStringLiteral("HideZeros"), false);
    o.gapX = n.number(QStringLiteral("GapX"), 2);
    o.gapY = n.number(QStringLiteral("GapY"), 1);
    o.rotation = int(n.number(QStringLiteral("Rotation"), 0));
    const QString sm = n.attr(QStringLiteral("StretchMode"));
    o.stretch = sm == QLatin1String("smActualHeight") ? 1 : sm == QLatin1String("smMaxHeight") ? 2 : 0;
    o.formatKind = n.attr(QStringLiteral("DisplayFormat.Kind"), n.has(QStringLiteral("DisplayFormat.FormatStr")) ? QStringLiteral("fkNumeric") : QStringLiteral("fkText"));
    o.formatStr = n.attr(QStringLiteral("DisplayFormat.FormatStr"));
    o.text = n.attr(QStringLiteral("Text"));
    if (o.kind == ObjKind::Memo || o.kind == ObjKind::SysMemo) o.compiled = ReportExpression::compileText(o.text);
    const QString shape = n.attr(QStringLiteral("Shape"));
    static const QStringList shapes = {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle",
                                       "skDiamond",   "skDiagonal1",      "skDiagonal2"};
    o.shape = qMax(0, shapes.indexOf(shape));
    if (o.kind == ObjKind::Picture) {
        o.image = pictureOf(n);
        o.picStretched = n.flag(QStringLiteral("Stretched"), true);
        o.keepAspect = n.flag(QStringLiteral("KeepAspectRatio"), true);
        o.center = n.flag(QStringLiteral("Center"), false);
    }
    if (o.kind == ObjKind::Barcode) {
        const bool twoD = n.tag.compare(QLatin1String("TfrxBarcode2DView"), Qt::CaseInsensitive) == 0;
        o.barType = n.attr(QStringLiteral("BarType"), twoD ? QStringLiteral("bcCodeQR") : QStringLiteral("bcCode39"));
        o.showText = n.flag(QStringLiteral("ShowText"), !twoD);
        o.zoom = n.number(QStringLiteral("Zoom"), 1);
        o.barSource = n.attr(QStringLiteral("Expression")).trimmed();
        // Some files put the expression in brackets, as a memo would.
        if (o.barSource.startsWith(QLatin1Char('[')) && o.barSource.endsWith(QLatin1Char(']')))
            o.barSource = o.barSource.mid(1, o.barSource.size() - 2).trimmed();
        if (!o.barSource.isEmpty()) {
            QString err;
            o.barExpr = ReportExpression::parse(o.barSource, &err);
        } else {
            o.compiled = ReportExpression::compileText(o.text);
        }
    }
    return o;
}

BandKind bandKindOf(const QString& tag)
{
    static const QHash<QString, BandKind> kinds = {
        {"TfrxReportTitle", BandKind::ReportTitle},     {"TfrxReportSummary", BandKind::ReportSummary},
        {"TfrxPageHeader", BandKind::PageHeader},       {"TfrxPageFooter", BandKind::PageFooter},
        {"TfrxHeader", BandKind::Header},               {"TfrxFooter", BandKind::Footer},
        {"TfrxMasterData", BandKind::MasterData},       {"TfrxDetailData", BandKind::DetailData},
        {"TfrxSubdetailData", BandKind::SubdetailData}, {"TfrxGroupHeader", BandKind::GroupHeader},
        {"TfrxGroupFooter", BandKind::GroupFooter},     {"TfrxColumnHeader", BandKind::ColumnHeader},
        {"TfrxColumnFooter", BandKind::ColumnFooter},   {"TfrxOverlay", BandKind::Overlay},
        {"TfrxChild", BandKind::Child},
    };
    return kinds.value(tag, BandKind::Other);
}

bool isDataBand(BandKind k)
{
    return k == BandKind::MasterData || k == BandKind::DetailData || k == BandKind::SubdetailData;
}

bool isBandTag(const QString& tag) { return bandKindOf(tag) != BandKind::Other; }

bool isObjectTag(const QString& tag) { return objKindOf(tag) != ObjKind::Other || tag.endsWith(QLatin1String("View")); }

std::shared_ptr<TemplateSpec> TemplateSpec::build(const ReportTemplate& t)
{
    auto spec = std::make_shared<TemplateSpec>();
    for (const FrxNode* pn : t.pages()) {
        PageSpec page;
        page.name = pn->attr(QStringLiteral("Name"));
        page.paperWidth = pn->number(QStringLiteral("PaperWidth"), 210);
        page.paperHeight = pn->number(QStringLiteral("PaperHeight"), 297);
        page.leftMargin = pn->number(QStringLiteral("LeftMargin"), 10);
        page.rightMargin = pn->number(QStringLiteral("RightMargin"), 10);
        page.topMargin = pn->number(QStringLiteral("TopMargin"), 10);
        page.bottomMargin = pn->number(QStringLiteral("BottomMargin"), 10);
        page.landscape = pn->attr(QStringLiteral("Orientation")) == QLatin1String("poLandscape");
        page.titleBeforeHeader = pn->flag(QStringLiteral("TitleBeforeHeader"), true);
        page.font = readFont(*pn, FontSpec());
        BandSpec loose; // objects placed straight on the page
        loose.kind = BandKind::Overlay;
        loose.name = QStringLiteral("(page)");
        for (const FrxNode& bn : pn->children) {
            if (isObjectTag(bn.tag) && !isBandTag(bn.tag)) {
                loose.objects << readObject(bn, page.font);
                continue;
            }
            if (!isBandTag(bn.tag)) continue;
            BandSpec b;
            b.tag = bn.tag;
            b.kind = bandKindOf(bn.tag);
            b.name = bn.attr(QStringLiteral("Name"));
            b.left = bn.number(QStringLiteral("Left"));
            b.top = bn.number(QStringLiteral("Top"));
            b.width = bn.number(QStringLiteral("Width"));
            b.height = bn.number(QStringLiteral("Height"));
            b.visible = bn.flag(QStringLiteral("Visible"), true);
            b.startNewPage = bn.flag(QStringLiteral("StartNewPage"), false);
            b.stretched = bn.flag(QStringLiteral("Stretched"), false);
            b.child = bn.attr(QStringLiteral("Child"));
            b.dataSet = bn.attr(QStringLiteral("DataSetName"), bn.attr(QStringLiteral("DataSet")));
            b.rowCount = int(bn.number(QStringLiteral("RowCount"), 0));
            b.printIfDetailEmpty = bn.flag(QStringLiteral("PrintIfDetailEmpty"), false);
            b.reprintOnNewPage = bn.flag(QStringLiteral("ReprintOnNewPage"), false);
            b.printOnFirstPage = bn.flag(QStringLiteral("PrintOnFirstPage"), true);
            b.printOnLastPage = bn.flag(QStringLiteral("PrintOnLastPage"), true);
            b.condition = bn.attr(QStringLiteral("Condition"));
            if (!b.condition.isEmpty()) {
                QString err;
                b.conditionExpr = ReportExpression::parse(b.condition, &err);
                if (!b.conditionExpr) spec->warnings << QStringLiteral("分组条件无法理解：%1").arg(b.condition);
            }
            const FontSpec bandFont = readFont(bn, page.font);
            for (const FrxNode& on : bn.children)
                if (isObjectTag(on.tag)) b.objects << readObject(on, bandFont);
            page.bands << b;
        }
        if (!loose.objects.isEmpty()) {
            page.bands << loose;
        }

        // Wiring of headers, footers, groups and data bands by their design position.
        QList<int> order;
        for (int i = 0; i < page.bands.size(); ++i) {
            const BandKind k = page.bands[i].kind;
            if (isDataBand(k) || k == BandKind::Header || k == BandKind::Footer || k == BandKind::GroupHeader
                || k == BandKind::GroupFooter)
                order << i;
            else if (page.bands[i].name == QLatin1String("(page)")) page.pageObjects = i;
            else if (k == BandKind::ReportTitle) page.title = i;
            else if (k == BandKind::ReportSummary) page.summary = i;
            else if (k == BandKind::PageHeader) page.pageHeader = i;
            else if (k == BandKind::PageFooter) page.pageFooter = i;
            else if (k == BandKind::ColumnHeader) page.columnHeader = i;
            else if (k == BandKind::ColumnFooter) page.columnFooter = i;
            else if (k == BandKind::Overlay) page.overlay = i;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return page.bands[a].top < page.bands[b].top; });
        int pendingHeader = -1;
        QList<int> pendingGroups;
        QList<int> dataSeen;
        QList<int> openGroups;
        int lastMaster = -1, lastDetail = -1;
        auto unattached = [&](int i) {
            spec->warnings << QStringLiteral("模板错误：%1 没有对应的数据带").arg(page.bands[i].name);
        };
        for (int i : order) {
            BandSpec& b = page.bands[i];
            switch (b.kind) {
            case BandKind::GroupHeader:
                pendingGroups << i;
                openGroups << i;
                break;
            case BandKind::Header:
                if (pendingHeader >= 0) unattached(pendingHeader);
                pendingHeader = i;
                break;
            case BandKind::GroupFooter: {
                int g = -1;
                for (int k = openGroups.size() - 1; k >= 0; --k)
                    if (page.bands[openGroups[k]].groupFooter < 0) {
                        g = openGroups[k];
                        break;
                    }
                if (g < 0) unattached(i);
                else {
                    page.bands[g].groupFooter = i;
                    b.dataBand = page.bands[g].dataBand;
                }
                break;
            }
            case BandKind::Footer: {
                int d = -1;
                for (int k = dataSeen.size() - 1; k >= 0; --k)
                    if (page.bands[dataSeen[k]].footer < 0) {
                        d = dataSeen[k];
                        break;
                    }
                if (d < 0) unattached(i);
                else {
                    page.bands[d].footer = i;
                    b.dataBand = d;
                }
                break;
            }
            default: // data bands
                if (pendingHeader >= 0) {
                    b.header = pendingHeader;
                    page.bands[pendingHeader].dataBand = i;
                    pendingHeader = -1;
                }
                for (int g : pendingGroups) page.bands[g].dataBand = i;
                b.groupHeaders = pendingGroups;
                pendingGroups.clear();
                dataSeen << i;
                if (b.kind == BandKind::MasterData) {
                    page.masters << i;
                    lastMaster = i;
                    lastDetail = -1;
                } else if (b.kind == BandKind::DetailData) {
                    if (lastMaster < 0) {
                        spec->warnings << QStringLiteral("模板错误：%1 没有主数据带").arg(b.name);
                        page.masters << i;
                    } else page.bands[lastMaster].details << i;
                    lastDetail = i;
                } else {
                    if (lastDetail < 0) {
                        spec->warnings << QStringLiteral("模板错误：%1 没有明细数据带").arg(b.name);
                        page.masters << i;
                    } else page.bands[lastDetail].details << i;
                }
            }
        }
        if (pendingHeader >= 0) unattached(pendingHeader);
        for (int g : pendingGroups) unattached(g);
        // Group footers of groups attached later get their data band now.
        for (auto& b : page.bands)
            if (b.kind == BandKind::GroupHeader && b.groupFooter >= 0) page.bands[b.groupFooter].dataBand = b.dataBand;

        spec->pages << page;
    }

    // Aggregates: which band's rows they count, and where they are shown.
    for (int p = 0; p < spec->pages.size(); ++p) {
        PageSpec& page = spec->pages[p];
        for (int bi = 0; bi < page.bands.size(); ++bi) {
            BandSpec& host = page.bands[bi];
            for (ObjectSpec& o : host.objects) {
                if (ReportExpression::usesVariable(o.compiled, QStringLiteral("TotalPages#"))
                    || ReportExpression::usesVariable(o.compiled, QStringLiteral("TotalPages")))
                    spec->usesTotalPages = true;
                ReportExpression::forEachAggregate(o.compiled, [&](ExprNode& n) {
                    AggregateInfo info;
                    info.node = &n;
                    info.page = p;
                    info.hostBand = bi;
                    int target = -1;
                    if (!n.name2.isEmpty()) {
                        for (int k = 0; k < page.bands.size(); ++k)
                            if (page.bands[k].name.compare(n.name2, Qt::CaseInsensitive) == 0) target = k;
                        if (target < 0) spec->warnings << QStringLiteral("汇总引用了不存在的数据带：%1").arg(n.name2);
                    } else if (host.dataBand >= 0) {
                        target = host.dataBand;
                    } else if (isDataBand(host.kind)) {
                        target = bi;
                    } else if (!page.masters.isEmpty()) {
                        target = page.masters.first();
                    }
                    info.dataBand = target;
                    n.aggId = spec->aggregates.size();
                    if (target >= 0) page.bands[target].aggregates << n.aggId;
                    spec->aggregates << info;
                });
            }
        }
    }
    return spec;
}
