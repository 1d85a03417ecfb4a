#pragma once

#include "FrxTemplate.h"
#include "ReportExpression.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <memory>

// The template read into typed form for layout and painting. Built from the node tree each time
// a report is prepared; the node tree stays the thing that is edited and saved.

constexpr double kPxPerMm = 3.77953;

struct FontSpec
{
    QString name = QStringLiteral("Arial");
    double px = 13; // pixel height at 96 dpi
    int style = 0;  // 1 bold, 2 italic, 4 underline, 8 strike-out
    QColor color = Qt::black;
    int charset = 1;

    // The font to paint with on a device of `dpi` (pixels of the 96-dpi layout grid map 1:1 to
    // painter units). Missing families fall back to an installed Chinese font.
    QFont qfont(double dpi) const;
};

struct FrameSpec
{
    int typ = 0; // 1 left, 2 right, 4 top, 8 bottom
    QColor color = Qt::black;
    double width = 1;
    Qt::PenStyle style = Qt::SolidLine;
    bool doubleLine = false;
    // Each side's own line (Frame.LeftLine.*, ...): the frame's values unless the file says.
    struct Line
    {
        QColor color = Qt::black;
        double width = 1;
        Qt::PenStyle style = Qt::SolidLine;
        bool doubleLine = false;
    };
    Line lines[4]; // left, right, top, bottom
};

// A conditional highlight: when `condition` holds (it may read the memo's own value as Value),
// the memo is painted with this font and fill, or hidden.
struct HighlightSpec
{
    QString source;
    ExprPtr condition;
    bool applyFont = true;
    bool applyFill = true;
    FontSpec font;
    QColor fill; // invalid = leave the fill
    bool visible = true;
};

enum class ObjKind { Memo, SysMemo, Line, Shape, Picture, Barcode, Other };

struct ObjectSpec
{
    ObjKind kind = ObjKind::Memo;
    QString tag;
    QString name;
    QRectF rect; // relative to its band
    bool visible = true;
    FontSpec font;
    FrameSpec frame;
    QColor fill; // invalid = transparent
    int hAlign = 0; // 0 left, 1 right, 2 center, 3 block
    int vAlign = 0; // 0 top, 1 bottom, 2 center
    bool wordWrap = true;
    bool clipped = true;
    bool hideZeros = false;
    double gapX = 2;
    double gapY = 1;
    int rotation = 0;
    int stretch = 0; // 0 don't, 1 actual height, 2 max height
    QString formatKind;
    QString formatStr;
    QList<HighlightSpec> highlights;
    bool autoWidth = false;
    int align = 0; // 0 none, 1 left, 2 right, 3 center, 4 width, 5 bottom, 6 client (of the band)
    QString text;
    CompiledText compiled;
    int shape = 0;
    QImage image;
    bool picStretched = true;
    bool keepAspect = true;
    bool center = false;
    // Barcodes (TfrxBarCodeView, TfrxBarcode2DView): the data comes from Expression when set,
    // else from Text (which may hold [..] expressions).
    QString barType;
    bool showText = true;
    double zoom = 1;
    QString barSource; // Expression as written
    ExprPtr barExpr;
};

enum class BandKind {
    ReportTitle,
    ReportSummary,
    PageHeader,
    PageFooter,
    Header,
    Footer,
    MasterData,
    DetailData,
    SubdetailData,
    GroupHeader,
    GroupFooter,
    ColumnHeader,
    ColumnFooter,
    Overlay,
    Child,
    Other
};

BandKind bandKindOf(const QString& tag);
bool isDataBand(BandKind k);
bool isBandTag(const QString& tag);
bool isObjectTag(const QString& tag);

struct BandSpec
{
    BandKind kind = BandKind::Other;
    QString tag;
    QString name;
    double left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    bool startNewPage = false;
    bool stretched = false;
    QString child;
    int childIndex = -1; // the band `child` names; -1 when none, unknown or closing a cycle
    QString dataSet;
    int rowCount = 0;
    bool printIfDetailEmpty = false;
    bool reprintOnNewPage = false;
    bool printOnFirstPage = true;
    bool printOnLastPage = true;
    bool keepTogether = false; // data band: a record stays on one page with its detail records
    bool keepHeader = false;   // data band: its header stays with the first record
    bool keepFooter = false;   // data band: its footer goes with the last record
    bool allowSplit = false;
    int columns = 1;         // data band: records side by side
    double columnWidth = 0;  // px; 0 = the band's width shared out
    double columnGap = 0;    // px
    QString condition;
    ExprPtr conditionExpr;
    QList<ObjectSpec> objects;

    // Wiring, as indices into the page's bands.
    int header = -1;
    int footer = -1;
    QList<int> groupHeaders; // data band: its group headers, outermost first
    int groupFooter = -1;    // group header: its footer
    int dataBand = -1;       // header/footer/group band: the data band it belongs to
    QList<int> details;      // master: its detail bands; detail: its subdetail bands
    QList<int> aggregates;   // data band: the aggregates that count its rows
};

struct PageSpec
{
    QString name;
    double paperWidth = 210, paperHeight = 297; // mm
    double leftMargin = 10, rightMargin = 10, topMargin = 10, bottomMargin = 10;
    bool landscape = false;
    bool titleBeforeHeader = true;
    int columns = 1;               // the body runs down one column, then the next
    double columnWidth = 0;        // mm; 0 = the printable width shared out
    QList<double> columnPositions; // mm from the left margin; empty = one after the other
    FontSpec font;
    QList<BandSpec> bands;
    int title = -1, summary = -1, pageHeader = -1, pageFooter = -1, columnHeader = -1, columnFooter = -1,
        overlay = -1, pageObjects = -1;
    QList<int> masters;
    QSizeF sizePx() const { return {paperWidth * kPxPerMm, paperHeight * kPxPerMm}; }
};

struct AggregateInfo
{
    ExprNode* node = nullptr;
    int page = 0;
    int hostBand = -1; // band holding the memo
    int dataBand = -1; // band whose rows are counted
};

// A report variable of the template (<Variables><item Name="" Value=""/>): its value is an
// expression, evaluated where it is used.
struct VariableSpec
{
    QString name;
    QString source;
    ExprPtr expr; // null: no value in the template (the host may hand one in)
};

struct TemplateSpec
{
    QList<PageSpec> pages;
    QList<VariableSpec> variables;
    QList<AggregateInfo> aggregates;
    QStringList warnings; // wiring errors and the like
    bool usesTotalPages = false;
    QString noPagesReason; // why there is nothing to lay out, when there is not

    static std::shared_ptr<TemplateSpec> build(const ReportTemplate& t);
};

// Helpers shared with the designer.
QColor frxColor(const QString& text, const QColor& fallback);
QString frxColorText(const QColor& c);
FontSpec readFont(const FrxNode& n, const FontSpec& parent);
ObjectSpec readObject(const FrxNode& n, const FontSpec& parentFont);
