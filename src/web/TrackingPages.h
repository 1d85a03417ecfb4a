#pragma once

#include "TrackingLookup.h"

#include <QByteArray>
#include <QString>

// The pages and JSON documents of the tracking service. Every value that came from the database or
// the request goes through escape() (HTML) or the JSON writer; the page needs no script, and its
// one stylesheet is allowed by its hash alone.
namespace TrackingPages {

struct Firm
{
    QString name;    // companyinfo.CompanyName
    QString hotline; // companyinfo.CTel
};

// Text made safe for HTML element content and double- or single-quoted attribute values.
QString escape(const QString& text);

// The form, with `message` (if any) above it and the journey (if any) below; `number` refills the
// number box. The tail is never written back into a page.
QByteArray page(const Firm& firm, const QString& number, const QString& message, const Journey* journey);
// A page that only says what went wrong (unknown address, refused method, malformed request).
QByteArray errorPage(const Firm& firm, const QString& message);

QByteArray json(const Journey& journey);
// {"error": code, "message": message[, "retryAfter": seconds]}
QByteArray jsonError(const QString& code, const QString& message, int retryAfter = 0);

// Content-Security-Policy of every answer: nothing but this page's own stylesheet and form.
QByteArray contentSecurityPolicy();

// The stages of the progress strip, and how far the waybill got along them.
QStringList stageNames(Journey::Stage stage);
int stagesReached(Journey::Stage stage);
QString stageKey(Journey::Stage stage); // "created", "dispatched", "arrived", "cancelled"

// "500.00"
QString amount(const Money& m);

} // namespace TrackingPages
