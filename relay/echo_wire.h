#pragma once

// What the Echo service's routes share: base64url without padding, the
// safe-id rule, request bodies and text fields, picture kinds by their first
// bytes and signature checks under a poster key.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani::relay {

struct RelayRequest;

namespace echo_wire {

QString b64u(const QByteArray& bytes);
std::optional<QByteArray> unb64u(const QString& text);
// 1 to 64 of A-Z a-z 0-9 _ -.
bool safeId(const QString& id);
// The request's JSON object; throws RequestRefused "bad_json" otherwise.
Json bodyOf(const RelayRequest& request);
// The text at `key`, or "" when absent or not a text.
QString textIn(const Json& object, const char* key);
// The picture kinds the service keeps, by their first bytes; none for others.
std::optional<QByteArray> imageKind(const QByteArray& bytes);
QByteArray imageType(const QByteArray& bytes);
// The Ed25519 signature `sig` (base64url) of `text` under the key `pn`.
bool signedBy(const QString& pn, const QString& text, const QString& sig);
QString shaHex(const QByteArray& bytes);

} // namespace echo_wire
} // namespace velkani::relay
