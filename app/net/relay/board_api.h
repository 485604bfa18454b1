#pragma once

// The client of the maker's support board, at the web origin under
// "/api/board/": here the fetch of the board's abuse-report key, which the
// franking stamp binds messages to. Holds only its origin, so a call may
// outlive the object.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

// The board's public key for abuse reports.
struct AbuseKey {
    QString kid; // never empty
    QByteArray pub; // X25519, exactly 32 bytes
};

class BoardApi {
public:
    // `origin` without a trailing "/"; the deployment's web origin by default.
    explicit BoardApi(QString origin = {});

    // GET "/api/board/abuse/key" (15 s): the key for a 200 answer whose
    // "kid" is a non-empty text and whose "pub" is standard base64 of 32
    // bytes; none for any other answer. Transport failures and the time
    // limit throw NetError.
    QCoro::Task<std::optional<AbuseKey>> abuseKey() const;

    // The key in an answer body, by the rule above.
    static std::optional<AbuseKey> parseAbuseKey(const QByteArray& body);

private:
    QString m_origin;
};

} // namespace velkani
