// The .fr3 reader and the layout engine: any bytes give a template or an error, what the reader
// writes reads back, and laying out what it read ends (bounded pages, no crash). The same bytes
// also drive a generated page of bands wired at random: headers, footers, groups, master, detail
// and subdetail over one dataset, and Child links that may form cycles.
#include "FrxTemplate.h"
#include "ReportEngine.h"

#include <QGuiApplication>
#include <cstdlib>

namespace {

constexpr int kMaxPages = 30;

void fill(ReportData& data)
{
    ReportDataset& d = data.dataset(QStringLiteral("Order"));
    d.fields = QStringList{QStringLiteral("运单号"), QStringLiteral("运费")};
    d.rows = {QVariantList{QStringLiteral("0001"), 12.5}, QVariantList{QStringLiteral("0002"), 3},
              QVariantList{QStringLiteral("0003"), -1}};
}

// A page of up to 16 bands whose kinds, heights, columns and Child links come from the bytes.
QByteArray bandGraph(const uint8_t* data, size_t size)
{
    static const char* const kinds[] = {"TfrxMasterData", "TfrxDetailData", "TfrxSubdetailData", "TfrxHeader",
                                        "TfrxFooter",     "TfrxGroupHeader", "TfrxGroupFooter",  "TfrxChild",
                                        "TfrxPageHeader", "TfrxPageFooter",  "TfrxReportTitle",  "TfrxReportSummary"};
    const int n = size ? 1 + data[0] % 16 : 0;
    QByteArray bands;
    for (int i = 0; i < n; ++i) {
        auto at = [&](int k) -> uint8_t { return size ? data[(1 + i * 4 + k) % size] : 0; };
        const char* kind = kinds[at(0) % (sizeof kinds / sizeof *kinds)];
        bands += QByteArray("<") + kind + " Name=\"B" + QByteArray::number(i) + "\" Top=\"" + QByteArray::number(at(1)) +
                 "\" Height=\"" + QByteArray::number(at(2) % 64) + "\" Width=\"300\"";
        if (at(3) & 1) bands += " Child=\"B" + QByteArray::number(at(3) / 2 % n) + "\"";
        if (at(3) & 2) bands += " DataSetName=\"Order\"";
        if (at(3) & 4) bands += " Columns=\"" + QByteArray::number(at(3) / 8 % 5) + "\" ColumnGap=\"3\"";
        if (at(3) & 8) bands += " StartNewPage=\"True\"";
        if (at(3) & 16) bands += " RowCount=\"" + QByteArray::number(at(1)) + "\"";
        if (at(3) & 32) bands += " Condition=\"Order.&#34;运单号&#34;\"";
        bands += "><TfrxMemoView Name=\"m" + QByteArray::number(i) +
                 "\" Width=\"100\" Height=\"18\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"￥%2.2n\" "
                 "Text=\"[Order.&#34;运费&#34;] [Page#]/[TotalPages#]\"/></" +
                 kind + ">";
    }
    return "<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"100\" PaperHeight=\"80\"" +
           QByteArray(size > 1 && data[1] & 1 ? " Columns=\"2\"" : "") + ">" + bands + "</TfrxReportPage></TfrxReport>";
}

void layOut(const ReportTemplate& t)
{
    ReportData data;
    fill(data);
    const PreparedReport r = ReportEngine::prepare(t, data, kMaxPages);
    if (r.pages.size() > kMaxPages) std::abort(); // the page limit holds
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv); // fonts for measuring text
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const auto t = Frx::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (t) {
        const QByteArray written = Frx::write(*t);
        QString again;
        if (!Frx::parse(written, &again)) std::abort(); // what we write we must read
        layOut(*t);
    }
    const auto graph = Frx::parse(bandGraph(data, size), &error);
    if (!graph) std::abort(); // the generator writes well-formed templates
    layOut(*graph);
    return 0;
}
