#pragma once

// The client of the maker's support board, at the web origin under
// "/api/board/": the board's name and ticket categories, support tickets with
// their diagnostics log, app reviews, the fetch of the board's abuse-report
// key, which the franking stamp binds messages to, the abuse report that
// carries the franking material as evidence, and the account gate that
// trades a one-time code from the relay for a pass. Holds only its origin,
// so a call may outlive the object.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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
// it gave none. The code is all the exception carries. An "error" that is
// not a text is no refusal: such an answer fails like a broken connection.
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

// What the board says about itself.
struct BoardMeta {
    QString env; // the board's name; empty when unknown
    QStringList categories; // ticket category keys, in the board's order

    // What the forms assume while the board has not answered or cannot be read.
    static BoardMeta fallback();
    bool operator==(const BoardMeta&) const = default;
};

// One support ticket.
struct BoardTicket {
    QString title;
    QString body;
    QString category; // a key of BoardMeta::categories
    QString appBuild; // the full build label
    QString pass; // the account's board pass; empty for none (a secret: never logged)
};

// One app review.
struct BoardReview {
    int rating = 0; // 1 to 5
    std::optional<QString> feedback; // the written review
    QString platform; // lower case
    QString appBuild; // the full build label
    std::optional<QString> pass; // required with feedback (a secret: never logged)
};

// What a confirmed gate gives: a pass for a few posts of this account.
struct BoardPass {
    QString pass; // a secret: never logged
    std::optional<qint64> untilMs; // none when the board named no readable end
    int uses = 1;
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

    // GET "/api/board/meta" (15 s): "env" (empty when missing) and
    // "categories" (the four defaults when missing or empty) of a 200 answer
    // holding a JSON object; the fallback for any other answer and for
    // transport failures. Never throws.
    QCoro::Task<BoardMeta> meta() const;
    // The metadata in a 200 answer's body, by the rule above.
    static BoardMeta parseMeta(const QByteArray& body);

    // Solves the board's proof of work, then POSTs "/api/board/post" {kind:
    // "ticket", title, body, category, app_build[, pow][, pass]} (15 s): the
    // ticket code of a 200 answer with a non-empty text "code". Any other
    // answer throws BoardError, transport failures and the time limit NetError.
    QCoro::Task<QString> createTicket(BoardTicket ticket) const;
    // POSTs "/api/board/log" {code, blob} (15 s): true for a 200 or 204
    // answer, false for any other answer or failure. Never throws.
    QCoro::Task<bool> attachLog(QString code, QString diagnostics) const;
    // Solves the board's proof of work, then POSTs "/api/board/review"
    // {rating[, feedback][, platform][, app_build][, pow][, pass]} (15 s),
    // leaving out empty texts: done on a 200 or 204 answer. Failures as for
    // a ticket.
    QCoro::Task<> submitReview(BoardReview review) const;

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

    // Solves the board's proof of work, then POSTs "/api/board/gate/start"
    // {account, purpose: "app"[, pow]} (15 s): the gate id of a 200 answer
    // with a non-empty text "gate". The board then sends the one-time code
    // to the account's live channel. A refusal "wait" throws BoardError
    // "wait:" + the board's "retry_after" seconds (60 when absent); any other
    // answer BoardError with its code, transport failures and the time limit
    // NetError.
    QCoro::Task<QString> gateStart(QString account) const;
    // POSTs "/api/board/gate/confirm" {gate, otp} (15 s): the pass of a 200
    // answer with a non-empty text "pass", its end from the ISO time
    // "until" and its uses from "uses" (1 when absent); failures as above.
    QCoro::Task<BoardPass> gateConfirm(QString gate, QString code) const;

private:
    QString m_origin;
};

} // namespace velkani
