#pragma once

// The support board's posts as the local relay serves them. GET
// "/api/board/meta" answers {"env", "categories"}. POST "/api/board/post"
// {kind: "ticket", title, body, category, app_build, pow[, pass]} files a
// ticket and answers {"code"}; POST "/api/board/log" {code, blob} attaches a
// diagnostics log to a filed ticket (204); POST "/api/board/review" {rating[,
// feedback][, platform][, app_build], pow[, pass]} takes a review (204).
// Refusals are {"error"}: "pow_required" (403) for a missing or wrong proof;
// for tickets "title_required", "title_too_long", "bad_body",
// "body_too_long", "bad_category" and "bad_ticket" (any other shape); for
// logs "bad_log" and "no_ticket" (404); for reviews "bad_rating",
// "feedback_too_long" and "bad_review", all 400 unless named.

#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velkani::relay {

class RelayPow;
class RelayServer;
struct RelayRequest;
struct RelayResponse;

struct BoardPostOptions {
    QString env = QStringLiteral("local");
    QStringList categories { QStringLiteral("issue"), QStringLiteral("vulnerability"), QStringLiteral("security"),
        QStringLiteral("feedback") };
};

// A ticket the board filed, with the log attached to it.
struct FiledTicket {
    QString code;
    QString title;
    QString body;
    QString category;
    QString appBuild;
    bool withPass = false; // the pass itself is not kept
    std::optional<QString> log;
};

struct TakenReview {
    int rating = 0;
    std::optional<QString> feedback;
    QString platform;
    QString appBuild;
    bool withPass = false;
};

class BoardPosts {
public:
    static constexpr int kMaxTitle = 140;
    static constexpr int kMaxBody = 4000;
    static constexpr int kMaxFeedback = 1000;
    // A log is the event log's export: 3,000 events of a few hundred bytes.
    static constexpr qint64 kMaxLogBytes = 4LL * 1024 * 1024;

    // `pow` is the board's proof of work; it and the server must outlive this.
    BoardPosts(RelayServer& server, RelayPow& pow, BoardPostOptions options = {});
    BoardPosts(const BoardPosts&) = delete;
    BoardPosts& operator=(const BoardPosts&) = delete;

    // Changes apply to the next request.
    BoardPostOptions& options() { return m_options; }
    // Everything taken since the start, oldest first, for tests and the local run to read back.
    const std::vector<FiledTicket>& tickets() const { return m_tickets; }
    const std::vector<TakenReview>& reviews() const { return m_reviews; }

private:
    RelayResponse meta() const;
    RelayResponse post(const RelayRequest& request);
    RelayResponse log(const RelayRequest& request);
    RelayResponse review(const RelayRequest& request);

    RelayPow& m_pow;
    BoardPostOptions m_options;
    std::vector<FiledTicket> m_tickets;
    std::vector<TakenReview> m_reviews;
};

} // namespace velkani::relay
