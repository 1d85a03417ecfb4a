#pragma once

#include <QString>

// A window whose current record a pick list fills (the waybill entry for the shipper, the
// consignment dialog for the carrier). The pick list hands over each value as text, exactly as
// if the clerk had typed it into the field bound to `field`; the window's record is already in
// edit state and is posted by the window itself.
class PickTarget
{
public:
    virtual ~PickTarget() = default;
    // `field` is the record's column name: "发货方", "发货人手机", "发货方地址" (customer pick),
    // "承运方" (line-carrier pick).
    virtual void setPickedText(const QString& field, const QString& text) = 0;
};
