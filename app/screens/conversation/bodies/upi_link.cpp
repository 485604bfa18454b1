/*
 * Reads a payment request from a JSON message body and, separately, builds the UPI query and link
 * from its values. Fields of an unexpected type are read as empty and do not fail the whole
 * request.
 */
#include "app/screens/conversation/bodies/upi_link.h"

#include "app/util/json.h"
#include "app/util/json_parse.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The type is checked first because get<std::string>() throws on any other type.
QString text(const Json& value)
{
    return value.is_string() ? qstr(value.get<std::string>()) : QString();
}

// URI-component encoding: the marks ! * ' ( ) stay as they are, besides the
// letters, digits and - . _ ~ that percent-encoding always leaves.
QString component(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()"));
}

} // namespace

PayRequest PayRequest::fromBody(const QString& body)
{
    PayRequest request;
    const Json json = parseJson(body);
    if (!json.is_object())
        return request;
    // A string is taken as typed and a number as its JSON text, so 250 becomes "250". A missing or
    // null amount keeps the "?".
    if (const auto am = json.find("am"); am != json.end() && !am->is_null())
        request.amount = am->is_string() ? text(*am) : qstr(am->dump());
    request.note = text(json.value("note", Json()));
    request.vpa = text(json.value("vpa", Json()));
    // Only the JSON value true counts; the string "true" or the number 1 leaves the request
    // unpaid.
    request.paid = json.value("paid", Json()) == Json(true);
    return request;
}

QString upiQuery(const QString& vpa, const QString& amount, const QString& note)
{
    QString query = u"pa="_s + component(vpa) + u"&am="_s + component(amount) + u"&cu=INR"_s;
    if (!note.isEmpty())
        query += u"&tn="_s + component(note);
    return query;
}

QString upiLink(const QString& vpa, const QString& amount, const QString& note)
{
    return u"upi://pay?"_s + upiQuery(vpa, amount, note);
}

} // namespace velkani
