#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;
struct ObjectSpec;

// Barcode objects of templates, encoded by libzint and painted as filled shapes, so printers and
// PDF get them as vectors that stay sharp at any zoom.
namespace Barcode {

// One encoded symbol in module units (one unit = one narrow bar), quiet zones included.
struct Symbol
{
    bool ok = false;
    QString error;      // why the data cannot be encoded
    QString note;       // drawn, but not quite as the template asked (said once as a warning)
    QSizeF size;        // width and height in modules
    QList<QRectF> bars; // dark rectangles
    QString humanText; // what is printed under a linear symbol (check digits included)
    bool twoD = false;
};

// zint's symbology number for a template's BarType ("bcCode128", "bcCodeQR", ...); 0 when unknown.
int symbologyOf(const QString& barType);
bool isTwoD(const QString& barType);
// The BarType names the designer offers, with their captions.
QList<QPair<QString, QString>> barTypes();

// Encodes (results are cached: a run of labels repeats each number).
Symbol encode(const QString& barType, const QString& data);

// Paints a barcode object's data into `rect` (layout pixels). Data the symbology cannot encode
// shows as its text in a thin frame.
void paint(QPainter& p, const ObjectSpec& o, const QRectF& rect, const QString& data);

} // namespace Barcode
