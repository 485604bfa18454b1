/*
 * Turns the stored public-Echo state into JSON and back, and decides which service origins may be
 * used. Reading is tolerant: unusable text gives the defaults, and a bad entry is dropped without
 * losing the rest. Writing uses the same keys that reading looks for, so a change to one side
 * needs the same change on the other. The origin check stands apart from the stored state and
 * works from a configured host list, with the relay's own host as the fallback.
 */
#include "app/state/social/public_echo_stored.h"

#include "app/models/json_read.h"
#include "app/util/json_parse.h"

#include <QUrl>

namespace velkani {

using namespace jsonread;

namespace {

QStringList namedEchoHosts()
{
    const QByteArray env = qgetenv("VELKANI_ECHO_HOSTS");
    // Only an unset variable falls back to the built-in list. One that is set but empty gives no
    // hosts, and echoOriginAllowed then turns to the relay's host.
    const QString text = env.isNull() ? QStringLiteral(VELKANI_DEFAULT_ECHO_HOSTS) : QString::fromUtf8(env);
    QStringList hosts;
    for (const QString& host : text.split(u';', Qt::SkipEmptyParts))
        hosts << host.trimmed().toLower();
    return hosts;
}

Json echoList(const std::vector<PublicEcho>& echoes)
{
    Json out = Json::array();
    for (const PublicEcho& echo : echoes)
        out.push_back(echo.toJson());
    return out;
}

} // namespace

// Fills a default state key by key. The caller passes today's date because attune tokens are tied
// to a day and older ones are not loaded.
StoredPublicEchoes StoredPublicEchoes::read(const QString& text, const QString& today)
{
    StoredPublicEchoes s;
    if (text.isEmpty())
        return s;
    const QByteArray utf8 = text.toUtf8();
    const Json root = parseJson(utf8);
    if (!root.is_object())
        return s;
    if (const auto valve = textAt(root, "valve"))
        s.valve = *valve;
    s.open = isTrue(member(root, "open"));
    // An origin that is not https is ignored as if none had been stored.
    if (const auto origin = textAt(root, "origin"); origin && origin->startsWith(u"https://"))
        s.origin = origin;
    if (const Json* pending = member(root, "pending"); pending && pending->is_object()) {
        for (const auto& [id, list] : pending->items()) {
            if (!list.is_array())
                continue;
            std::vector<EchoPost> posts;
            for (const Json& item : list)
                if (auto post = item.is_object() ? EchoPost::fromJson(item) : std::nullopt)
                    posts.push_back(std::move(*post));
            // An Echo whose waiting posts were all unreadable gets no entry, just as toJson writes
            // none for an empty list.
            if (!posts.empty())
                s.pending.put(qstr(id), std::move(posts));
        }
    }
    // A bad element is skipped alone: the rest of the state still loads.
    if (const Json* attuned = member(root, "attuned"); attuned && attuned->is_array())
        for (const Json& item : *attuned)
            if (auto echo = PublicEcho::fromJson(item)) {
                const QString id = echo->id; // read before the move below
                s.attuned.put(id, std::move(*echo));
            }
    if (const Json* dir = member(root, "dir"); dir && dir->is_array())
        for (const Json& item : *dir)
            if (auto echo = PublicEcho::fromJson(item))
                s.directory.push_back(std::move(*echo));
    s.directoryAt = number(member(root, "dir_at"));
    if (const Json* seen = member(root, "seen"); seen && seen->is_object())
        for (const auto& [id, mark] : seen->items())
            if (const auto ms = number(&mark))
                s.seen.put(qstr(id), *ms);
    if (const Json* tokens = member(root, "tokens"); tokens && tokens->is_object()) {
        for (const auto& [id, entry] : tokens->items()) {
            const auto day = textAt(entry, "d");
            const auto token = textAt(entry, "t");
            // A missing day does not equal today, so both values are present when they are
            // dereferenced. A token stored yesterday is dropped here.
            if (day == today && token)
                s.tokens.put(qstr(id), AttuneToken { *day, *token });
        }
    }
    return s;
}

// Writes every token whatever its day, as sorting out old ones is left to read(). The optional
// directory time and origin get no key when they are unset.
Json StoredPublicEchoes::toJson() const
{
    Json out = Json::object();
    Json attunedList = Json::array();
    for (const auto& [id, echo] : attuned)
        attunedList.push_back(echo.toJson());
    out["attuned"] = std::move(attunedList);
    out["dir"] = echoList(directory);
    if (directoryAt)
        out["dir_at"] = *directoryAt;
    Json tokenMap = Json::object();
    for (const auto& [id, token] : tokens)
        tokenMap[id.toStdString()] = Json { { "d", token.day }, { "t", token.token } };
    out["tokens"] = std::move(tokenMap);
    Json seenMap = Json::object();
    for (const auto& [id, mark] : seen)
        seenMap[id.toStdString()] = mark;
    out["seen"] = std::move(seenMap);
    out["valve"] = valve;
    out["open"] = open;
    if (origin)
        out["origin"] = *origin;
    Json pendingMap = Json::object();
    for (const auto& [id, posts] : pending) {
        if (posts.empty())
            continue;
        Json list = Json::array();
        for (const EchoPost& post : posts)
            list.push_back(post.toJson());
        pendingMap[id.toStdString()] = std::move(list);
    }
    out["pending"] = std::move(pendingMap);
    return out;
}

// Accepts an https address with a host and without user info, whose host is in the allowed list.
// The match is on the whole host name, ignoring case, so a subdomain of a listed host does not
// pass.
bool echoOriginAllowed(const QString& origin, const QString& relayBaseUrl)
{
    const QUrl url(origin);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    QStringList hosts = namedEchoHosts();
    // The relay's host is used only when no hosts are named; a configured list replaces it rather
    // than adding to it.
    if (hosts.isEmpty())
        hosts << QUrl(relayBaseUrl).host().toLower();
    return hosts.contains(url.host().toLower());
}

} // namespace velkani
