#include "ReportEngine.h"

#include "data/Clock.h"

#include <QFontMetricsF>
#include <QHash>
#include <QSet>
#include <atomic>
#include <cmath>

namespace {

std::atomic<quintptr> g_generation{1};

class Run : public ExprContext
{
public:
    Run(TemplateSpec& spec, ReportData& data, int totalPages)
        : m_spec(spec), m_data(data), m_total(totalPages), m_token(reinterpret_cast<const void*>(g_generation++)),
          m_measure(8, 8, QImage::Format_ARGB32)
    {
        m_measure.setDotsPerMeterX(3780);
        m_measure.setDotsPerMeterY(3780);
        m_aggs.resize(spec.aggregates.size());
    }

    QList<PreparedPage> pages;
    QStringList warnings;

    void run()
    {
        for (int p = 0; p < m_spec.pages.size(); ++p) {
            m_page = &m_spec.pages[p];
            m_hostAggs.clear();
            for (int id = 0; id < m_spec.aggregates.size(); ++id)
                if (m_spec.aggregates[id].page == p) m_hostAggs[m_spec.aggregates[id].hostBand] << id;
            m_bandLine = QList<int>(m_page->bands.size(), 0);
            m_activeHeaders.clear();
            startPage(true);
            for (int m : m_page->masters) runData(m);
            if (m_page->summary >= 0) place(m_page->summary, false);
            finishPage(true);
        }
    }

    // ---- ExprContext
    QVariant field(const ExprNode& n, bool* ok) override
    {
        if (n.boundTo != m_token) {
            n.boundTo = m_token;
            n.ds = m_data.find(n.name);
            n.column = n.ds ? n.ds->fieldIndex(n.name2) : -1;
        }
        if (!n.ds || n.column < 0) {
            if (ok) *ok = false;
            return {};
        }
        return n.ds->value(n.ds->current, n.column);
    }

    QVariant variable(const QString& name, bool* ok) override
    {
        const QString v = name.toLower();
        if (v == QLatin1String("page") || v == QLatin1String("page#")) return m_pageNo;
        if (v == QLatin1String("totalpages") || v == QLatin1String("totalpages#")) return m_total;
        if (v == QLatin1String("line") || v == QLatin1String("line#")) return m_line;
        if (v == QLatin1String("date")) return Clock::today().toString(QStringLiteral("yyyy-MM-dd"));
        if (v == QLatin1String("time")) return Clock::now().time().toString(QStringLiteral("HH:mm:ss"));
        if (v == QLatin1String("true")) return true;
        if (v == QLatin1String("false")) return false;
        for (auto it = m_data.variables.cbegin(); it != m_data.variables.cend(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
        if (ok) *ok = false;
        return {};
    }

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
        double sum = 0, min = 0, max = 0;
        int count = 0;
        bool any = false;
    };
    struct Built
    {
        QList<PreparedItem> items;
        double height = 0;
    };

    void warn(const QString& w)
    {
        if (!m_warned.contains(w)) {
            m_warned.insert(w);
            warnings << w;
        }
    }

    QString evalText(const ObjectSpec& o)
    {
        if (!o.compiled.hasExpressions) return o.text;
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
            if (o.hideZeros) {
                bool num = false;
                if (ReportExpression::toNumber(v, &num) == 0 && num) continue;
            }
            if (!seg.formatKind.isNull()) {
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
        if (o.barSource.isEmpty()) return evalText(o);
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
        if (it == m_metrics.end()) it = m_metrics.insert(&o, std::make_shared<QFontMetricsF>(o.font.qfont(96), &m_measure));
        return **it;
    }

    double textHeight(const ObjectSpec& o, const QString& text, double width)
    {
        if (text.isEmpty()) return 0;
        const int flags = o.wordWrap ? Qt::TextWordWrap : 0;
        const QRectF r = metrics(o).boundingRect(QRectF(0, 0, qMax(1.0, width - 2 * o.gapX), 1e6), flags, text);
        return r.height() + 2 * o.gapY + 1;
    }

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
                item.text = evalText(o);
                if (o.stretch == 1 || (o.stretch == 2)) {
                    const double h = textHeight(o, item.text, o.rect.width());
                    if (h > item.rect.height()) item.rect.setHeight(h);
                    b.height = qMax(b.height, item.rect.bottom());
                }
                if (o.stretch == 2) anyMax = true;
            } else if (o.kind == ObjKind::Barcode) {
                item.text = barcodeData(o);
            }
            b.items << item;
        }
        if (anyMax)
            for (PreparedItem& it : b.items)
                if (it.object->stretch == 2) it.rect.setHeight(b.height - it.rect.top());
        return b;
    }

    void emitBand(const Built& b, int bi, double y)
    {
        const double x0 = m_page->leftMargin * kPxPerMm + m_page->bands[bi].left;
        PreparedPage& pg = pages.last();
        for (const PreparedItem& it : b.items) {
            PreparedItem copy = it;
            copy.rect.translate(x0, y);
            pg.items << copy;
        }
    }

