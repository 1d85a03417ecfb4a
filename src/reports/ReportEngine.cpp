/*
 * Lays a report template out against its datasets into prepared pages of positioned items. Run
 * walks each page spec, placing title, headers, data bands with their details, groups and footers,
 * summary, and page footer from top to bottom. build() evaluates a band's objects, stretches and
 * aligns them, and emitBand() copies them onto the current page at the layout position. Run is
 * also the expression context, answering fields, variables and aggregates from the current layout
 * state. That state (y, bottom, column, multi-column row, aggregates, repeated headers) can be
 * snapshotted and restored, so a block can be laid out again on the next column or page.
 */
#include "ReportEngine.h"

#include "Barcode.h"
#include "data/Clock.h"

#include <QFontMetricsF>
#include <QHash>
#include <QSet>
#include <QTextLayout>
#include <atomic>
#include <optional>
#include <cmath>

namespace {

// Each Run takes the next value as its token; starting at 1 means no token equals a null pointer,
// and the atomic increment gives concurrent runs distinct tokens.
std::atomic<quintptr> g_generation{1};

class Run : public ExprContext
{
public:
    // maxPages is clamped to at least 1. The small image is only a paint device for font metrics
    // and text layout.
    Run(TemplateSpec& spec, ReportData& data, int totalPages, int maxPages)
        : m_spec(spec), m_data(data), m_total(totalPages), m_token(reinterpret_cast<const void*>(g_generation++)),
          m_measure(8, 8, QImage::Format_ARGB32), m_maxPages(qMax(1, maxPages))
    {
        // 3780 dots per metre is about 96 dpi (3780 / 39.37), the same resolution the fonts are
        // built for with qfont(96), so measured sizes match.
        m_measure.setDotsPerMeterX(3780);
        m_measure.setDotsPerMeterY(3780);
        // One accumulator per aggregate in the spec, indexed by the aggregate id that
        // ExprNode::aggId carries.
        m_aggs.resize(spec.aggregates.size());
    }

    // The result: one entry per output page, items already in page coordinates.
    QList<PreparedPage> pages;
    // Warnings in the order they first occurred, each only once (see warn).
    QStringList warnings;
    // Names of page specs that asked for data and found none of it.
    QStringList unfilledPages;

    // Each page spec starts a fresh page, runs its master bands in order, places its summary,
    // closes any open multi-column row and finishes its last page. Page numbers continue from one
    // page spec to the next, because m_pageNo is never reset. Once stop() has been called, no
    // further page spec is started.
    void run()
    {
        for (int p = 0; p < m_spec.pages.size() && !m_stopped; ++p) {
            m_page = &m_spec.pages[p];
            m_wanted = m_filled = 0;
            m_hostAggs.clear();
            for (int id = 0; id < m_spec.aggregates.size(); ++id)
                if (m_spec.aggregates[id].page == p) m_hostAggs[m_spec.aggregates[id].hostBand] << id;
            m_bandLine = QList<int>(m_page->bands.size(), 0);
            m_activeHeaders.clear();
            startPage(true);
            for (int m : m_page->masters) runData(m);
            if (m_page->summary >= 0) place(m_page->summary, false);
            flushAcross();
            if (!m_stopped) finishPage(true);
            // Example: 3 field lookups with 0 found lists the page; 3 lookups with 1 found does
            // not.
            if (m_wanted > 0 && m_filled == 0) unfilledPages << m_page->name;
        }
    }

    // ---- ExprContext
    QVariant field(const ExprNode& n, bool* ok) override
    {
        // The dataset and column are resolved once per run and cached in the node. A node still
        // bound to an earlier run's token is resolved again, so a second run over different data
        // does not reuse stale pointers.
        if (n.boundTo != m_token) {
            n.boundTo = m_token;
            n.ds = m_data.find(n.name);
            n.column = n.ds ? n.ds->fieldIndex(n.name2) : -1;
        }
        // Every lookup counts as wanted and every found one as filled; run() compares the two per
        // page.
        ++m_wanted;
        if (!n.ds || n.column < 0) {
            if (ok) *ok = false;
            return {};
        }
        ++m_filled;
        return n.ds->value(n.ds->current, n.column);
    }

