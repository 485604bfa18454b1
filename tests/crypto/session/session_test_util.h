#pragma once

// Shared pieces of the session tests: the real post-quantum library for the
// process, byte helpers and failure-text capture.

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/util/json.h"
#include "tests/support/await.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

namespace velkani::test {

// Points the process's post-quantum library at the given file before its
// first use (a missing file makes the self-test fail).
inline bool usePqLibrary(const char* path)
{
    if (!qEnvironmentVariableIsSet("VELKANI_PQ_LIBRARY"))
        qputenv("VELKANI_PQ_LIBRARY", QByteArray(path));
    return true;
}

// The what() text of the failure `fn` raises, or "" when it succeeds.
inline std::string failureOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

inline QString b64(const QByteArray& bytes)
{
    return base64(bytesOf(bytes));
}

inline QByteArray unb64(const std::string& text)
{
    return fromBase64(QString::fromStdString(text)).value_or(QByteArray());
}

inline Json envelopeJson(const QString& envelope)
{
    return Json::parse(fromBase64(envelope).value().toStdString());
}

inline QString envelopeText(const Json& json)
{
    return QString::fromLatin1(QByteArray::fromStdString(json.dump()).toBase64());
}

} // namespace velkani::test
