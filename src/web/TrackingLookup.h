#pragma once

#include "data/Money.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class Database;
class Dialect;

// One waybill's journey as the public may see it: names and mobiles already masked, nothing of
// the firm's own money but the 到付 the consignee still pays.
struct Journey
{
    enum class Stage { Created, Dispatched, Arrived, Cancelled };

    struct Goods
    {
        QString name;   // 货物名称
        QString pieces; // 件数, as entered
    };
    struct Record
    {
        QDateTime time; // hdate
        QString text;   // here
    };

    QString number;      // 运单号
    QString origin;      // 起运站
    QString destination; // 目的网点
    QString shipper, shipperMobile;     // masked
    QString consignee, consigneeMobile; // masked
    QDateTime acceptedAt;               // 接单日期
    Stage stage = Stage::Created;
    QList<Goods> goods;
    QList<Record> records; // newest first

    // Once handed to a line carrier.
    bool dispatched = false;
    QString carrier;       // 承运方
    QString carrierNumber; // 承运单号
    QString carrierPhone;  // 查货电话

    // 到付 still to collect on delivery; empty when nothing is due.
    std::optional<Money> dueOnDelivery;
};

// Finds a waybill by its number and the last four digits of its consignee's or shipper's mobile.
class TrackingLookup
{
public:
    explicit TrackingLookup(Database& db) : m_db(db) {}

    // Largest number of waybills (live and cancelled) sharing one number that are looked at.
    static constexpr int kMaxCandidates = 20;

    // The statements a lookup runs, each with one bound value: the candidates by number (live, then
    // cancelled), and the chosen one's goods, tracking records and carrier by its id.
    struct Statements
    {
        QString live, cancelled, goods, records, carrier;
    };
    static Statements statements(const Dialect& dialect);

    // The journey, or nothing when the number is unknown or the tail matches neither mobile: both
    // cases run the same statements and compare every candidate's tails in full, so neither the
    // answer nor its timing tells them apart. `tail` must be four ASCII digits.
    std::optional<Journey> find(const QString& number, const QByteArray& tail);

private:
    Database& m_db;
};
