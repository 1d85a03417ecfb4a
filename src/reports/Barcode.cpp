#include "Barcode.h"

#include "ReportSpec.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>
#include <zint.h>

namespace Barcode {

namespace {

struct TypeInfo
{
    const char* name;
    const char* caption; // null: another spelling of the entry before, not offered by the designer
    int symbology;
    bool twoD;
    bool gs1 = false; // EAN-128: data in (AI) or [AI] form
};

// Every BarType name of the template format that libzint can draw, with older spellings.
const TypeInfo kTypes[] = {
    {"bcCode128", "Code 128", BARCODE_CODE128, false},
    {"bcCode128A", "Code 128 A", BARCODE_CODE128, false},
    {"bcCode128B", "Code 128 B", BARCODE_CODE128B, false},
    {"bcCode128C", "Code 128 C", BARCODE_CODE128, false},
    {"bcCode39", "Code 39", BARCODE_CODE39, false},
    {"bcCode39Extended", "Code 39 扩展", BARCODE_EXCODE39, false},
    {"bcCode93", "Code 93", BARCODE_CODE93, false},
    {"bcCode93Extended", "Code 93 扩展", BARCODE_CODE93, false},
    {"bcCodeEAN8", "EAN-8", BARCODE_EANX, false},
    {"bcCodeEAN13", "EAN-13", BARCODE_EANX, false},
    {"bcCodeEAN128", "EAN-128", BARCODE_GS1_128, false, true},
    {"bcCodeEAN128A", "EAN-128 A", BARCODE_GS1_128, false, true},
    {"bcCodeEAN128B", "EAN-128 B", BARCODE_GS1_128, false, true},
    {"bcCodeEAN128C", "EAN-128 C", BARCODE_GS1_128, false, true},
    {"bcCodeUPC_A", "UPC-A", BARCODE_UPCA, false},
    {"bcCodeUPC_E0", "UPC-E", BARCODE_UPCE, false},
    {"bcCodeUPC_E1", "UPC-E（1）", BARCODE_UPCE, false},
    {"bcCodeUPC_Supp2", "UPC 附加码 2 位", BARCODE_EANX, false},
    {"bcCodeUPC_Supp5", "UPC 附加码 5 位", BARCODE_EANX, false},
    {"bcCode_2_5_interleaved", "交叉二五码", BARCODE_C25INTER, false},
    {"bcCode2_5_interleaved", nullptr, BARCODE_C25INTER, false},
    {"bcCode_2_5_industrial", "工业二五码", BARCODE_C25IND, false},
    {"bcCode_2_5_matrix", "矩阵二五码", BARCODE_C25STANDARD, false},
    {"bcCodeCodabar", "Codabar", BARCODE_CODABAR, false},
    {"bcCodeMSI", "MSI", BARCODE_MSI_PLESSEY, false},
    {"bcCodePostNet", "PostNet", BARCODE_POSTNET, false},
    {"bcCodeUSPSIntelligentMail", "USPS Intelligent Mail", BARCODE_USPS_IMAIL, false},
    {"bcCodeQR", "二维码 QR", BARCODE_QRCODE, true},
    {"bcCodeDataMatrix", "Data Matrix", BARCODE_DATAMATRIX, true},
    {"bcCodePDF417", "PDF417", BARCODE_PDF417, true},
    {"bcCodeAztec", "Aztec", BARCODE_AZTEC, true},
    {"bcCodeMaxiCode", "MaxiCode", BARCODE_MAXICODE, true},
};

const TypeInfo* typeOf(const QString& barType)
{
    for (const TypeInfo& t : kTypes)
        if (barType.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

Symbol encodeNow(const TypeInfo* type, const QString& data)
{
    Symbol s;
    if (!type) {
        s.error = QStringLiteral("不支持的条码类型");
        return s;
    }
    s.twoD = type->twoD;
    if (data.isEmpty()) {
        s.error = QStringLiteral("条码内容为空");
        return s;
    }
    zint_symbol* z = ZBarcode_Create();
    if (!z) {
        s.error = QStringLiteral("内存不足");
        return s;
    }
    z->symbology = type->symbology;
    z->input_mode = UNICODE_MODE;
    QString text = data;
    if (type->gs1) {
        if (data.startsWith(u'(')) {
            z->input_mode = GS1_MODE | GS1PARENS_MODE;
        } else if (data.startsWith(u'[')) {
            z->input_mode = GS1_MODE;
        } else {
            // Without application identifiers there is no GS1 content: the same characters as
            // Code 128, which every scanner reads alike.
            z->symbology = BARCODE_CODE128;
            s.note = QStringLiteral("EAN-128 的内容没有应用标识符（如 (01)），按 Code 128 印出");
        }
    }
    z->show_hrt = 0; // the text is painted in the object's own font
    z->scale = 0.5f; // one vector unit per module
    z->output_options = BARCODE_QUIET_ZONES;
    const QByteArray bytes = text.toUtf8();
    int rc = ZBarcode_Encode(z, reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
    if (rc < ZINT_ERROR) rc = ZBarcode_Buffer_Vector(z, 0);
    if (rc >= ZINT_ERROR || !z->vector) {
        s.error = QString::fromUtf8(z->errtxt);
        ZBarcode_Delete(z);
        return s;
    }
    s.ok = true;
    s.size = QSizeF(z->vector->width, z->vector->height);
    for (const zint_vector_rect* r = z->vector->rectangles; r; r = r->next)
        if (r->colour <= 0 || r->colour == 7) s.bars << QRectF(r->x, r->y, r->width, r->height);
    s.humanText = QString::fromUtf8(reinterpret_cast<const char*>(z->text));
    if (s.humanText.isEmpty() && !s.twoD) s.humanText = data;
    ZBarcode_Delete(z);
    return s;
}

void paintUnencodable(QPainter& p, const ObjectSpec& o, const QRectF& r, const QString& data)
{
    p.setPen(QPen(Qt::black, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.normalized());
    if (data.isEmpty()) return;
    p.setFont(o.font.qfont(p.device() ? p.device()->logicalDpiY() : 96.0));
    p.setPen(o.font.color);
    p.setClipRect(r.normalized(), Qt::IntersectClip);
    p.drawText(r.normalized().adjusted(2, 1, -2, -1), Qt::AlignCenter | Qt::TextWrapAnywhere, data);
}

} // namespace

int symbologyOf(const QString& barType)
{
    const TypeInfo* t = typeOf(barType);
    return t ? t->symbology : 0;
}

bool isTwoD(const QString& barType)
{
    const TypeInfo* t = typeOf(barType);
    return t && t->twoD;
}

QList<QPair<QString, QString>> barTypes()
{
    QList<QPair<QString, QString>> out;
    for (const TypeInfo& t : kTypes)
        if (t.caption) out << qMakePair(QString::fromLatin1(t.name), QString::fromUtf8(t.caption));
    return out;
}

Symbol encode(const QString& barType, const QString& data)
{
    // Labels repeat each number once per piece; painting threads keep their own cache.
    thread_local QHash<QString, Symbol> cache;
    const QString key = barType + QChar(0) + data;
    auto it = cache.constFind(key);
    if (it != cache.cend()) return *it;
    if (cache.size() > 512) cache.clear();
    const Symbol s = encodeNow(typeOf(barType), data);
    cache.insert(key, s);
    return s;
}

void paint(QPainter& p, const ObjectSpec& o, const QRectF& rect, const QString& data)
{
    const QRectF r = rect.normalized();
    const Symbol s = encode(o.barType, data);
    if (!s.ok || s.size.isEmpty()) {
        p.save();
        paintUnencodable(p, o, r, data);
        p.restore();
        return;
    }
    // Work in an upright box; quarter turns rotate it around the object's centre. Upright
    // symbols (the usual case) are placed by offsets alone: a change of the painter's transform
    // costs a PDF the whole graphics state written out again.
    const int rot = ((o.rotation % 360) + 360) % 360;
    const bool sideways = rot == 90 || rot == 270;
    const QSizeF box = sideways ? r.size().transposed() : r.size();
    QPointF at = r.topLeft();
    if (rot) {
        p.save();
        p.translate(r.center());
        p.rotate(-rot);
        p.translate(-box.width() / 2, -box.height() / 2);
        at = QPointF(0, 0);
    }
    if (o.fill.isValid()) p.fillRect(QRectF(at, box), o.fill);

    const double textH = o.showText && !s.humanText.isEmpty() ? QFontMetricsF(o.font.qfont(96)).height() : 0;
    double mx, my, drawW, barsH;
    if (s.twoD) {
        // Square modules, as large as the box allows.
        mx = my = qMin(box.width() / s.size.width(), (box.height() - textH) / s.size.height());
        drawW = s.size.width() * mx;
        barsH = s.size.height() * my;
    } else {
        // Linear: Zoom is the narrow bar's width in layout pixels, narrowed when the box is too
        // small; the bars take the box's height above the text.
        mx = o.zoom > 0 ? o.zoom : 1;
        if (s.size.width() * mx > box.width()) mx = box.width() / s.size.width();
        drawW = s.size.width() * mx;
        barsH = qMax(1.0, box.height() - textH);
        my = barsH / s.size.height();
    }
    const double x0 = at.x() + (o.hAlign == 1 ? box.width() - drawW : o.hAlign == 2 ? (box.width() - drawW) / 2 : 0);
    // All bars in one call: a PDF gets one "re" per bar and a single fill.
    QVarLengthArray<QRectF, 128> bars;
    bars.reserve(s.bars.size());
    for (const QRectF& b : s.bars) bars.append(QRectF(x0 + b.x() * mx, at.y() + b.y() * my, b.width() * mx, b.height() * my));
    const bool aa = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRects(bars.constData(), int(bars.size()));
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, aa);
    if (textH > 0) {
        p.setFont(o.font.qfont(p.device() ? p.device()->logicalDpiY() : 96.0));
        p.setPen(o.font.color);
        p.drawText(QRectF(x0, at.y() + barsH, drawW, textH), Qt::AlignHCenter | Qt::AlignTop,
                   s.twoD ? data : s.humanText);
    }
    if (rot) p.restore();
}

} // namespace Barcode
