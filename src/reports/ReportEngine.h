#pragma once

#include "ReportData.h"
#include "ReportSpec.h"

#include <QList>
#include <QSizeF>
#include <memory>

// One object placed on a prepared page, with its final text.
struct PreparedItem
{
    const ObjectSpec* object = nullptr;
    QRectF rect; // page pixels at 96 dpi, from the paper's top-left corner
    QString text;
    std::shared_ptr<const ObjectSpec> styled; // holds `object` when a highlight restyled it
};

struct PreparedPage
{
    QSizeF sizeMm;
    bool landscape = false;
    QList<PreparedItem> items;
    QSizeF sizePx() const { return sizeMm * kPxPerMm; }
};

// A report laid out into pages, ready to paint, print or export.
struct PreparedReport
{
    std::shared_ptr<const TemplateSpec> spec;
    QList<PreparedPage> pages;
    QStringList warnings; // template errors, what was left out, expressions that could not be evaluated; once each
    QStringList unfilledPages; // template pages that asked for data and got none of it (unknown datasets, fields)
    QString noPagesReason;     // why there are no pages, when there are none
    bool isEmpty() const { return pages.isEmpty(); }
};

namespace ReportEngine {
// Lays the template out over the data. Never throws for template faults: they become warnings
// and [?expr] texts.
// A runaway template (a dataset bound by master, detail and subdetail) stops at maxPages.
constexpr int kDefaultMaxPages = 5000;
PreparedReport prepare(const ReportTemplate& t, ReportData& data, int maxPages = kDefaultMaxPages);
PreparedReport prepare(std::shared_ptr<TemplateSpec> spec, ReportData& data, int maxPages = kDefaultMaxPages);
} // namespace ReportEngine
