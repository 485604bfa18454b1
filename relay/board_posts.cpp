/*
 * Takes tickets, logs and reviews into two in-memory lists. Posts and reviews are checked field by
 * field, then for proof of work, and stored only when everything has passed, so a refusal leaves
 * the lists unchanged. A ticket's generated code is the link between calls: post returns it and
 * log uses it to find the ticket again.
 */
#include "relay/board_posts.h"

#include "app/util/json_parse.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"

#include <QRandomGenerator>

#include <algorithm>

namespace velkani::relay {
namespace {

// A text member; none when missing or not text.
std::optional<QString> textOf(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return qstr(it->get<std::string>());
}

// A trimmed text member, refused with `word` when missing, not text or blank.
QString requiredText(const Json& body, const char* key, const char* word)
{
    const std::optional<QString> text = textOf(body, key);
    // Whitespace alone counts as missing, and callers measure length on the trimmed text.
    if (!text || text->trimmed().isEmpty())
        throw RequestRefused(word);
    return text->trimmed();
}

Json objectOf(const RelayRequest& request, const char* word)
{
    Json body = parseJson(request.body);
    if (!body.is_object())
        throw RequestRefused(word);
    return body;
}

// "VLK-" and two groups of four letters and digits without look-alikes.
QString ticketCode()
{
    // 32 characters, leaving out I, O, 0 and 1.
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code = QStringLiteral("VLK-");
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code += u'-';
        // The array's size includes its closing zero, so one is taken off to keep that out of the
        // draw. Eight draws from 32 characters give codes shaped like "VLK-ABCD-2345".
        code += QChar::fromLatin1(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))]);
    }
    return code;
}

} // namespace

BoardPosts::BoardPosts(RelayServer& server, RelayPow& pow, BoardPostOptions options)
    : m_pow(pow), m_options(std::move(options))
{
    // These handlers capture this, so the object must not go away while the server can still
    // dispatch to them.
    server.route("GET", QStringLiteral("/api/board/meta"), [this](const RelayRequest&) { return meta(); });
    server.route("POST", QStringLiteral("/api/board/post"), [this](const RelayRequest& r) { return post(r); });
    server.route("POST", QStringLiteral("/api/board/log"), [this](const RelayRequest& r) { return log(r); });
    // Only the log route gets this limit, since a log is far larger than the other posts.
    server.limitBody("POST", QStringLiteral("/api/board/log"), kMaxLogBytes);
    server.route("POST", QStringLiteral("/api/board/review"), [this](const RelayRequest& r) { return review(r); });
}

RelayResponse BoardPosts::meta() const
{
    Json categories = Json::array();
    // Read from the options on each request, so a changed list shows at once.
    for (const QString& key : m_options.categories)
        categories.push_back(key);
    return RelayResponse::json(200, Json { { "env", m_options.env }, { "categories", std::move(categories) } });
}

RelayResponse BoardPosts::post(const RelayRequest& request)
{
    const Json body = objectOf(request, "bad_ticket");
    // An absent optional is unequal to the text, so a missing kind is refused too.
    if (textOf(body, "kind") != QStringLiteral("ticket"))
        throw RequestRefused("bad_ticket");
    FiledTicket ticket;
    ticket.title = requiredText(body, "title", "title_required");
    // Sizes are in UTF-16 units, so a character outside the basic plane, such as an emoji, counts
    // as two.
    if (ticket.title.size() > kMaxTitle)
        throw RequestRefused("title_too_long");
    ticket.body = requiredText(body, "body", "bad_body");
    if (ticket.body.size() > kMaxBody)
        throw RequestRefused("body_too_long");
    // A missing category becomes empty and is refused below unless the configured list has an
    // empty entry. The match is exact, including case.
    ticket.category = textOf(body, "category").value_or(QString());
    if (!m_options.categories.contains(ticket.category))
        throw RequestRefused("bad_category");
    ticket.appBuild = textOf(body, "app_build").value_or(QString());
    ticket.withPass = !textOf(body, "pass").value_or(QString()).isEmpty();
    // Checked after the fields, so a request with both a blank title and a bad proof is told
    // "title_required".
    if (!m_pow.verifyProof(body.value("pow", Json())))
        throw RequestRefused("pow_required", 403);
    ticket.code = ticketCode();
    // Stores a copy, which leaves ticket.code readable for the answer.
    m_tickets.push_back(ticket);
    return RelayResponse::json(200, Json { { "code", ticket.code } });
}

RelayResponse BoardPosts::log(const RelayRequest& request)
{
    const Json body = objectOf(request, "bad_log");
    const std::optional<QString> code = textOf(body, "code");
    const std::optional<QString> blob = textOf(body, "blob");
    if (!code || !blob)
        throw RequestRefused("bad_log");
    const auto ticket
        = std::find_if(m_tickets.begin(), m_tickets.end(), [&code](const FiledTicket& t) { return t.code == *code; });
    if (ticket == m_tickets.end())
        throw RequestRefused("no_ticket", 404);
    // A second log for the same ticket replaces the first.
    ticket->log = *blob;
    return RelayResponse::empty(204);
}

RelayResponse BoardPosts::review(const RelayRequest& request)
{
    const Json body = objectOf(request, "bad_review");
    const auto rating = body.find("rating");
    // The range is tested in 64 bits before narrowing to int; otherwise 4294967297 could wrap to 1
    // and pass. Fractions and quoted numbers are refused.
    if (rating == body.end() || !rating->is_number_integer() || rating->get<qint64>() < 1 || rating->get<qint64>() > 5)
        throw RequestRefused("bad_rating");
    TakenReview taken;
    taken.rating = rating->get<int>();
    // Feedback may be left out, but if present it must be text, so an explicit null is refused. It
    // is kept untrimmed.
    if (body.contains("feedback")) {
        taken.feedback = textOf(body, "feedback");
        if (!taken.feedback)
            throw RequestRefused("bad_review");
        if (taken.feedback->size() > kMaxFeedback)
            throw RequestRefused("feedback_too_long");
    }
    taken.platform = textOf(body, "platform").value_or(QString());
    taken.appBuild = textOf(body, "app_build").value_or(QString());
    taken.withPass = !textOf(body, "pass").value_or(QString()).isEmpty();
    if (!m_pow.verifyProof(body.value("pow", Json())))
        throw RequestRefused("pow_required", 403);
    m_reviews.push_back(taken);
    return RelayResponse::empty(204);
}

} // namespace velkani::relay
