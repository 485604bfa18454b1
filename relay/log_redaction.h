#pragma once

// What the relay's log may hold of what clients send: header bytes escaped,
// never taken as UTF-8, and of a token, key or ciphertext only its length
// and a short id (the first six hex digits of its SHA-256), so a log can say
// which value came without holding it.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <map>

namespace velkani::relay {

// "[<n> bytes #<short id>]".
std::string redacted(const QByteArray& secret);

// Printable ASCII kept; a backslash and every other byte as "\xNN".
std::string escapedBytes(const QByteArray& bytes);

// Every header escaped; credentials ("authorization", the device token,
// cookies) redacted.
Json loggedHeaders(const std::map<QByteArray, QByteArray>& headers);

// The query in its encoded form, with the values of token items redacted.
std::string loggedQuery(const QUrlQuery& query);

// A text frame as the log keeps it: a JSON frame with every secret member
// (a ciphertext, a one-time code, a pass, any token) and every long text redacted; any other text,
// and a frame too large to look into, redacted whole.
std::string loggedFrameText(const QString& text);

} // namespace velkani::relay
