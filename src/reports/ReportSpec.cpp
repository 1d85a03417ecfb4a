/*
 * Turns a parsed template tree into the specs used for layout: fonts, colours, objects, bands and
 * pages. It also collects warnings for everything that will not print as designed.
 * TemplateSpec::build reads the styles and variables and skips pages that belong to subreports.
 * For each page it applies styles to each object through withStyle before readObject reads it. It
 * then links child bands and ties headers, footers and groups to data bands by their vertical
 * position in the design. Last, it points each aggregate in the compiled texts at the data band
 * whose rows it counts. Numbers pass through clamping readers, and fonts are mapped to installed
 * families through a cache guarded by a mutex.
 */
#include "ReportSpec.h"

#include <QFontDatabase>
#include <cmath>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <functional>

namespace {

// Latin faces of Windows templates and the installed faces with the same widths (Debian's
// fonts-liberation and fonts-crosextra-*): a Chinese face in their place has wider digits, and
// numbers that fitted their boxes wrap and get clipped.
QString metricTwin(const QString& wanted)
{
    // Keys are lower case; the lookup trims and lower-cases its input, so "  Arial " also matches.
    static const QHash<QString, QString> twins = {
        {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
        {"arial narrow", "Liberation Sans Narrow"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},    {"courier", "Liberation Mono"},
        {"calibri", "Carlito"},                {"cambria", "Caladea"},
    };
    // A name with no entry gives an empty string, which the caller treats as having no twin.
    return twins.value(wanted.trimmed().toLower());
}

// The faces to paint a template's font name with, best first; the last one holds the Chinese
// characters a Latin face lacks.
QStringList installedFamilies(const QString& wanted)
{
    // The cache is shared by every caller and keyed by the exact requested name. The lock is held
    // through the font database queries, so each name is worked out and inserted once.
    static QHash<QString, QStringList> cache;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(wanted);
    if (it != cache.cend()) return *it;
    // Song/Fangsong/Kai styles look closest in the serif face, everything else in the sans face.
    const bool serif = wanted.contains(QStringLiteral("宋")) || wanted.contains(QStringLiteral("Song"), Qt::CaseInsensitive)
                       || wanted.contains(QStringLiteral("Sun"), Qt::CaseInsensitive) || wanted.contains(QStringLiteral("楷"))
                       || wanted.contains(QStringLiteral("Kai"), Qt::CaseInsensitive) || wanted.contains(QStringLiteral("Times"))
                       || wanted.contains(QStringLiteral("Cambria"), Qt::CaseInsensitive);
    // The Noto CJK faces share glyphs between common ideographs and Kangxi radicals, so a PDF
    // written with them reads back "⼴州" for "广州": prefer faces whose text layer is right.
    const QStringList candidates =
        serif ? QStringList{"AR PL UMing CN", "WenQuanYi Zen Hei", "Noto Serif CJK SC", "Noto Sans CJK SC"}
              : QStringList{"WenQuanYi Zen Hei", "AR PL UMing CN", "Noto Sans CJK SC", "Noto Sans CJK SC"};
    // The first installed candidate becomes the fallback for Chinese characters. If none is
    // installed, cjk stays empty and no fallback is added.
    QString cjk;
    for (const QString& c : candidates)
        if (QFontDatabase::hasFamily(c)) {
            cjk = c;
            break;
        }
    QStringList families;
    const QString twin = metricTwin(wanted);
    // The twin takes precedence over the requested name only when the twin is installed. Example:
    // "Arial" with its twin installed gives [twin, cjk]; a requested face that is not installed
    // adds nothing here.
    if (!twin.isEmpty() && QFontDatabase::hasFamily(twin)) families << twin;
    else if (QFontDatabase::hasFamily(wanted)) families << wanted;
    // The contains check avoids listing the same face twice when the requested name is itself the
    // chosen face for Chinese characters.
    if (!cjk.isEmpty() && !families.contains(cjk)) families << cjk;
    // When nothing is installed, the name is kept alone, so Qt's own font matching chooses the
    // face.
    if (families.isEmpty()) families << wanted;
    cache.insert(wanted, families);
    return families;
}

// Whole numbers of a file, kept within what layout can use: a damaged file's 1e300 must not
// overflow an int.
int intAttr(const FrxNode& n, const QString& name, int fallback, int lo = -1'000'000, int hi = 1'000'000)
{
    // Example: 1e300 with the default bounds gives 1000000. NaN or infinity gives the fallback,
    // which is not clamped.
    const double v = n.number(name, fallback);
    return std::isfinite(v) ? int(qBound(double(lo), v, double(hi))) : fallback;
}

ObjKind objKindOf(const QString& tag)
{
    // Tags match exactly and case-sensitively. Only the two barcode tags are compared without
    // regard to case.
    if (tag == QLatin1String("TfrxMemoView")) return ObjKind::Memo;
    if (tag == QLatin1String("TfrxSysMemoView")) return ObjKind::SysMemo;
    if (tag == QLatin1String("TfrxLineView")) return ObjKind::Line;
    if (tag == QLatin1String("TfrxShapeView")) return ObjKind::Shape;
    if (tag == QLatin1String("TfrxPictureView")) return ObjKind::Picture;
    if (tag.compare(QLatin1String("TfrxBarCodeView"), Qt::CaseInsensitive) == 0
        || tag.compare(QLatin1String("TfrxBarcode2DView"), Qt::CaseInsensitive) == 0)
        return ObjKind::Barcode;
    // An unmatched tag gives Other. isObjectTag still counts it as an object when its tag ends in
    // "View", and noteObject later reports it.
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
    // The data may hold bytes before the image. The first occurrence of each signature is searched
    // for and decoding starts there. The signatures are tried in this fixed order, and the first
    // one that decodes wins.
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
    QFont f;
    f.setFamilies(installedFamilies(name));
    // The point size makes the font px pixels tall on a device of dpi; the painter's scale then
    // maps those pixels back to layout units. Example: 16 px at 96 dpi is 12 pt. Sizes below 1 px
    // are raised to 1.
    f.setPointSizeF(qMax(1.0, px) * 72.0 / dpi);
    // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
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
    // Anything that does not parse as an integer, including empty text, gives the fallback.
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
    // The low byte is red, then green, then blue. Example: 255 gives (255, 0, 0), and 16711680
    // gives (0, 0, 255).
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QString frxColorText(const QColor& c)
{
    // This is the inverse of frxColor's positive branch. An invalid colour is written as the value
    // frxColor reads back as none, and (255, 0, 0) is written as "255".
    if (!c.isValid()) return QStringLiteral("536870911");
    return QString::number(qint64(c.red()) | (qint64(c.green()) << 8) | (qint64(c.blue()) << 16));
}

FontSpec readFont(const FrxNode& n, const FontSpec& parent)
{
    // Starts from the parent's font and overrides only the attributes that are present.
    FontSpec f = parent;
    if (n.has(QStringLiteral("Font.Name"))) f.name = n.attr(QStringLiteral("Font.Name"));
    // The magnitude is taken, so a height of -13 becomes 13 px.
    if (n.has(QStringLiteral("Font.Height"))) f.px = std::fabs(n.number(QStringLiteral("Font.Height"), -13));
    // A size is read after a height and replaces it. It is converted from points: 9 pt gives 12
    // px.
    if (n.has(QStringLiteral("Font.Size"))) f.px = n.number(QStringLiteral("Font.Size"), 10) * 96.0 / 72.0;
    if (n.has(QStringLiteral("Font.Style"))) f.style = intAttr(n, QStringLiteral("Font.Style"), 0);
    if (n.has(QStringLiteral("Font.Color"))) f.color = frxColor(n.attr(QStringLiteral("Font.Color")), Qt::black);
    // A colour read as none, or a parent with no colour, ends up black.
    if (!f.color.isValid()) f.color = Qt::black;
    if (n.has(QStringLiteral("Font.Charset"))) f.charset = intAttr(n, QStringLiteral("Font.Charset"), 1);
    return f;
}

namespace {

// One highlight from its attributes (already without the "Highlight." prefix of older files).
HighlightSpec readHighlight(const FrxNode& h, const FontSpec& objectFont, QStringList* problems)
{
    // A condition that fails to parse leaves condition empty. Its source is added to problems only
    // when a list is passed. The callers here pass none, and noteObject reports the failure
    // instead.
    HighlightSpec out;
    out.source = h.attr(QStringLiteral("Condition")).trimmed();
    QString err;
    out.condition = ReportExpression::parse(out.source, &err);
    if (!out.condition && problems) *problems << out.source;
    // Red is set before readFont, so a Font.Color on the highlight still overrides it.
    FontSpec red = objectFont;
    red.color = Qt::red; // a highlight's font is red unless it says otherwise
    out.font = readFont(h, red);
    out.applyFont = h.flag(QStringLiteral("ApplyFont"), true);
    out.applyFill = h.flag(QStringLiteral("ApplyFill"), true);
    out.visible = h.flag(QStringLiteral("Visible"), true);
    // A brush fill, which is the default type, is read from Fill.BackColor; any other case falls
    // back to Color. With neither attribute, the fill keeps its default.
    if (h.attr(QStringLiteral("FillType"), QStringLiteral("ftBrush")) == QLatin1String("ftBrush") && h.has(QStringLiteral("Fill.BackColor")))
        out.fill = frxColor(h.attr(QStringLiteral("Fill.BackColor")), QColor());
    else if (h.has(QStringLiteral("Color")))
        out.fill = frxColor(h.attr(QStringLiteral("Color")), QColor());
    return out;
}

void collectHighlights(const FrxNode& n, const FontSpec& font, QList<HighlightSpec>& out)
{
    // Searches every descendant, not only direct children. A child with a non-blank condition
    // becomes a highlight, and its own children are searched as well.
    for (const FrxNode& c : n.children) {
        if (c.has(QStringLiteral("Condition")) && !c.attr(QStringLiteral("Condition")).trimmed().isEmpty())
            out << readHighlight(c, font, nullptr);
        collectHighlights(c, font, out);
    }
}

} // namespace

ObjectSpec readObject(const FrxNode& n, const FontSpec& parentFont)
{
    ObjectSpec o;
    o.tag = n.tag;
    o.kind = objKindOf(n.tag);
    o.name = n.attr(QStringLiteral("Name"));
    o.rect = QRectF(n.number(QStringLiteral("Left")), n.number(QStringLiteral("Top")), n.number(QStringLiteral("Width")),
                    n.number(QStringLiteral("Height")));
    o.visible = n.flag(QStringLiteral("Visible"), true);
    // An object reads its own font attributes only when it has a Font.Name or Font.Height, or when
    // ParentFont is false. Otherwise it shares its parent's font as it is. With ParentFont false,
    // reading starts from a default FontSpec.
    o.font = n.flag(QStringLiteral("ParentFont"), true) && !n.has(QStringLiteral("Font.Name")) && !n.has(QStringLiteral("Font.Height"))
                 ? parentFont
                 : readFont(n, n.flag(QStringLiteral("ParentFont"), true) ? parentFont : FontSpec());
    o.frame.typ = intAttr(n, QStringLiteral("Frame.Typ"), 0);
    // The default "0" gives black through frxColor.
    o.frame.color = frxColor(n.attr(QStringLiteral("Frame.Color"), QStringLiteral("0")), Qt::black);
    o.frame.width = n.number(QStringLiteral("Frame.Width"), 1);
    o.frame.style = penStyle(n.attr(QStringLiteral("Frame.Style")), &o.frame.doubleLine);
    static const char* const sides[] = {"Frame.LeftLine.", "Frame.RightLine.", "Frame.TopLine.", "Frame.BottomLine."};
    // Each side falls back to the object-wide colour, width and style. The order is left, right,
    // top, bottom, matching bits 1, 2, 4 and 8 of Frame.Typ as paintFrame reads them.
    for (int i = 0; i < 4; ++i) {
        FrameSpec::Line& l = o.frame.lines[i];
        const QString pre = QLatin1String(sides[i]);
        l.color = n.has(pre + "Color") ? frxColor(n.attr(pre + "Color"), o.frame.color) : o.frame.color;
        l.width = n.number(pre + "Width", o.frame.width);
        if (n.has(pre + "Style")) l.style = penStyle(n.attr(pre + "Style"), &l.doubleLine);
        else {
            l.style = o.frame.style;
            l.doubleLine = o.frame.doubleLine;
        }
    }
    if (n.attr(QStringLiteral("FillType"), QStringLiteral("ftBrush")) == QLatin1String("ftBrush")
        && n.has(QStringLiteral("Fill.BackColor")))
        o.fill = frxColor(n.attr(QStringLiteral("Fill.BackColor")), QColor());
    else if (n.has(QStringLiteral("Color")))
        o.fill = frxColor(n.attr(QStringLiteral("Color")), QColor());
    const QString ha = n.attr(QStringLiteral("HAlign"));
    // These codes (0 left, 1 right, 2 centre, 3 justify) are the ones textFlags maps to Qt
    // alignments.
    o.hAlign = ha == QLatin1String("haRight") ? 1 : ha == QLatin1String("haCenter") ? 2 : ha == QLatin1String("haBlock") ? 3 : 0;
    const QString va = n.attr(QStringLiteral("VAlign"));
    o.vAlign = va == QLatin1String("vaBottom") ? 1 : va == QLatin1String("vaCenter") ? 2 : 0;
    // Wrapping and clipping are on unless the file turns them off.
    o.wordWrap = n.flag(QStringLiteral("WordWrap"), true);
    o.clipped = n.flag(QStringLiteral("Clipped"), true);
    o.hideZeros = n.flag(QStringLiteral("HideZeros"), false);
    o.gapX = n.number(QStringLiteral("GapX"), 2);
    o.gapY = n.number(QStringLiteral("GapY"), 1);
    o.rotation = intAttr(n, QStringLiteral("Rotation"), 0);
    const QString sm = n.attr(QStringLiteral("StretchMode"));
    o.stretch = sm == QLatin1String("smActualHeight") ? 1 : sm == QLatin1String("smMaxHeight") ? 2 : 0;
    // When no kind is given, the presence of a format string makes the kind numeric; otherwise it
    // is text.
    o.formatKind = n.attr(QStringLiteral("DisplayFormat.Kind"), n.has(QStringLiteral("DisplayFormat.FormatStr")) ? QStringLiteral("fkNumeric") : QStringLiteral("fkText"));
    o.formatStr = n.attr(QStringLiteral("DisplayFormat.FormatStr"));
    o.text = n.attr(QStringLiteral("Text"));
    // Highlights: older files write Highlight.* attributes, newer ones child elements.
    if (!n.attr(QStringLiteral("Highlight.Condition")).trimmed().isEmpty()) {
        FrxNode h;
        for (const auto& a : n.attrs)
            if (a.first.startsWith(QLatin1String("Highlight."))) h.attrs.append({a.first.mid(10), a.second});
        o.highlights << readHighlight(h, o.font, nullptr);
    }
    collectHighlights(n, o.font, o.highlights);
    o.autoWidth = n.flag(QStringLiteral("AutoWidth"), false);
    static const QStringList aligns = {"baNone", "baLeft", "baRight", "baCenter", "baWidth", "baBottom", "baClient"};
    // A missing or unknown name gives index -1, which becomes 0 (baNone).
    o.align = qMax(0, aligns.indexOf(n.attr(QStringLiteral("Align"))));
    // Memo text is compiled once here, so layout does not parse it again on every record.
    if (o.kind == ObjKind::Memo || o.kind == ObjKind::SysMemo) o.compiled = ReportExpression::compileText(o.text);
    const QString shape = n.attr(QStringLiteral("Shape"));
    static const QStringList shapes = {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle",
                                       "skDiamond",   "skDiagonal1",      "skDiagonal2"};
    // Unknown or missing shapes become 0, a plain rectangle. The indexes match the painter's cases
    // 1 to 6.
    o.shape = qMax(0, shapes.indexOf(shape));
    if (o.kind == ObjKind::Picture) {
        o.image = pictureOf(n);
        o.picStretched = n.flag(QStringLiteral("Stretched"), true);
        o.keepAspect = n.flag(QStringLiteral("KeepAspectRatio"), true);
        o.center = n.flag(QStringLiteral("Center"), false);
    }
    if (o.kind == ObjKind::Barcode) {
        // A 2D barcode defaults to a QR type with its text hidden; a 1D barcode defaults to shown
        // text.
        const bool twoD = n.tag.compare(QLatin1String("TfrxBarcode2DView"), Qt::CaseInsensitive) == 0;
        o.barType = n.attr(QStringLiteral("BarType"), twoD ? QStringLiteral("bcCodeQR") : QStringLiteral("bcCode39"));
        o.showText = n.flag(QStringLiteral("ShowText"), !twoD);
        o.zoom = n.number(QStringLiteral("Zoom"), 1);
        o.barSource = n.attr(QStringLiteral("Expression")).trimmed();
        // Some files put the expression in brackets, as a memo would.
        if (o.barSource.startsWith(QLatin1Char('[')) && o.barSource.endsWith(QLatin1Char(']')))
            o.barSource = o.barSource.mid(1, o.barSource.size() - 2).trimmed();
        // With an expression, that expression gives the barcode its value. Without one, the
        // object's text is compiled instead, as a memo's would be.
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
    // Any unlisted tag gives Other, which isBandTag treats as not being a band.
    return kinds.value(tag, BandKind::Other);
}

bool isDataBand(BandKind k)
{
    return k == BandKind::MasterData || k == BandKind::DetailData || k == BandKind::SubdetailData;
}

bool isBandTag(const QString& tag) { return bandKindOf(tag) != BandKind::Other; }

bool isObjectTag(const QString& tag) { return objKindOf(tag) != ObjKind::Other || tag.endsWith(QLatin1String("View")); }

namespace {

// Resolves each band's Child by name. A chain that leads back to a band already on it (A -> A,
// A -> B -> A) would print forever: the link that closes it is dropped and reported.
void linkChildren(PageSpec& page, QStringList& warnings)
{
    // First pass: each Child name is resolved to the first band with that name. A missing band
    // gives a warning and leaves childIndex at -1.
    for (BandSpec& b : page.bands) {
        b.childIndex = -1;
        if (b.child.isEmpty()) continue;
        for (int k = 0; k < page.bands.size(); ++k)
            if (page.bands[k].name == b.child) {
                b.childIndex = k;
                break;
            }
        if (b.childIndex < 0) warnings << QStringLiteral("模板错误：%1 的子带 %2 不存在").arg(b.name, b.child);
    }
    // Second pass: child bands that no band names are reported, because nothing would ever print
    // them.
    for (int i = 0; i < page.bands.size(); ++i) {
        if (page.bands[i].kind != BandKind::Child) continue;
        bool used = false;
        for (const BandSpec& b : page.bands) used = used || b.child == page.bands[i].name;
        if (!used) warnings << QStringLiteral("子带 %1 没有被任何带引用，未显示").arg(page.bands[i].name);
    }
    // Third pass: the chain is followed from every band. Example with A (0) → B (1) → A: starting
    // at 0 the chain is [0, 1], the next index 0 is already in it, and B's link to A is dropped.
    // Each step either adds a new index or breaks, so the walk ends.
    for (int start = 0; start < page.bands.size(); ++start) {
        QList<int> chain{start};
        int at = start;
        while (page.bands[at].childIndex >= 0) {
            const int next = page.bands[at].childIndex;
            const int seen = chain.indexOf(next);
            if (seen >= 0) {
                QStringList names;
                for (int k = seen; k < chain.size(); ++k) names << page.bands[chain[k]].name;
                names << page.bands[next].name;
                warnings << QStringLiteral("模板错误：子带形成循环（%1），已断开 %2 到 %3 的连接")
                                .arg(names.join(QStringLiteral(" → ")), page.bands[at].name, page.bands[next].name);
                page.bands[at].childIndex = -1;
                break;
            }
            chain << next;
            at = next;
        }
    }
}

// An object with Style="name" takes the named style's font, fill and frame (as its Apply flags say).
FrxNode withStyle(const FrxNode& n, const QHash<QString, const FrxNode*>& styles, QStringList& warnings)
{
    const QString name = n.attr(QStringLiteral("Style"));
    // With no style, or an unknown one (which is warned about), the object comes back unchanged.
    if (name.isEmpty()) return n;
    const FrxNode* style = styles.value(name);
    if (!style) {
        warnings << QStringLiteral("%1：样式 %2 不存在").arg(n.attr(QStringLiteral("Name")), name);
        return n;
    }
    const bool font = style->flag(QStringLiteral("ApplyFont"), true);
    const bool fill = style->flag(QStringLiteral("ApplyFill"), true);
    const bool frame = style->flag(QStringLiteral("ApplyFrame"), true);
    FrxNode out = n;
    // The style's values overwrite the object's own for each group whose Apply flag is on. Each
    // flag defaults to on.
    for (const auto& a : style->attrs) {
        const QString& k = a.first;
        if ((font && k.startsWith(QLatin1String("Font.")))
            || (fill && (k == QLatin1String("Color") || k.startsWith(QLatin1String("Fill")))) || (frame && k.startsWith(QLatin1String("Frame."))))
            out.setAttr(k, a.second);
    }
    // A style that applies a fill but defines none clears the object's own fill.
    if (fill && !style->has(QStringLiteral("Color")) && !style->has(QStringLiteral("Fill.BackColor"))) {
        out.removeAttr(QStringLiteral("Color")); // the style's fill is none
        out.removeAttr(QStringLiteral("Fill.BackColor"));
    }
    // Forces readObject to read the copied font attributes instead of taking the parent's font.
    if (font) out.setAttr(QStringLiteral("ParentFont"), QStringLiteral("False"));
    return out;
}

// What an object of this tag is, when the engine does not lay it out.
QString skippedWhat(const QString& tag)
{
    // Checks run in order, so a tag containing both "Cross" and "Chart" is reported as the former.
    if (tag == QLatin1String("TfrxRichView")) return QStringLiteral("富文本未显示");
    if (tag.startsWith(QLatin1String("TfrxTable"))) return QStringLiteral("表格对象未显示");
    if (tag == QLatin1String("TfrxSubreport")) return QStringLiteral("子报表未显示");
    if (tag.contains(QLatin1String("Cross"))) return QStringLiteral("交叉表未显示");
    if (tag.contains(QLatin1String("Chart"))) return QStringLiteral("图表未显示");
    return QStringLiteral("不支持的对象，未显示");
}

QString labelOf(const FrxNode& n)
{
    const QString name = n.attr(QStringLiteral("Name"));
    return name.isEmpty() ? n.tag : QStringLiteral("%1（%2）").arg(name, n.tag);
}

// A script that does something: the designer's empty "begin end." does not count.
bool hasScript(const FrxNode& root)
{
    QString text = root.attr(QStringLiteral("ScriptText.Text"));
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    // All whitespace is removed first, so "begin\n  end." also counts as empty. The comparison
    // ignores case.
    return !text.isEmpty() && text.compare(QLatin1String("beginend."), Qt::CaseInsensitive) != 0;
}

// Event handlers (OnBeforePrint="Memo1OnBeforePrint", ...) name script procedures.
void noteHandlers(const FrxNode& n, QStringList& warnings)
{
    // The third character must be upper case, so "OnBeforePrint" counts and "Only" does not.
    // Handlers with empty values are ignored.
    for (const auto& a : n.attrs)
        if (a.first.startsWith(QLatin1String("On")) && a.first.size() > 2 && a.first[2].isUpper() && !a.second.isEmpty())
            warnings << QStringLiteral("%1：事件 %2（%3）未执行，脚本不受支持").arg(labelOf(n), a.first, a.second);
}

// What an object asks for that is left out of the page.
void noteObject(const FrxNode& n, const ObjectSpec& o, QStringList& warnings)
{
    // Handlers are noted on the object and its direct children only.
    noteHandlers(n, warnings);
    if (o.kind == ObjKind::Other) {
        warnings << QStringLiteral("%1：%2").arg(labelOf(n), skippedWhat(n.tag));
        return;
    }
    // The reason depends on which attribute is found first: FileLink, then DataField, then
    // unreadable PropData. A picture with none of these is empty without a warning.
    if (o.kind == ObjKind::Picture && o.image.isNull()) {
        const QString file = n.attr(QStringLiteral("FileLink"));
        const QString field = n.attr(QStringLiteral("DataField"));
        if (!file.isEmpty()) warnings << QStringLiteral("%1：外部文件中的图片（%2）未显示").arg(labelOf(n), file);
        else if (!field.isEmpty()) warnings << QStringLiteral("%1：字段中的图片（%2）未显示").arg(labelOf(n), field);
        else if (n.has(QStringLiteral("Picture.PropData")))
            warnings << QStringLiteral("%1：图片数据无法读取，未显示").arg(labelOf(n));
    }
    for (const HighlightSpec& h : o.highlights)
        if (!h.condition) warnings << QStringLiteral("%1：高亮条件无法理解（%2），未应用").arg(labelOf(n), h.source);
    if (n.flag(QStringLiteral("AllowHTML"), false)) warnings << QStringLiteral("%1：HTML 标记未解释，按原文显示").arg(labelOf(n));
    for (const FrxNode& c : n.children)
        noteHandlers(c, warnings);
}

} // namespace

std::shared_ptr<TemplateSpec> TemplateSpec::build(const ReportTemplate& t)
{
    auto spec = std::make_shared<TemplateSpec>();
    const FrxNode& root = t.root;
    QHash<QString, const FrxNode*> styles;
    // Styles are indexed by name, and a later style with the same name replaces an earlier one.
    // The pointers point into t's tree and are used only during this build.
    if (const FrxNode* st = root.child(QStringLiteral("Styles")))
        for (const FrxNode& item : st->children) styles.insert(item.attr(QStringLiteral("Name")), &item);
    if (hasScript(root)) spec->warnings << QStringLiteral("报表脚本未执行：Karvel 不支持脚本");
    noteHandlers(root, spec->warnings);
    if (const FrxNode* vars = root.child(QStringLiteral("Variables"))) {
        for (const FrxNode& item : vars->children) {
            VariableSpec v;
            v.name = item.attr(QStringLiteral("Name"));
            // Names starting with a space are the designer's categories, not variables.
            if (v.name.isEmpty() || v.name.startsWith(u' ')) continue;
            v.source = item.attr(QStringLiteral("Value")).trimmed();
            if (!v.source.isEmpty()) {
                QString err;
                v.expr = ReportExpression::parse(v.source, &err);
                // The variable is still added, with an empty expression.
                if (!v.expr) spec->warnings << QStringLiteral("变量 %1 的值无法理解：%2").arg(v.name, v.source);
            }
            spec->variables << v;
        }
    }
    // Pages shown inside a subreport object are not pages of their own.
    QSet<QString> subreportPages;
    // Walks every page recursively and collects the page names that subreport objects point to.
    std::function<void(const FrxNode&)> findSubreports = [&](const FrxNode& n) {
        if (n.tag == QLatin1String("TfrxSubreport")) subreportPages << n.attr(QStringLiteral("Page"));
        for (const FrxNode& c : n.children) findSubreports(c);
    };
    for (const FrxNode* pn : t.pages()) findSubreports(*pn);
    // Only the known parts of the root are read. Dialog and dot-matrix pages get their own
    // messages, and everything else gets a generic one.
    for (const FrxNode& c : root.children) {
        static const QStringList known = {"Datasets", "Variables", "Styles", "TfrxDataPage", "TfrxReportPage"};
        if (known.contains(c.tag)) continue;
        if (c.tag == QLatin1String("TfrxDialogPage"))
            spec->warnings << QStringLiteral("对话框页面 %1 未显示：Karvel 不支持对话框").arg(c.attr(QStringLiteral("Name")));
        else if (c.tag == QLatin1String("TfrxDMPPage"))
            spec->warnings << QStringLiteral("点阵打印页面 %1 未打印：Karvel 不支持点阵打印页面，请改用普通页面")
                                  .arg(c.attr(QStringLiteral("Name")));
        else spec->warnings << QStringLiteral("模板中未知的部分 %1 未显示").arg(labelOf(c));
    }
    for (const FrxNode* pn : t.pages()) {
        if (subreportPages.contains(pn->attr(QStringLiteral("Name")))) {
            spec->warnings << QStringLiteral("页面 %1 属于子报表，未显示").arg(pn->attr(QStringLiteral("Name")));
            continue;
        }
        noteHandlers(*pn, spec->warnings);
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
        // Column counts are clamped to 1–100, so a damaged value cannot ask for millions of
        // columns.
        page.columns = qMax(1, intAttr(*pn, QStringLiteral("Columns"), 1, 1, 100));
        page.columnWidth = pn->number(QStringLiteral("ColumnWidth"), 0);
        // One position per line. Entries that do not parse as numbers are dropped.
        for (const QString& v : pn->attr(QStringLiteral("ColumnPositions.Text")).split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts)) {
            bool ok = false;
            const double mm = frxNumber(v, &ok);
            if (ok) page.columnPositions << mm;
        }
        for (const FrxNode& bn : pn->children) {
            // Objects placed straight on the page go into the loose band and take the page's font.
            if (isObjectTag(bn.tag) && !isBandTag(bn.tag)) {
                loose.objects << readObject(withStyle(bn, styles, spec->warnings), page.font);
                noteObject(bn, loose.objects.last(), spec->warnings);
                continue;
            }
            if (!isBandTag(bn.tag)) {
                spec->warnings << QStringLiteral("页面 %1 中的 %2：未知的带，未显示").arg(page.name, labelOf(bn));
                continue;
            }
            noteHandlers(bn, spec->warnings);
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
            b.rowCount = intAttr(bn, QStringLiteral("RowCount"), 0, 0, 1'000'000);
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
            b.keepTogether = bn.flag(QStringLiteral("KeepTogether"), false);
            b.keepHeader = bn.flag(QStringLiteral("KeepHeader"), false);
            b.keepFooter = bn.flag(QStringLiteral("KeepFooter"), false);
            b.allowSplit = bn.flag(QStringLiteral("AllowSplit"), false);
            b.columns = qMax(1, intAttr(bn, QStringLiteral("Columns"), 1, 1, 100));
            b.columnWidth = bn.number(QStringLiteral("ColumnWidth"), 0);
            b.columnGap = bn.number(QStringLiteral("ColumnGap"), 0);
            // The band's font inherits the page's font, and the band's objects inherit the band's
            // font.
            const FontSpec bandFont = readFont(bn, page.font);
            for (const FrxNode& on : bn.children) {
                if (isObjectTag(on.tag)) {
                    b.objects << readObject(withStyle(on, styles, spec->warnings), bandFont);
                    noteObject(on, b.objects.last(), spec->warnings);
                } else {
                    spec->warnings << QStringLiteral("%1 中的 %2：%3").arg(b.name, labelOf(on), skippedWhat(on.tag));
                }
            }
            page.bands << b;
        }
        // The loose band is added last, and only when it has objects. Its name "(page)" is what
        // the loop below tests, before the Overlay check, since it is also of kind Overlay.
        if (!loose.objects.isEmpty()) {
            page.bands << loose;
        }
        // Children are linked only after every band, the loose one included, is in place, so the
        // indexes are final.
        linkChildren(page, spec->warnings);

        // Wiring of headers, footers, groups and data bands by their design position.
        QList<int> order;
        // Bands that take part in the wiring go into order. Every other kind is recorded as one
        // index per page, and when there are several of a kind the last one wins.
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
        // Sorted by design top; a stable sort keeps bands with equal tops in file order.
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
        // Example order: GH, Header, Master M, Footer F, GF. M takes Header and [GH], and GH gets
        // M as its data band. F becomes M's footer. GF becomes GH's footer and takes M as its data
        // band.
        for (int i : order) {
            BandSpec& b = page.bands[i];
            switch (b.kind) {
            case BandKind::GroupHeader:
                pendingGroups << i;
                openGroups << i;
                break;
            case BandKind::Header:
                // A second Header before any data band leaves the first one without a data band,
                // so the first is reported.
                if (pendingHeader >= 0) unattached(pendingHeader);
                pendingHeader = i;
                break;
            case BandKind::GroupFooter: {
                int g = -1;
                // A group footer attaches to the innermost open group that has no footer yet.
                // Groups are never closed, so an outer group is reached once the inner ones have
                // footers.
                for (int k = openGroups.size() - 1; k >= 0; --k)
                    if (page.bands[openGroups[k]].groupFooter < 0) {
                        g = openGroups[k];
                        break;
                    }
                if (g < 0) unattached(i);
                else {
                    page.bands[g].groupFooter = i;
                    // The group's data band is copied as it stands now. The pass after the loop
                    // refreshes this copy for groups attached later.
                    b.dataBand = page.bands[g].dataBand;
                }
                break;
            }
            case BandKind::Footer: {
                int d = -1;
                // A footer attaches to the most recent data band that has no footer yet.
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
                // A master resets lastDetail, so a following subdetail has to come after a new
                // detail.
                if (b.kind == BandKind::MasterData) {
                    page.masters << i;
                    lastMaster = i;
                    lastDetail = -1;
                } else if (b.kind == BandKind::DetailData) {
                    if (lastMaster >= 0 && !b.dataSet.isEmpty()
                        && b.dataSet.compare(page.bands[lastMaster].dataSet, Qt::CaseInsensitive) == 0)
                        spec->warnings << QStringLiteral("模板错误：%1 与它的主数据带 %2 绑定同一数据集 %3，每条记录都会重复整个数据集")
                                              .arg(b.name, page.bands[lastMaster].name, b.dataSet);
                    // A detail with no master before it is printed as a master of its own, with a
                    // warning. Subdetails are handled the same way.
                    if (lastMaster < 0) {
                        spec->warnings << QStringLiteral("模板错误：%1 没有主数据带").arg(b.name);
                        page.masters << i;
                    } else page.bands[lastMaster].details << i;
                    lastDetail = i;
                } else {
                    if (lastDetail >= 0 && !b.dataSet.isEmpty()
                        && b.dataSet.compare(page.bands[lastDetail].dataSet, Qt::CaseInsensitive) == 0)
                        spec->warnings << QStringLiteral("模板错误：%1 与它的主数据带 %2 绑定同一数据集 %3，每条记录都会重复整个数据集")
                                              .arg(b.name, page.bands[lastDetail].name, b.dataSet);
                    if (lastDetail < 0) {
                        spec->warnings << QStringLiteral("模板错误：%1 没有明细数据带").arg(b.name);
                        page.masters << i;
                    } else page.bands[lastDetail].details << i;
                }
            }
        }
        // Headers and groups still pending when the page ends have no data band after them.
        if (pendingHeader >= 0) unattached(pendingHeader);
        for (int g : pendingGroups) unattached(g);
        // Group footers of groups attached later get their data band now.
        for (auto& b : page.bands)
            if (b.kind == BandKind::GroupHeader && b.groupFooter >= 0) page.bands[b.groupFooter].dataBand = b.dataBand;

        spec->pages << page;
    }

    // With no pages, the reason given says whether only dot-matrix pages were present.
    if (spec->pages.isEmpty()) {
        bool dotMatrix = false;
        for (const FrxNode& c : root.children) dotMatrix = dotMatrix || c.tag == QLatin1String("TfrxDMPPage");
        spec->noPagesReason = dotMatrix ? QStringLiteral("模板只有点阵打印页面：Karvel 不支持点阵打印页面，请在设计器中改用普通页面")
                                        : QStringLiteral("模板中没有报表页面");
    }

    // Aggregates: which band's rows they count, and where they are shown.
    for (int p = 0; p < spec->pages.size(); ++p) {
        PageSpec& page = spec->pages[p];
        for (int bi = 0; bi < page.bands.size(); ++bi) {
            BandSpec& host = page.bands[bi];
            for (ObjectSpec& o : host.objects) {
                // Only compiled texts are scanned. Any single use anywhere in the report sets the
                // flag.
                if (ReportExpression::usesVariable(o.compiled, QStringLiteral("TotalPages#"))
                    || ReportExpression::usesVariable(o.compiled, QStringLiteral("TotalPages")))
                    spec->usesTotalPages = true;
                // Each aggregate gets an id equal to its index in spec->aggregates, and the id is
                // written on its node. The pages are walked by reference in spec itself, so the id
                // lands on the stored objects.
                ReportExpression::forEachAggregate(o.compiled, [&](ExprNode& n) {
                    AggregateInfo info;
                    info.node = &n;
                    info.page = p;
                    info.hostBand = bi;
                    int target = -1;
                    if (!n.name2.isEmpty()) {
                        // An explicitly named band is matched without regard to case; with
                        // duplicate names the last match wins.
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
                    // An aggregate with no target is still listed, but no band takes its id.
                    if (target >= 0) page.bands[target].aggregates << n.aggId;
                    spec->aggregates << info;
                });
            }
        }
    }
    return spec;
}
