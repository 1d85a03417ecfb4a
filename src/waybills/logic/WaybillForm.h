#pragma once

#include <QDateTime>
#include <QString>
#include <array>

// One goods row of the entry window, as the clerk typed it.
struct GoodsRow
{
    QString name;      // 货物名称
    QString packing;   // 包装
    QString pieces;    // 件数 (kept as typed)
    QString weight;    // 重量
    QString volume;    // 体积
    QString freight;   // 运费
    QString pickup;    // 提货费
    QString delivery;  // 送货费
    QString other;     // 其它费
    QString declared;  // 货物保价
    QString insurance; // 保险费

    // A row is stored only when it names its goods.
    bool hasGoods() const { return !name.isEmpty(); }
};

using GoodsRows = std::array<GoodsRow, 3>;

// The five money boxes the payment rules tie together, as text.
struct PaymentBoxes
{
    QString nowPay;  // 现付
    QString toPay;   // 到付
    QString backPay; // 回付
    QString collect; // 代收货款
    QString rebate;  // 回扣
};

// Which boxes of a stored waybill may no longer change. An amount already collected or paid is
// corrected through a voucher, never by editing; once the goods are handed to a carrier, the terms
// and 到付 are on the carrier's paperwork.
struct WaybillLocks
{
    bool nowPay = false;      // 现付 collected
    bool toPay = false;       // 到付 collected, or handed to a carrier
    bool backPay = false;     // 回付 collected
    bool collect = false;     // 代收货款 paid out
    bool rebate = false;      // 回扣 paid out
    bool paymentType = false; // 付款方式: handed to a carrier

    bool any() const { return nowPay || toPay || backPay || collect || rebate || paymentType; }
};

// Everything the entry window holds for one waybill, as text, so that rules and checks see exactly
// what is on screen.
struct WaybillForm
{
    // A new entry's own key, chosen before its first save attempt and kept until it is stored (empty:
    // none). Stored with the waybill, so a save of unknown outcome can be looked up.
    QString saveToken;
    QString number;       // 运单号
    QString origin;       // 起运站
    QString destination;  // 目的网点
    QDateTime acceptedAt; // 接单日期
    QDateTime createdAt;  // 开单日期
    QString issuer;       // 开单人
    QString shipper;
    QString shipperMobile;
    QString shipperAddress;
    QString consignee;
    QString consigneeMobile;
    QString consigneeAddress;
    QString total; // 总金额
    QString paymentType;
    PaymentBoxes pay;
    QString receiptCopies;    // 回单份数
    QString deliveryMode;     // 送货方式
    QString rebateSettlement; // 回扣结算
    QString remark;           // 备注
    GoodsRows rows;
    WaybillLocks locks; // filled when a stored waybill is loaded; empty for a new one
};