    void resetHosted(int bi, bool pageEnd)
    {
        const BandKind k = m_page->bands[bi].kind;
        const bool pageBand = k == BandKind::PageFooter || k == BandKind::ColumnFooter;
        if (pageBand != pageEnd) return;
        if (k == BandKind::ReportSummary || k == BandKind::ReportTitle) return;
        for (int id : m_hostAggs.value(bi))
            if (!(m_spec.aggregates[id].node->flags & 2)) m_aggs[id] = Agg();
    }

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
            if (!a.any || d < a.min) a.min = d;
            if (!a.any || d > a.max) a.max = d;
            a.any = true;
        }
    }

    int bandByName(const QString& name) const
    {
        for (int i = 0; i < m_page->bands.size(); ++i)
            if (m_page->bands[i].name == name) return i;
        return -1;
    }

    void place(int bi, bool forced)
    {
        const BandSpec& band = m_page->bands[bi];
        if (!band.visible) return;
        if (band.startNewPage && !isDataBand(band.kind) && m_hasBody && !forced) newPage();
        Built b = build(bi);
        if (!forced && m_hasBody && m_y + b.height > m_bottom + 0.01) {
            newPage();
            b = build(bi);
        }
        emitBand(b, bi, m_y);
        m_y += b.height;
        if (!forced) m_hasBody = true;
        if (isDataBand(band.kind)) accumulate(bi);
        resetHosted(bi, false);
        if (!band.child.isEmpty()) {
            const int c = bandByName(band.child);
            if (c >= 0 && c != bi) place(c, forced);
        }
    }

    void startPage(bool firstOfSpec)
    {
        ++m_pageNo;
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
        if (m_page->pageHeader >= 0 && (m_pageNo > 1 || m_page->bands[m_page->pageHeader].printOnFirstPage))
            place(m_page->pageHeader, true);
        if (firstOfSpec && m_page->title >= 0 && !m_page->titleBeforeHeader) place(m_page->title, true);
        if (m_page->columnHeader >= 0) place(m_page->columnHeader, true);
        if (!firstOfSpec)
            for (int h : m_activeHeaders) place(h, true);
        m_line = savedLine;
    }

    void finishPage(bool last)
    {
        if (m_page->pageFooter >= 0) {
            const BandSpec& f = m_page->bands[m_page->pageFooter];
            if ((m_pageNo > 1 || f.printOnFirstPage) && (!last || f.printOnLastPage) && f.visible) {
                const Built b = build(m_page->pageFooter);
                emitBand(b, m_page->pageFooter, m_page->sizePx().height() - m_page->bottomMargin * kPxPerMm - f.height);
            }
            resetHosted(m_page->pageFooter, true);
        }
        if (m_page->columnFooter >= 0) resetHosted(m_page->columnFooter, true);
    }

    void newPage()
    {
        finishPage(false);
        startPage(false);
    }

    QVariant groupValue(int g)
    {
        const BandSpec& gb = m_page->bands[g];
        if (!gb.conditionExpr) return {};
        bool ok = true;
        const QVariant v = ReportExpression::evaluate(*gb.conditionExpr, *this, &ok);
        if (!ok) warn(QStringLiteral("无法计算的分组条件：%1").arg(gb.condition));
        return v;
    }

    void closeGroups(const BandSpec& band, int from)
    {
        for (int k = band.groupHeaders.size() - 1; k >= from; --k) {
            const int f = m_page->bands[band.groupHeaders[k]].groupFooter;
            if (f >= 0) place(f, false);
        }
    }

    void runData(int bi)
    {
        const BandSpec& band = m_page->bands[bi];
        ReportDataset* ds = band.dataSet.isEmpty() ? nullptr : m_data.find(band.dataSet);
        QList<int> rows;
        if (ds) {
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
        if (rows.isEmpty() && !band.printIfDetailEmpty) return;

        const int outerLine = m_line;
        if (band.header >= 0) {
            place(band.header, false);
            if (m_page->bands[band.header].reprintOnNewPage) m_activeHeaders << band.header;
        }
        QVariantList groupValues(band.groupHeaders.size());
        int prev = -1;
        for (int i = 0; i < rows.size(); ++i) {
            const int r = rows[i];
            if (ds) ds->current = r;
            m_line = i + 1;
            int changed = -1;
            for (int g = 0; g < band.groupHeaders.size(); ++g) {
                const QVariant v = groupValue(band.groupHeaders[g]);
                if (i == 0 || v != groupValues[g]) {
                    changed = g;
                    break;
                }
            }
            if (changed >= 0) {
                if (i > 0) {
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
                if (ds) ds->current = r;
            }
            m_line = i + 1;
            prev = r;
        }
        if (!rows.isEmpty()) {
            if (ds) ds->current = prev;
            closeGroups(band, 0);
        }
        if (band.footer >= 0) place(band.footer, false);
        if (band.header >= 0) m_activeHeaders.removeAll(band.header);
        m_line = outerLine;
    }

    TemplateSpec& m_spec;
    ReportData& m_data;
    int m_total = 0;
    const void* m_token;
    QImage m_measure;
    QHash<const ObjectSpec*, std::shared_ptr<QFontMetricsF>> m_metrics;
    QList<Agg> m_aggs;
    QHash<int, QList<int>> m_hostAggs;
    QList<int> m_bandLine;
    QList<int> m_activeHeaders;
    QSet<QString> m_warned;
    const PageSpec* m_page = nullptr;
    int m_pageNo = 0;
    int m_line = 0;
    double m_y = 0;
    double m_bottom = 0;
    bool m_hasBody = false;
};

} // namespace

namespace ReportEngine {

PreparedReport prepare(std::shared_ptr<TemplateSpec> spec, ReportData& data)
{
    PreparedReport out;
    out.spec = spec;
    int total = 0;
    if (spec->usesTotalPages) {
        Run first(*spec, data, 0);
        first.run();
        total = first.pages.size();
    }
    Run run(*spec, data, total);
    run.run();
    out.pages = run.pages;
    out.warnings = spec->warnings + run.warnings;
    return out;
}

PreparedReport prepare(const ReportTemplate& t, ReportData& data) { return prepare(TemplateSpec::build(t), data); }

} // namespace ReportEngine
