#pragma once

// A payment request as its message body holds it, and the UPI payment link
// built from it: "upi://pay?pa=…&am=…&cu=INR" with "&tn=…" for a note,
// every value percent-encoded in UTF-8 except letters, digits and
// - _ . ! ~ * ' ( ). The amount is shown and sent as the requester typed it.

#include <QString>

namespace velkani {

struct PayRequest {
    // "?" when the body has none.
    QString amount = QStringLiteral("?");
    QString note;
    QString vpa;
    bool paid = false;

    // A body that is not a JSON object reads as an empty request.
    static PayRequest fromBody(const QString& text);
};

QString upiQuery(const QString& vpa, const QString& amount, const QString& note);
QString upiLink(const QString& vpa, const QString& amount, const QString& note);

} // namespace velkani
