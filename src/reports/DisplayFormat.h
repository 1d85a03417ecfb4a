#pragma once

#include <QDateTime>
#include <QString>

// Display formats of memos (DisplayFormat.FormatStr and the inline "#n"/"#d" forms), written the
// way templates write them: "%2.2n", "￥%2.2n", "%2.2n元" (a number spec with text around it),
// pictures such as "#,##0.00" or "00000", and date pictures such as "yyyy-mm-dd hh:nn am/pm".
namespace DisplayFormat {

// A format holding '%' is a number spec with literal text around it; anything else a picture.
QString number(double value, const QString& format);
// %d %u %x %f %n %m %e %g %s with optional "-", width and ".precision"; "%%" is a percent sign.
QString numberSpec(double value, const QString& format);
// Picture: 0 # . , E+ E- "lit" 'lit' and up to three sections (positive;negative;zero).
QString numberPicture(double value, const QString& picture);
QString dateTime(const QDateTime& value, const QString& format);

} // namespace DisplayFormat