    // Looked up case-insensitively in this order: built-ins, then the host's variables, then the
    // template's own variables. "Page#" and similar are aliases of the plain names.
    QVariant variable(const QString& name, bool* ok) override
    {
        const QString v = name.toLower();
        if (v == QLatin1String("page") || v == QLatin1String("page#")) return m_pageNo;
        // In the first of prepare's two passes this is 0; only the second pass sees the real page
        // count.
        if (v == QLatin1String("totalpages") || v == QLatin1String("totalpages#")) return m_total;
        if (v == QLatin1String("line") || v == QLatin1String("line#")) return m_line;
        if (v == QLatin1String("date")) return Clock::today().toString(QStringLiteral("yyyy-MM-dd"));
        if (v == QLatin1String("time")) return Clock::now().time().toString(QStringLiteral("HH:mm:ss"));
        if (v == QLatin1String("true")) return true;
        if (v == QLatin1String("false")) return false;
        // Only set while highlight conditions are being evaluated; elsewhere "Value" falls through
        // to the user variables.
        if (v == QLatin1String("value") && m_memoValue) return *m_memoValue;
        // What the host hands in (company profile, the print call) comes before the template's
        // own value, as a program setting a report variable overrides it.
        for (auto it = m_data.variables.cbegin(); it != m_data.variables.cend(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
        for (const VariableSpec& var : m_spec.variables) {
            if (var.name.compare(name, Qt::CaseInsensitive) != 0) continue;
            // A template variable with no compiled expression gives an empty string rather than a
            // failure.
            if (!var.expr) return QString();
            // A variable whose value names itself, directly or not, stops here.
            if (m_varDepth >= 16) {
                warn(QStringLiteral("变量 %1 的值引用了自身").arg(var.name));
                if (ok) *ok = false;
                return {};
            }
            ++m_varDepth;
            const QVariant out = ReportExpression::evaluate(*var.expr, *this, ok);
            --m_varDepth;
            return out;
        }
        if (ok) *ok = false;
        return {};
    }

    // An out-of-range id gives 0. MIN and MAX give 0 until a value was accumulated, and AVG gives
    // 0 for no records. Any name other than COUNT, AVG, MIN and MAX is treated as SUM. Example:
    // values 2 and 4 give SUM 6, COUNT 2, AVG 3, MIN 2, MAX 4.
    QVariant aggregate(const ExprNode& n) override
    {
        if (n.aggId < 0 || n.aggId >= m_aggs.size()) return 0.0;
        const Agg& a = m_aggs[n.aggId];
        if (n.name == QLatin1String("COUNT")) return a.count;
        if (n.name == QLatin1String("AVG")) return a.count ? a.sum / a.count : 0.0;
        if (n.name == QLatin1String("MIN")) return a.any ? a.min : 0.0;
        if (n.name == QLatin1String("MAX")) return a.any ? a.max : 0.0;
        return a.sum;
    }

private:
    struct Agg
    {
        // `any` tells whether min and max already hold a real value, since 0 is also a valid
        // minimum.
        double sum = 0, min = 0, max = 0;
        int count = 0;
        bool any = false;
    };
    struct Built
    {
        // Items in band coordinates. height is the band's height after stretching.
        QList<PreparedItem> items;
        double height = 0;
    };

    // The same text is reported only once, however many records trigger it.
    void warn(const QString& w)
    {
        if (!m_warned.contains(w)) {
            m_warned.insert(w);
            warnings << w;
        }
    }

    // Segments are concatenated in order. A broken or failing expression shows as "[?source]" and
    // warns instead of aborting the report. firstValue receives the first successfully evaluated
    // value; for plain text it is the text itself. That value becomes "Value" for highlight
    // conditions.
    QString evalText(const ObjectSpec& o, QVariant* firstValue = nullptr)
    {
        if (!o.compiled.hasExpressions) {
            if (firstValue) *firstValue = o.text;
            return o.text;
        }
        QString out;
        for (const auto& seg : o.compiled.segments) {
            if (!seg.expr && !seg.broken) {
                out += seg.literal;
                continue;
            }
            bool ok = true;
            QVariant v;
            if (!seg.broken) v = ReportExpression::evaluate(*seg.expr, *this, &ok);
            if (seg.broken || !ok) {
                out += QStringLiteral("[?%1]").arg(seg.source);
                warn(QStringLiteral("无法计算的表达式：[%1]（%2）").arg(seg.source, o.name));
                continue;
            }
            if (firstValue && !firstValue->isValid()) *firstValue = v;
            if (o.hideZeros) {
                bool num = false;
                // A value that converts to numeric zero adds nothing. Text that is not a number
                // has num false and is kept.
                if (ReportExpression::toNumber(v, &num) == 0 && num) continue;
            }
            if (!seg.formatKind.isNull()) {
                // Any format letter other than 'n' or 'd' selects boolean formatting.
                const QString kind = seg.formatKind == QLatin1Char('n')   ? QStringLiteral("fkNumeric")
                                     : seg.formatKind == QLatin1Char('d') ? QStringLiteral("fkDateTime")
                                                                          : QStringLiteral("fkBoolean");
                out += ReportExpression::format(v, kind, seg.format);
            } else {
                out += ReportExpression::format(v, o.formatKind, o.formatStr);
            }
        }
        return out;
    }

    QString barcodeData(const ObjectSpec& o)
    {
        // A barcode without its own data expression encodes its memo-style text.
        if (o.barSource.isEmpty()) return evalText(o);
        // A source with no compiled expression counts as failing, so the bar data becomes the
        // "[?source]" marker and a warning is issued.
        bool ok = !!o.barExpr;
        QVariant v;
        if (o.barExpr) v = ReportExpression::evaluate(*o.barExpr, *this, &ok);
        if (!ok) {
            warn(QStringLiteral("无法计算的表达式：[%1]（%2）").arg(o.barSource, o.name));
            return QStringLiteral("[?%1]").arg(o.barSource);
        }
        return ReportExpression::plainText(v);
    }

    const QFontMetricsF& metrics(const ObjectSpec& o)
    {
        auto it = m_metrics.find(&o);
        // Cached per object address for the whole run. Highlight copies are separate objects and
        // therefore get entries of their own.
        if (it == m_metrics.end()) it = m_metrics.insert(&o, std::make_shared<QFontMetricsF>(o.font.qfont(96), &m_measure));
        return **it;
    }

    double textHeight(const ObjectSpec& o, const QString& text, double width)
    {
        // Horizontal gaps are taken from the width (never below 1 px), and the 1e6 height leaves
        // the measure unconstrained. Vertical gaps plus 1 px are added. Example: two 15 px lines
        // with gapY 2 give 30 + 4 + 1 = 35.
        if (text.isEmpty()) return 0;
        const int flags = o.wordWrap ? Qt::TextWordWrap : 0;
        const QRectF r = metrics(o).boundingRect(QRectF(0, 0, qMax(1.0, width - 2 * o.gapX), 1e6), flags, text);
        return r.height() + 2 * o.gapY + 1;
    }

    // Objects that are invisible, or hidden by a highlight, produce no item at all. Items other
    // than memos and barcodes are copied with their design rectangle.
    Built build(int bi)
    {
        const BandSpec& band = m_page->bands[bi];
        Built b;
        b.height = band.height;
        bool anyMax = false;
        for (const ObjectSpec& o : band.objects) {
            if (!o.visible) continue;
            PreparedItem item;
            item.object = &o;
            item.rect = o.rect;
            if (o.kind == ObjKind::Memo || o.kind == ObjKind::SysMemo) {
                QVariant value;
                item.text = evalText(o, &value);
                if (!o.highlights.isEmpty() && !highlight(o, value, item)) continue;
                if (o.autoWidth) {
                    const QRectF r = metrics(o).boundingRect(QRectF(0, 0, 1e6, 1e6), 0, item.text);
                    // Measured as one unwrapped line (flags 0, 1e6 wide), so the memo's width fits
                    // its whole text.
                    item.rect.setWidth(r.width() + 2 * o.gapX + 1);
                }
                // Stretching only grows a memo, never shrinks it below its design height.
                if (o.stretch == 1 || (o.stretch == 2)) {
                    const double h = textHeight(o, item.text, o.rect.width());
                    if (h > item.rect.height()) item.rect.setHeight(h);
                    // The band grows to its lowest stretched object. Example: a band 20 high with
                    // a memo at top 5 growing to 30 becomes 35 high.
                    b.height = qMax(b.height, item.rect.bottom());
                }
                if (o.stretch == 2) anyMax = true;
            } else if (o.kind == ObjKind::Barcode) {
                item.text = barcodeData(o);
                // Encoding here only reports problems; the item carries the data text and the
                // symbol is not kept.
                const Barcode::Symbol sym = Barcode::encode(o.barType, item.text);
                if (!sym.ok) warn(QStringLiteral("条码 %1（%2）无法绘制：%3").arg(o.name, o.barType, sym.error));
                else if (!sym.note.isEmpty()) warn(QStringLiteral("条码 %1：%2").arg(o.name, sym.note));
            }
            b.items << item;
        }
        // Stretch mode 2 objects reach down to the band's final bottom. In the example above, a
        // memo at top 5 becomes 30 high.
        if (anyMax)
            for (PreparedItem& it : b.items)
                if (it.object->stretch == 2) it.rect.setHeight(b.height - it.rect.top());
        // Align modes place an object against the band as laid out (after stretching).
        for (PreparedItem& it : b.items) {
            QRectF& r = it.rect;
            // 1 left, 2 right, 3 centred horizontally, 4 full band width, 5 bottom of the
            // stretched band, 6 the whole band.
            switch (it.object->align) {
            case 1: r.moveLeft(0); break;
            case 2: r.moveLeft(band.width - r.width()); break;
            case 3: r.moveLeft((band.width - r.width()) / 2); break;
            case 4: r = QRectF(0, r.top(), band.width, r.height()); break;
            case 5: r.moveTop(b.height - r.height()); break;
            case 6: r = QRectF(0, 0, band.width, b.height); break;
            default: break;
            }
        }
        return b;
    }

    // Applies the highlights whose condition holds; false when one of them hides the memo.
    bool highlight(const ObjectSpec& o, const QVariant& value, PreparedItem& item)
    {
        // A styled copy of the object is made only when the first condition holds. Later holding
        // conditions override font and fill in order. Conditions that fail to evaluate are skipped
        // with a warning.
        std::shared_ptr<ObjectSpec> styled;
        m_memoValue = &value;
        bool visible = true;
        for (const HighlightSpec& h : o.highlights) {
            if (!h.condition) continue;
            bool ok = true;
            const QVariant v = ReportExpression::evaluate(*h.condition, *this, &ok);
            if (!ok) {
                warn(QStringLiteral("无法计算的高亮条件：%1（%2）").arg(h.source, o.name));
                continue;
            }
            if (!ReportExpression::toBool(v)) continue;
            if (!h.visible) visible = false;
            if (!styled) styled = std::make_shared<ObjectSpec>(o);
            if (h.applyFont) styled->font = h.font;
            // A highlight fill is applied only when it is a valid colour.
            if (h.applyFill && h.fill.isValid()) styled->fill = h.fill;
        }
        m_memoValue = nullptr;
        if (styled) {
            // The item owns the copy through the shared pointer, so item.object stays valid in
            // every copy of the item.
            item.styled = styled;
            item.object = styled.get();
        }
        return visible;
    }

    // Only the first reason is recorded. Layout methods test m_stopped and leave the remaining
    // pages undone.
    void stop(const QString& why)
    {
        if (m_stopped) return;
        m_stopped = true;
        warn(why);
    }

    // Nothing is added once layout stopped or when startPage refused to create a page. Items move
    // from band coordinates to the page by the left margin, the band's own left offset, the column
    // offset dx and the y position.
    void emitBand(const Built& b, int bi, double y, double dx = 0)
    {
        if (m_stopped || pages.isEmpty()) return;
        m_items += b.items.size();
        // The count is checked before copying, so the band that would pass the cap is not added.
        if (m_items > kMaxItems) {
            stop(QStringLiteral("报表内容超过 %1 个对象，已停止排版：请检查模板（数据带是否重复绑定同一数据集，或带的高度为 0）").arg(kMaxItems));
            return;
        }
        const double x0 = m_page->leftMargin * kPxPerMm + m_page->bands[bi].left + dx;
        PreparedPage& pg = pages.last();
        for (const PreparedItem& it : b.items) {
            PreparedItem copy = it;
            copy.rect.translate(x0, y);
            pg.items << copy;
        }
    }

    // Page and column footers clear their aggregates only at a page end (pageEnd true); other
    // bands clear theirs right after they print. Report title and summary never clear theirs, and
    // aggregates whose node has flag bit 2 keep running.
    void resetHosted(int bi, bool pageEnd)
    {
        const BandKind k = m_page->bands[bi].kind;
        const bool pageBand = k == BandKind::PageFooter || k == BandKind::ColumnFooter;
        if (pageBand != pageEnd) return;
        if (k == BandKind::ReportSummary || k == BandKind::ReportTitle) return;
        for (int id : m_hostAggs.value(bi))
            if (!(m_spec.aggregates[id].node->flags & 2)) m_aggs[id] = Agg();
    }

    // COUNT only counts. Other aggregates evaluate their first argument; a record whose argument
    // fails or is not numeric still raises count and adds what toNumber returns, so AVG divides by
    // all records.
    void accumulate(int bi)
    {
        for (int id : m_page->bands[bi].aggregates) {
            const ExprNode& n = *m_spec.aggregates[id].node;
            Agg& a = m_aggs[id];
            if (n.name == QLatin1String("COUNT")) {
                ++a.count;
                continue;
            }
            bool ok = true;
            const QVariant v = n.args.isEmpty() ? QVariant() : ReportExpression::evaluate(*n.args[0], *this, &ok);
            bool num = false;
            const double d = ReportExpression::toNumber(v, &num);
            if (!ok) warn(QStringLiteral("无法计算的汇总：%1").arg(n.name));
            a.sum += d;
            ++a.count;
            // The first value sets both min and max.
            if (!a.any || d < a.min) a.min = d;
            if (!a.any || d > a.max) a.max = d;
            a.any = true;
        }
    }

    // Left edge of the current page column, from the left margin.
    double columnX() const
    {
        if (m_column == 0) return 0;
        // Explicit column positions are in millimetres from the left margin.
        if (m_column < m_page->columnPositions.size()) return m_page->columnPositions[m_column] * kPxPerMm;
        // Without positions, columns are equal: the set width, else the printable width divided by
        // the column count. Example: paper 210 mm with 10 mm margins and 2 columns puts column 1
        // at 95 mm.
        const double w = m_page->columnWidth > 0
                             ? m_page->columnWidth
                             : (m_page->paperWidth - m_page->leftMargin - m_page->rightMargin) / m_page->columns;
        return m_column * w * kPxPerMm;
    }

    // The body goes on in the next page column, or on a new page after the last one.
    void nextColumnOrPage()
    {
        // The next column starts at m_columnTop, below the page's headers. After the last column a
        // new page is started.
        if (m_column + 1 < m_page->columns) {
            ++m_column;
            m_y = m_columnTop;
            m_hasBody = false;
            return;
        }
        newPage();
    }

    // Records of a multi-column data band go side by side; the row's tallest record moves the
    // body down once the row is full or another band comes.
    // AllowSplit: what fits stays on this page (a memo cut between its lines), the rest goes on
    // at the top of the next column or page, as often as needed. Returns the last part.
    Built split(Built b, int bi)
    {
        // Each pass cuts the band at the room left. Items wholly above the cut stay; items wholly
        // below move up by the room; a straddling memo is cut after a whole line. Other straddling
        // items move whole to the top of the remaining part.
        while (m_y + b.height > m_bottom + 0.01 && !m_stopped) {
            const double room = m_bottom - m_y;
            if (room < 2) {
                if (!m_hasBody) break; // a page with no room at all: nothing to gain
                nextColumnOrPage();
                continue;
            }
            Built now, rest;
            now.height = room;
            // Example: a band 300 high with 120 px of room leaves parts of 120 and 180.
            rest.height = b.height - room;
            for (PreparedItem& it : b.items) {
                if (it.rect.bottom() <= room + 0.01) {
                    now.items << it;
                } else if (it.rect.top() >= room - 0.01) {
                    it.rect.translate(0, -room);
                    rest.items << it;
                } else if ((it.object->kind == ObjKind::Memo || it.object->kind == ObjKind::SysMemo) && !it.text.isEmpty()) {
                    // The head keeps the lines that fit and ends at the page bottom. The tail
                    // starts at the top of the next part with the remaining height.
                    const int cut = fittingText(*it.object, it.text, it.rect.width(), room - it.rect.top());
                    PreparedItem head = it, tail = it;
                    head.text = it.text.left(cut);
                    head.rect.setBottom(room);
                    tail.text = it.text.mid(cut);
                    tail.rect = QRectF(it.rect.left(), 0, it.rect.width(), it.rect.bottom() - room);
                    // When not even one line fits, only the tail is kept.
                    if (!head.text.isEmpty()) now.items << head;
                    rest.items << tail;
                } else if (it.rect.top() <= 0.01) {
                    now.items << it; // already at the top of a page: cannot move further up
                } else {
                    // Lines, pictures, barcodes: whole, at the top of the next part.
                    it.rect.moveTop(0);
                    rest.items << it;
                    // An item moved whole can make the remaining part taller than the plain
                    // difference.
                    rest.height = qMax(rest.height, it.rect.height());
                }
            }
            emitBand(now, bi, m_y, columnX());
            m_hasBody = true;
            nextColumnOrPage();
            b = std::move(rest);
        }
        return b;
    }

    // How much of `text` fits in `height` of a memo `width` wide: cut after a whole line.
    int fittingText(const ObjectSpec& o, const QString& text, double width, double height)
    {
        QString lines = text;
        // QTextLayout does not break at '\n' the way drawText does; a line separator makes it
        // break there as well.
        lines.replace(u'\n', QChar::LineSeparator); // as drawText breaks them
        QTextLayout layout(lines, o.font.qfont(96), &m_measure);
        QTextOption opt;
        opt.setWrapMode(o.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(opt);
        layout.beginLayout();
        double y = o.gapY;
        int cut = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(qMax(1.0, width - 2 * o.gapX));
            // Example: height 50, gapY 2 and 15 px lines: line ends at 17, 32 and 47 pass the 48
            // limit check, and the fourth (62) does not, so three lines fit.
            if (y + line.height() > height - o.gapY + 0.01) break;
            y += line.height();
            cut = line.textStart() + line.textLength();
        }
        layout.endLayout();
        return cut;
    }

    void placeAcross(int bi)
    {
        const BandSpec& band = m_page->bands[bi];
        // A row in progress of another band, or a full row, is closed first so that this record
        // starts a new row.
        if (m_across != bi || m_acrossCol >= band.columns) flushAcross();
        Built b = build(bi);
        if (m_across < 0) {
            // A new row that does not fit moves on, unless the page has no body yet.
            if (m_hasBody && m_y + b.height > m_bottom + 0.01) {
                nextColumnOrPage();
                if (m_stopped) return;
                // Rebuilt so that expressions such as Page see the new page.
                b = build(bi);
            }
            m_across = bi;
            m_acrossCol = 0;
            m_acrossHeight = 0;
        }
        // Example: band width 600, 3 columns, gap 10: each record is 200 wide and the third starts
        // 420 to the right.
        const double cw = band.columnWidth > 0 ? band.columnWidth : band.width / band.columns;
        emitBand(b, bi, m_y, columnX() + m_acrossCol * (cw + band.columnGap));
        // The row is as tall as its tallest record; flushAcross moves y down by that height.
        m_acrossHeight = qMax(m_acrossHeight, b.height);
        ++m_acrossCol;
        m_hasBody = true;
        accumulate(bi);
        resetHosted(bi, false);
        if (m_acrossCol >= band.columns) flushAcross();
    }

    void flushAcross()
    {
        if (m_across < 0) return;
        m_across = -1;
        // y advances only when the row closes, so all records of a row share the same top.
        m_y += m_acrossHeight;
        m_acrossHeight = 0;
    }

    // `forced` marks headers and titles placed by startPage. These are never moved or split,
    // ignore the column offset, and do not count as body.
    void place(int bi, bool forced)
    {
        if (m_stopped) return;
        const BandSpec& band = m_page->bands[bi];
        if (!band.visible) return;
        // Multi-column data bands without details lay their records side by side.
        if (!forced && isDataBand(band.kind) && band.columns > 1 && band.details.isEmpty()) {
            placeAcross(bi);
            return;
        }
        if (bi != m_across) flushAcross();
        // Data bands handle startNewPage per record in runData.
        if (band.startNewPage && !isDataBand(band.kind) && m_hasBody && !forced) newPage();
        Built b = build(bi);
        if (!forced && band.allowSplit && m_y + b.height > m_bottom + 0.01) {
            b = split(std::move(b), bi);
            if (m_stopped) return;
        } else if (!forced && m_hasBody && m_y + b.height > m_bottom + 0.01) {
            nextColumnOrPage();
            if (m_stopped) return;
            b = build(bi);
        }
        if (!forced && m_y + b.height > m_bottom + 0.01)
            warn(QStringLiteral("带 %1 比一页可用的高度还高，超出的部分不会拆到下一页").arg(band.name));
        emitBand(b, bi, m_y, forced ? 0 : columnX());
        m_y += b.height;
        if (!forced) m_hasBody = true;
        if (isDataBand(band.kind)) accumulate(bi);
        resetHosted(bi, false);
        // A child band follows its parent immediately, with the same forced flag.
        if (band.childIndex >= 0) place(band.childIndex, forced);
    }

    // The body's bottom is reserved for the page footer and column footer heights. Overlay and
    // page objects are drawn at the top margin without moving y. Titles and headers are then
    // stacked, and m_columnTop marks where the body starts.
    void startPage(bool firstOfSpec)
    {
        // Past the cap no page is added; layout stops and later bands are dropped by emitBand.
        if (pages.size() >= m_maxPages) {
            stop(QStringLiteral("报表超过 %1 页，已在第 %1 页停止：请检查模板（数据带是否重复绑定同一数据集）").arg(m_maxPages));
            return;
        }
        ++m_pageNo;
        m_column = 0;
        m_across = -1;
        PreparedPage pg;
        pg.sizeMm = QSizeF(m_page->paperWidth, m_page->paperHeight);
        pg.landscape = m_page->landscape;
        pages << pg;
        const QSizeF size = m_page->sizePx();
        m_y = m_page->topMargin * kPxPerMm;
        m_bottom = size.height() - m_page->bottomMargin * kPxPerMm;
        if (m_page->pageFooter >= 0) m_bottom -= m_page->bands[m_page->pageFooter].height;
        if (m_page->columnFooter >= 0) m_bottom -= m_page->bands[m_page->columnFooter].height;
        m_hasBody = false;
        const int savedLine = m_line;
        if (m_page->overlay >= 0) emitBand(build(m_page->overlay), m_page->overlay, m_y);
        if (m_page->pageObjects >= 0) emitBand(build(m_page->pageObjects), m_page->pageObjects, m_y);
        if (firstOfSpec && m_page->title >= 0 && m_page->titleBeforeHeader) place(m_page->title, true);
        // The page header is left off the report's first page unless it is set to print there.
        if (m_page->pageHeader >= 0 && (m_pageNo > 1 || m_page->bands[m_page->pageHeader].printOnFirstPage))
            place(m_page->pageHeader, true);
        if (firstOfSpec && m_page->title >= 0 && !m_page->titleBeforeHeader) place(m_page->title, true);
        if (m_page->columnHeader >= 0) place(m_page->columnHeader, true);
        // Continuation pages repeat the headers of still-open data bands that are marked
        // reprintOnNewPage.
        if (!firstOfSpec)
            for (int h : m_activeHeaders) place(h, true);
        // Later columns of this page start here, below all headers.
        m_columnTop = m_y;
        m_line = savedLine;
    }

    void finishPage(bool last)
    {
        flushAcross();
        if (m_page->pageFooter >= 0) {
            const BandSpec& f = m_page->bands[m_page->pageFooter];
            // The footer is drawn at a fixed position just above the bottom margin, whatever y has
            // reached. On the last page it prints only if printOnLastPage is set.
            if ((m_pageNo > 1 || f.printOnFirstPage) && (!last || f.printOnLastPage) && f.visible) {
                const Built b = build(m_page->pageFooter);
                emitBand(b, m_page->pageFooter, m_page->sizePx().height() - m_page->bottomMargin * kPxPerMm - f.height);
            }
            // Footer aggregates are cleared at each page end, even when the footer itself was not
            // printed.
            resetHosted(m_page->pageFooter, true);
        }
        if (m_page->columnFooter >= 0) resetHosted(m_page->columnFooter, true);
    }

    void newPage()
    {
        if (m_stopped) return;
        finishPage(false);
        startPage(false);
    }

    QVariant groupValue(int g)
    {
        const BandSpec& gb = m_page->bands[g];
        // Without a condition the value is invalid for every record, so the group changes only at
        // the first record.
        if (!gb.conditionExpr) return {};
        bool ok = true;
        const QVariant v = ReportExpression::evaluate(*gb.conditionExpr, *this, &ok);
        if (!ok) warn(QStringLiteral("无法计算的分组条件：%1").arg(gb.condition));
        return v;
    }

    void closeGroups(const BandSpec& band, int from)
    {
        // Groups are closed innermost first, from the last header down to level `from`.
        for (int k = band.groupHeaders.size() - 1; k >= from; --k) {
            const int f = m_page->bands[band.groupHeaders[k]].groupFooter;
            if (f >= 0) place(f, false);
        }
    }

    // Master bands take every dataset row in order, detail bands the rows detailRows gives for the
    // master's current row, and bands without a dataset rowCount virtual records. A band bound to
    // a missing dataset warns and prints nothing.
    void runData(int bi)
    {
        if (m_stopped) return;
        const BandSpec& band = m_page->bands[bi];
        ReportDataset* ds = band.dataSet.isEmpty() ? nullptr : m_data.find(band.dataSet);
        if (!band.dataSet.isEmpty()) ++m_wanted;
        QList<int> rows;
        if (ds) {
            ++m_filled;
            if (band.kind == BandKind::MasterData) {
                rows.reserve(ds->rows.size());
                for (int i = 0; i < ds->rows.size(); ++i) rows << i;
            } else {
                rows = m_data.detailRows(*ds);
            }
        } else if (!band.dataSet.isEmpty()) {
            warn(QStringLiteral("数据集“%1”不存在（%2）").arg(band.dataSet, band.name));
            return;
        } else {
            for (int i = 0; i < band.rowCount; ++i) rows << i;
        }
        // With printIfDetailEmpty the header and footer still print for an empty dataset; closeAll
        // then has no groups to close.
        if (rows.isEmpty() && !band.printIfDetailEmpty) return;

        // Line is restored at the end, so an outer band sees its own record number again after its
        // details ran.
        const int outerLine = m_line;
        // KeepHeader: the header goes with the first record to wherever that lands.
        std::optional<Snapshot> headerSnap;
        if (band.header >= 0) {
            if (band.keepHeader) headerSnap = snapshot();
            placeHeader(band);
        }
        QVariantList groupValues(band.groupHeaders.size());
        int prev = -1;
        auto runRecord = [&](int i) {
            const int r = rows[i];
            if (ds) ds->current = r;
            m_line = i + 1;
            int changed = -1;
            for (int g = 0; g < band.groupHeaders.size(); ++g) {
                const QVariant v = groupValue(band.groupHeaders[g]);
                // Only the outermost changed level counts. Example: grouping by region and city,
                // with the region unchanged and the city changed, gives changed 1, so only the
                // city footer closes and the city header reopens.
                if (i == 0 || v != groupValues[g]) {
                    changed = g;
                    break;
                }
            }
            if (changed >= 0) {
                if (i > 0) {
                    // Footers are placed with the previous record current, so they show the
                    // closing group's values.
                    if (ds) ds->current = prev;
                    closeGroups(band, changed);
                    if (ds) ds->current = r;
                }
                for (int g = changed; g < band.groupHeaders.size(); ++g) {
                    groupValues[g] = groupValue(band.groupHeaders[g]);
                    place(band.groupHeaders[g], false);
                }
            }
            if (band.startNewPage && i > 0) newPage();
            m_line = i + 1;
            place(bi, false);
            for (int d : band.details) {
                runData(d);
                // The detail run leaves its dataset on its last row; restoring r matters when the
                // detail is bound to this band's own dataset.
                if (ds) ds->current = r;
            }
            m_line = i + 1;
            prev = r;
        };
        // A record laid out again after a rollback starts from the state it first started from.
        struct Start
        {
            Snapshot snap;
            QVariantList groupValues;
            int prev;
        };
        std::optional<Start> last;
        for (int i = 0; i < rows.size() && !m_stopped; ++i) {
            const bool withHeader = i == 0 && headerSnap;
            // For the first record with KeepHeader, the starting point is before the header, so
            // the header moves together with the record.
            const Start start{withHeader ? *headerSnap : snapshot(), groupValues, prev};
            // KeepFooter remembers where the last record started.
            if (band.keepFooter && i == rows.size() - 1) last = start;
            runRecord(i);
            // KeepTogether keeps a record with its detail records.
            const bool keep = withHeader || (band.keepTogether && !band.details.isEmpty());
            // Only a block that spilled onto another page or column is redone, and only if a fresh
            // page would start it higher; otherwise it would move on forever.
            if (keep && !m_stopped && movedOn(start.snap) && roomAhead(start.snap)) {
                restore(start.snap);
                groupValues = start.groupValues;
                prev = start.prev;
                nextColumnOrPage();
                // The restore removed the header too, so it is placed again before the record.
                if (withHeader) placeHeader(band);
                runRecord(i);
            }
        }
        auto closeAll = [&] {
            if (rows.isEmpty()) return;
            if (ds) ds->current = prev;
            closeGroups(band, 0);
        };
        closeAll();
        if (band.footer >= 0) {
            // KeepFooter: a footer that does not fit takes the last record with it.
            if (last && !m_stopped && roomAhead(last->snap) && m_hasBody
                && m_y + build(band.footer).height > m_bottom + 0.01) {
                restore(last->snap);
                groupValues = last->groupValues;
                prev = last->prev;
                nextColumnOrPage();
                runRecord(int(rows.size()) - 1);
                closeAll();
            }
            place(band.footer, false);
        }
        // Once the band is finished its header stops repeating on new pages.
        if (band.header >= 0) m_activeHeaders.removeAll(band.header);
        m_line = outerLine;
    }

    void placeHeader(const BandSpec& band)
    {
        place(band.header, false);
        // Added once even if the band runs again for another master record.
        if (m_page->bands[band.header].reprintOnNewPage && !m_activeHeaders.contains(band.header))
            m_activeHeaders << band.header;
    }

    // Where layout stands, to lay a block out again on the next page or column.
    struct Snapshot
    {
        // pages and items are the page count and the last page's item count, so restore can
        // truncate to them; itemCount is the running total checked against kMaxItems.
        qsizetype pages = 0, items = 0, itemCount = 0;
        double y = 0, bottom = 0, columnTop = 0, acrossHeight = 0;
        bool hasBody = false;
        int pageNo = 0, column = 0, across = -1, acrossCol = 0, line = 0;
        QList<Agg> aggs;
        QList<int> activeHeaders;
    };
    Snapshot snapshot() const
    {
        return {pages.size(), pages.isEmpty() ? 0 : pages.last().items.size(), m_items, m_y, m_bottom, m_columnTop,
                m_acrossHeight, m_hasBody, m_pageNo, m_column, m_across, m_acrossCol, m_line, m_aggs, m_activeHeaders};
    }
    // A block moved on when the page count or the column changed since the snapshot.
    bool movedOn(const Snapshot& s) const { return pages.size() != s.pages || m_column != s.column; }
    // Whether a fresh page would start the block higher than it started: not when it started at
    // the top of a page's body already (it would only move on and on).
    bool roomAhead(const Snapshot& s) const
    {
        // The body top is the top margin plus the page header and column header heights; the title
        // is not counted.
        double top = m_page->topMargin * kPxPerMm;
        if (m_page->pageHeader >= 0) top += m_page->bands[m_page->pageHeader].height;
        if (m_page->columnHeader >= 0) top += m_page->bands[m_page->columnHeader].height;
        return s.hasBody || s.y > top + 0.01;
    }
    // Puts back the layout position, page and item counts, aggregates and repeated headers.
    // Warnings, cached metrics, dataset current rows and m_stopped stay as they are; the caller
    // restores group values itself.
    void restore(const Snapshot& s)
    {
        while (pages.size() > s.pages) pages.removeLast();
        // Pages added after the snapshot are gone, so the snapshot's last page is last again and
        // is cut back to its item count.
        if (!pages.isEmpty()) pages.last().items.resize(s.items);
        m_items = s.itemCount;
        m_y = s.y;
        m_bottom = s.bottom;
        m_columnTop = s.columnTop;
        m_acrossHeight = s.acrossHeight;
        m_hasBody = s.hasBody;
        m_pageNo = s.pageNo;
        m_column = s.column;
        m_across = s.across;
        m_acrossCol = s.acrossCol;
        m_line = s.line;
        m_aggs = s.aggs;
        m_activeHeaders = s.activeHeaders;
    }

    TemplateSpec& m_spec;
    ReportData& m_data;
    int m_total = 0;
    // Compared with ExprNode::boundTo to tell whether a node's cached dataset and column belong to
    // this run.
    const void* m_token;
    QImage m_measure;
    QHash<const ObjectSpec*, std::shared_ptr<QFontMetricsF>> m_metrics;
    QList<Agg> m_aggs;
    // Host band index to the aggregate ids it shows on the current page spec.
    QHash<int, QList<int>> m_hostAggs;
    QList<int> m_bandLine;
    // Indexes of open data-band headers repeated at the top of continuation pages.
    QList<int> m_activeHeaders;
    QSet<QString> m_warned;
    const PageSpec* m_page = nullptr;
    // Caps the total items over all pages, so a template that loops without advancing still ends.
    static constexpr qsizetype kMaxItems = 2'000'000;
    int m_maxPages;
    bool m_stopped = false;
    qsizetype m_items = 0;
    int m_wanted = 0, m_filled = 0; // data the page asked for, and what of it was there
    int m_column = 0;               // page column
    double m_columnTop = 0;
    int m_across = -1;              // multi-column data band with a row in progress
    int m_acrossCol = 0;
    double m_acrossHeight = 0;
    // Nesting depth of variable evaluation, capped at 16 in variable().
    int m_varDepth = 0;
    const QVariant* m_memoValue = nullptr; // "Value" in highlight conditions
    // Counts across all page specs and is what Page returns.
    int m_pageNo = 0;
    int m_line = 0;
    double m_y = 0;
    // The lowest y the body may use on this page, above the footers.
    double m_bottom = 0;
    bool m_hasBody = false;
};

} // namespace

namespace ReportEngine {

// When the template uses TotalPages, a first run with a total of 0 only counts pages, and a second
// run lays out with that count. Only the second run's pages, warnings and unfilled pages are
// returned. Template warnings come first, followed by run warnings not already listed.
PreparedReport prepare(std::shared_ptr<TemplateSpec> spec, ReportData& data, int maxPages)
{
    PreparedReport out;
    out.spec = spec;
    int total = 0;
    if (spec->usesTotalPages) {
        Run first(*spec, data, 0, maxPages);
        first.run();
        total = first.pages.size();
    }
    // A new Run takes a new token, so expression nodes cached by the first run resolve their
    // datasets again.
    Run run(*spec, data, total, maxPages);
    run.run();
    out.pages = run.pages;
    out.warnings = spec->warnings;
    for (const QString& w : run.warnings)
        if (!out.warnings.contains(w)) out.warnings << w;
    out.unfilledPages = run.unfilledPages;
    // An empty result carries a reason: the template's own, else a generic "no pages" message.
    if (out.pages.isEmpty()) out.noPagesReason = spec->noPagesReason.isEmpty() ? QStringLiteral("报表没有页面") : spec->noPagesReason;
    return out;
}

PreparedReport prepare(const ReportTemplate& t, ReportData& data, int maxPages)
{
    // The template is compiled into a fresh TemplateSpec on every call.
    return prepare(TemplateSpec::build(t), data, maxPages);
}

} // namespace ReportEngine
