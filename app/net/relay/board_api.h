#pragma once

// The client of the maker's support board, at the web origin under
// "/api/board/": the fetch of the board's abuse-report key, which the
// franking stamp binds messages to, and the abuse report that carries the
// franking material as evidence. Holds only its origin, so a call may
// outlive the object.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace velkani {

// The board's public key for abuse reports.
struct AbuseKey {
    QString kid; // never empty
    QByteArray pub; // X25519, exactly 32 bytes
};

// The board's refusal: its short error code, or "http_" and the status when
// it gave none. The code is all the exception carries.
class BoardError : public std::runtime_error {
public:
    explicit BoardError(const QString& code) : std::runtime_error(code.toStdString()), m_code(code) { }
    const QString& code() const { return m_code; }

private:
    QString m_code;
};

// What the board made of an abuse report.
struct AbuseReportResult {
    bool kept = false; // the board kept the report
    int total = 0; // items it counted, evidence and context
    int verified = 0; // evidence items it could verify
    bool operator==(const AbuseReportResult&) const = default;
};

// One abuse report: the accused, the reporter (this account) and the items.
struct AbuseReportRequest {
    QString about;
    QString reporter;
    QString reason;
    QString scope; // "chat" or "selected"
    Json evidence = Json::array(); // franking material with "wire" and "at"
    Json context = Json::array(); // every other message of the report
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

    // Solves the board's proof of work ("/api/board/pow"; the report goes
    // without one when none is asked or none could be had), then POSTs
    // "/api/board/abuse/report" {v: 1, reporter, about, reason, items,
    // context, scope[, pow]} (60 s). A 200 answer with "ok" true gives the
    // result; any other answer throws BoardError, transport failures and the
    // time limit NetError.
    QCoro::Task<AbuseReportResult> abuseReport(AbuseReportRequest report) const;

    // The result in a 200 answer's body for a report of these sizes; throws
    // BoardError unless "ok" is true.
    static AbuseReportResult parseReportAnswer(const QByteArray& body, int evidence, int context);

private:
    QString m_origin;
};

} // namespace velkani
