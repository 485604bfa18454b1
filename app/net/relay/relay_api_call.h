#pragma once

// Pieces every RelayApi operation shares: one exchange with its time limit,
// decoding the answer text, reading answer fields and forming failure texts.
// Internal to the relay client.

#include "app/net/relay/relay_exception.h"
#include "app/net/transport/http_types.h"
#include "app/util/json.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

namespace velkani::relay_call {

struct Answer {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QString text; // the body decoded by the answer's charset

    // The body when it is a JSON object; an empty object otherwise.
    Json objectOrEmpty() const;
};

// One request through the shared relay client, bounded by `limit` from its
// start until the whole body is read.
QCoro::Task<Answer> exchange(
    QByteArray method, QUrl url, HttpHeaders headers, QByteArray body, std::chrono::milliseconds limit);

// "application/json" without a charset is UTF-8, any other answer without one Latin-1.
QString decodeText(const QByteArray& body, const HttpHeaders& headers);

// The id percent-encoded as one path segment; RelayTypeError for an empty id
// or one made of dots only, which would change the path.
QString pathSegment(const QString& id);

// "<operation> failed (<status>): <body>", or without ": <body>" when the
// body is empty or `withBody` is false.
RelayException failed(const QString& operation, const Answer& answer, bool withBody = true);

// A required text field of a success answer; RelayTypeError when it is missing or no text.
QString requireText(const Json& object, const char* key);
// A text field when it is text.
std::optional<QString> textOf(const Json& object, const char* key);
// An ISO 8601 time; absent when missing, not text or unparsable.
std::optional<QDateTime> timeOf(const Json& object, const char* key);
// A number truncated to an integer; absent when missing or no number.
std::optional<qint64> countOf(const Json& object, const char* key);
// True only for JSON true.
bool isTrue(const Json& object, const char* key);

QByteArray jsonBody(const Json& value);
HttpHeaders withJson(HttpHeaders headers);

} // namespace velkani::relay_call
