#pragma once

#include "ReportEngine.h"

class QPainter;
class QPagedPaintDevice;

// Paints prepared pages. The painter's units are pixels of the 96-dpi layout grid: callers scale
// it (screen zoom, printer resolution / 96) and everything else is the same on every device.
namespace ReportPainter {
void paintPage(QPainter& p, const PreparedPage& page);
void paintObject(QPainter& p, const ObjectSpec& o, const QRectF& rect, const QString& text);

// Prints every page on a paged device (printer, PDF writer); page sizes follow the report.
// Returns false with *error when the device cannot be painted on.
bool render(const PreparedReport& report, QPagedPaintDevice& device, QString* error, int fromPage = 0,
            int toPage = -1);
bool writePdf(const PreparedReport& report, const QString& path, QString* error);
} // namespace ReportPainter
