#pragma once

#include <QString>

// Shared by the designer's parts (its window, property editing, data tree). Internal to the designer.
namespace DesignerProperties {
// One- and two-dimensional barcodes are the objects a field replaces the expression of.
inline bool isBarcodeTag(const QString& tag)
{
    return tag.compare(QLatin1String("TfrxBarCodeView"), Qt::CaseInsensitive) == 0
           || tag.compare(QLatin1String("TfrxBarcode2DView"), Qt::CaseInsensitive) == 0;
}
} // namespace DesignerProperties
