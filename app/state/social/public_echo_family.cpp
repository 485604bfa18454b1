/*
 * Keeps the user's public Echoes: restores consent and stored state, follows the relay's switch,
 * and attunes to, loads and fades from Echoes. attunePublic and loadPublicPosts pass _publicGate
 * first, then share loadEcho, which fetches the description, then the posts, and starts view
 * counting in the background. Posts and standings are requested through _withAttune with a token
 * that _attuneToken keeps per Echo and UTC day. m_state is what gets stored; posts, standings and
 * poster keys last for the run. A coroutine that uses members after a suspension takes a life
 * watch first, because the family may be destroyed meanwhile.
 */
#include "app/state/social/public_echo_family.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/data/secure_store.h"
#include "app/l10n/lang.h"
#include "app/social/echo/echo_public_crypto.h"
#include "app/state/common/state_log.h"

#include <algorithm>
#include <exception>

namespace velkani {

namespace {

// Starts work that is not waited for; QCoro keeps a started coroutine alive
// when its handle is dropped. The work catches its own failures.
void unawaited(QCoro::Task<> task)
{
    auto running = std::move(task);
    Q_UNUSED(running);
}

QString goneSentence()
{
    return tx(QStringLiteral("This Echo is no longer available."));
}

} // namespace

QString PublicEchoFamily::offlineSentence()
{
    return tx(QStringLiteral("Connect to the relay first."));
}

QString PublicEchoFamily::closedSentence()
{
    return tx(QStringLiteral("Public Echoes are switched off on this rail right now."));
}

QString PublicEchoFamily::unreachableSentence()
{
    return tx(QStringLiteral("Could not reach the relay — try again."));
}

PublicEchoFamily::PublicEchoFamily(PublicEchoHooks hooks) : m_hooks(std::move(hooks))
{
}

QCoro::Task<> PublicEchoFamily::_loadEchoPublic()
{
    const LifeToken::Watch life = m_life.watch();
    const auto store = m_hooks.settings;
    auto readingConsent = store->readEchoConsent();
    const QString consent = co_await std::move(readingConsent);
    if (life.gone())
        co_return;
    // Set before the second read, so consent holds even when there is no stored state and the
    // function returns early below.
    m_consent = consent;
    auto reading = store->readEchoPublic();
    const std::optional<QString> text = co_await std::move(reading);
    if (life.gone() || !text || text->isEmpty())
        co_return;
    m_state = StoredPublicEchoes::read(*text, EchoPublicCrypto::utcDay());
    // What was stored names only hosts the deployment still lets Echoes use.
    if (m_state.origin && !echoOriginAllowed(*m_state.origin, m_hooks.relayBaseUrl()))
        m_state.origin.reset();
    // Ids become part of request paths, so unsafe ones are dropped. They are collected first
    // because erasing inside the loop could invalidate its iterator.
    std::vector<QString> refused;
    for (const auto& [id, echo] : m_state.attuned)
        if (!EchoApi::isSafeId(id))
            refused.push_back(id);
    for (const QString& id : refused)
        m_state.attuned.erase(id);
    m_hooks.notify();
}

QCoro::Task<> PublicEchoFamily::_saveEchoPublic()
{
    const auto store = m_hooks.settings;
    // The text is taken before the first suspension, so a caller that does not wait still stores
    // the state as it was at the call. Changes made afterwards need a save of their own.
    const QString text = qstr(m_state.toJson().dump());
    try {
        auto saving = store->saveEchoPublic(text);
        co_await std::move(saving);
    } catch (const std::exception&) {
        logState(u"echo", u"save_failed");
    }
}

// No valve leaves everything as it was. Otherwise the announcement replaces the stored switch and
// origin together; a missing or refused origin clears the stored one, and _echoApi falls back to
// the relay's base URL. For example, the same valve with open going from true to false logs
// valve_closed, saves, and bars further gated work.
void PublicEchoFamily::_adoptEchoValve(
    const std::optional<QString>& valve, bool open, const std::optional<QString>& announced)
{
    if (!valve)
        return;
    std::optional<QString> origin = announced;
    if (origin && !echoOriginAllowed(*origin, m_hooks.relayBaseUrl())) {
        // The relay's bearer token and the reading go to no other host.
        logState(u"echo", u"origin_refused");
        origin.reset();
    }
    // Compared after a refused origin was reset, so a refused origin with none stored counts as no
    // change and causes no write or redraw.
    if (open == m_state.open && *valve == m_state.valve && origin == m_state.origin)
        return;
    // Both log checks compare with the old values and so must stay above the assignments. Falling
    // back to no origin is not logged as a move.
    if (origin && origin != m_state.origin)
        logState(u"echo", u"origin_moved");
    if (open != m_state.open)
        logState(u"echo", open ? u"valve_open" : u"valve_closed");
    m_state.valve = *valve;
    m_state.open = open;
    m_state.origin = origin;
    unawaited(_saveEchoPublic());
    m_hooks.notify();
}

// Built anew for each call, so a moved origin applies from the next call on; a coroutine that
// holds a client finishes with the host it started with.
EchoApi PublicEchoFamily::_echoApi() const
{
    return EchoApi(m_state.origin.value_or(m_hooks.relayBaseUrl()));
}

bool PublicEchoFamily::publicEchoesAvailable() const
{
    return m_consent == kConsentVersion && m_state.open;
}

std::optional<QString> PublicEchoFamily::_publicGate() const
{
    // Tested for equality, so a changed kConsentVersion asks the user to agree again. Consent
    // comes before the switch: with neither in place, the user is told to agree first.
    if (m_consent != kConsentVersion)
        return tx(QStringLiteral("Agree to how Echoes works first — open the Echoes tab."));
    if (!m_state.open)
        return closedSentence();
    return std::nullopt;
}

QCoro::Task<> PublicEchoFamily::recordConsent()
{
    const LifeToken::Watch life = m_life.watch();
    const auto store = m_hooks.settings;
    auto saving = store->saveEchoConsent(kConsentVersion);
    co_await std::move(saving);
    if (life.gone())
        co_return;
    // Set after the save has finished; a save that throws leaves the gate shut and the error goes
    // to the caller.
    m_consent = kConsentVersion;
    logState(u"echo", u"consent", Json { { "v", kConsentVersion } });
    m_hooks.notify();
}

// Derives the pair on first use and fills m_pairs, m_posterKeys and m_tags together, so posterKey
// finds nothing for an Echo until this has run for it. The pointer stays valid while other Echoes
// are added, since std::map does not move its entries, but not past forgetPosterKeys.
const Ed25519KeyPair* PublicEchoFamily::_pnPair(const QString& echoId)
{
    // A cached pair is returned without asking for the identity, which is why forgetPosterKeys has
    // to run when the identity goes.
    if (const auto it = m_pairs.find(echoId); it != m_pairs.end())
        return &it->second;
    const VelkaniIdentity* identity = m_hooks.identity();
    if (!identity)
        return nullptr;
    if (!m_echoKey)
        m_echoKey = identity->echoKey();
    auto [it, added] = m_pairs.emplace(echoId, VelkaniIdentity::echoPseudonymPair(*m_echoKey, echoId));
    const PublicKey32& pub = it->second.publicKey();
    m_posterKeys[echoId] = EchoPublicCrypto::pubB64(it->second);
    m_tags[echoId] = VelkaniIdentity::echoTagFromPub(ByteView(pub.data(), pub.size()));
    return &it->second;
}

void PublicEchoFamily::forgetPosterKeys()
{
    m_echoKey.reset();
    m_pairs.clear();
    m_posterKeys.clear();
    m_tags.clear();
}

// Looks up without deriving. Before _pnPair has run for the Echo this is none, and isConductorOf
// and isModOf then answer false.
std::optional<QString> PublicEchoFamily::posterKey(const QString& echoId) const
{
    const auto it = m_posterKeys.find(echoId);
    return it == m_posterKeys.end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<QString> PublicEchoFamily::_attuneToken(QString echoId, bool fresh)
{
    const LifeToken::Watch life = m_life.watch();
    // Read before any waiting. A token requested just before midnight UTC and received just after
    // is filed under the day that ended, so the next call mints another.
    const QString day = EchoPublicCrypto::utcDay();
    if (!fresh) {
        if (const AttuneToken* kept = m_state.tokens.find(echoId); kept && kept->day == day)
            co_return kept->token;
    }
    const auto store = m_hooks.settings;
    auto reading = store->readToken();
    const std::optional<QString> relayToken = co_await std::move(reading);
    life.check();
    // Status 0 keeps _withAttune from retrying, as it does for 401, and loadSentence turns the
    // code into the offline sentence.
    if (!relayToken || relayToken->isEmpty())
        throw EchoApiError(QStringLiteral("offline"), 0);
    auto minting = EchoPublicCrypto::mintAttune(_echoApi(), *relayToken, echoId);
    const QString token = co_await std::move(minting);
    life.check();
    m_state.tokens.put(echoId, AttuneToken { day, token });
    // Not waited for, so the request that needs the token is not held up by the store.
    unawaited(_saveEchoPublic());
    logState(u"echo", u"attune_token");
    co_return token;
}

// Leaves the token, the seen mark and the standing in place; fadePublic erases the token itself.
void PublicEchoFamily::forget(const QString& echoId)
{
    m_state.attuned.erase(echoId);
    m_posts.erase(echoId);
}

// Two codes have sentences of their own; another code is shown as it is inside the general
// sentence.
QString PublicEchoFamily::loadSentence(const EchoApiError& error) const
{
    if (error.code() == u"offline")
        return offlineSentence();
    if (error.code() == u"echoes_closed")
        return closedSentence();
    return tx(QStringLiteral("Could not load (%1).")).arg(error.code());
}

QCoro::Task<std::optional<QString>> PublicEchoFamily::attunePublic(PublicEcho echo)
{
    if (const auto gate = _publicGate())
        co_return gate;
    const LifeToken::Watch life = m_life.watch();
    const QString id = echo.id;
    // Without an identity there is no poster key, and the user gets the offline sentence before
    // anything has changed.
    if (!_pnPair(id))
        co_return offlineSentence();
    // Entered before the load so that screens show the Echo at once; the failure path below takes
    // it out again.
    m_state.attuned.put(id, echo);
    m_hooks.notify();
    std::optional<QString> answer;
    try {
        auto loading = loadEcho(id, life);
        answer = co_await std::move(loading);
        life.check();
        if (!answer) {
            auto saving = _saveEchoPublic();
            co_await std::move(saving);
            logState(u"echo", u"public_attuned");
            co_return std::nullopt;
        }
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
        answer = unreachableSentence();
    }
    life.check();
    // A first load that fails leaves the user unattuned, told why.
    forget(id);
    m_hooks.notify();
    co_return answer;
}

QCoro::Task<> PublicEchoFamily::fadePublic(QString echoId)
{
    const LifeToken::Watch life = m_life.watch();
    // Memory is cleared before the wait, so the Echo is gone for readers while the save still
    // runs. The seen mark stays for a later attune.
    forget(echoId);
    m_state.tokens.erase(echoId);
    auto saving = _saveEchoPublic();
    co_await std::move(saving);
    if (life.gone())
        co_return;
    logState(u"echo", u"public_faded");
    m_hooks.notify();
}

QCoro::Task<std::optional<QString>> PublicEchoFamily::loadPublicPosts(QString echoId)
{
    if (const auto gate = _publicGate())
        co_return gate;
    auto loading = loadEcho(echoId, m_life.watch());
    std::optional<QString> answer = co_await std::move(loading);
    co_return answer;
}

// None means success. The loading flag is raised before the first suspension and lowered on both
// the early return and the shared end.
QCoro::Task<std::optional<QString>> PublicEchoFamily::loadEcho(QString echoId, LifeToken::Watch life)
{
    m_lastLoadError.reset();
    m_loading = true;
    m_hooks.notify();
    // May be null without an identity; the posts are still loaded, but no views are counted.
    const Ed25519KeyPair* pair = _pnPair(echoId);
    std::optional<QString> failure;
    try {
        const EchoApi api = _echoApi();
        auto showing = api.show(echoId);
        const std::optional<Json> shown = co_await std::move(showing);
        life.check();
        // An Echo the service no longer shows is dropped here, and m_lastLoadError stays empty.
        // This return skips the shared end, so it lowers the loading flag itself.
        if (!shown) {
            forget(echoId);
            m_hooks.notify();
            m_loading = false;
            m_hooks.notify();
            co_return goneSentence();
        }
        const std::optional<PublicEcho> echo = PublicEcho::fromJson(*shown);
        // A description with another id would be filed under the wrong Echo. The throw lands in
        // the last handler and gives the unreachable sentence.
        if (!echo || echo->id != echoId)
            throw std::runtime_error("echo description unreadable");
        // Kept before the posts are fetched, so the newer description stays even if they fail,
        // unless attunePublic then forgets the Echo.
        m_state.attuned.put(echoId, *echo);
        auto fetching = fetchPosts(echoId);
        std::vector<EchoPost> posts = co_await std::move(fetching);
        life.check();
        m_posts[echoId] = posts;
        if (pair) {
            // The counter gets its own list, because a later load may replace m_posts while it is
            // suspended.
            unawaited(_countViews(echoId, std::move(posts)));
        }
    } catch (const StateGone&) {
        // Has to leave at once: the lines after the handlers write members that no longer exist
        // when the family is gone.
        throw;
    } catch (const EchoApiError& error) {
        m_lastLoadError = error.code();
        failure = loadSentence(error);
    } catch (const std::exception&) {
        failure = unreachableSentence();
    }
    m_loading = false;
    m_hooks.notify();
    co_return failure;
}

QCoro::Task<std::vector<EchoPost>> PublicEchoFamily::fetchPosts(QString echoId)
{
    const LifeToken::Watch life = m_life.watch();
    const EchoApi api = _echoApi();
    // The client and id are captured by value because the request may run a second time, after a
    // 401.
    auto fetching
        = _withAttune<Json>(echoId, [api, echoId](QString token) { return api.posts(echoId, std::move(token)); });
    const Json list = co_await std::move(fetching);
    // The family may have gone (a wipe, the state closing) while the answer came.
    life.check();
    std::vector<EchoPost> posts;
    const std::set<QString>& amplified = m_amplified[echoId];
    for (const Json& item : list) {
        // An unreadable item is skipped rather than failing the whole list.
        std::optional<EchoPost> post = EchoPost::fromJson(item);
        // A post whose id could change a request path is left out.
        if (!post || !EchoApi::isSafeId(post->id))
            continue;
        // The flag comes from this run's own record of Amplifies, not from the service's answer.
        post->amplifiedByMe = amplified.contains(post->id);
        posts.push_back(std::move(*post));
    }
    co_return posts;
}

// Runs unawaited from loadEcho. Unlike the other coroutines it swallows StateGone too, which works
// because nothing after the handler touches a member.
QCoro::Task<> PublicEchoFamily::_countViews(QString echoId, std::vector<EchoPost> posts)
{
    const LifeToken::Watch life = m_life.watch();
    try {
        if (!_pnPair(echoId))
            co_return;
        auto getting = _attuneToken(echoId);
        const QString token = co_await std::move(getting);
        size_t counted = 0;
        for (const EchoPost& post : posts) {
            if (counted == kViewsPerLoad)
                break;
            // Reverbs and removed posts do not use up the limit: of 70 posts with 10 such among
            // them, the first 50 of the other 60 are reported.
            if (post.parent || post.removed)
                continue;
            ++counted;
            life.check();
            const Ed25519KeyPair* pair = _pnPair(echoId);
            const QString view = EchoPublicCrypto::viewToken(*pair, post.id, EchoPublicCrypto::utcDay());
            auto sending = _echoApi().view(echoId, post.id, token, view);
            co_await std::move(sending);
        }
    } catch (const std::exception&) {
        // Counting views is best effort: the next load reports them again.
    }
}

// The mark is the newest creation time seen and does not move back. With an old mark of 500, posts
// at 300 and 700 store 700, while posts at 300 and 400 leave 500 and write nothing.
void PublicEchoFamily::markPublicSeen(const QString& echoId)
{
    const qint64* old = m_state.seen.find(echoId);
    qint64 mark = old ? *old : 0;
    if (const auto it = m_posts.find(echoId); it != m_posts.end())
        for (const EchoPost& post : it->second)
            mark = std::max(mark, post.created);
    // Without an old mark, 0 means there was nothing to see, so no entry is made.
    if (old ? mark == *old : mark == 0)
        return;
    m_state.seen.put(echoId, mark);
    unawaited(_saveEchoPublic());
    m_hooks.notify();
}

QCoro::Task<std::optional<EchoStanding>> PublicEchoFamily::loadMyStanding(QString echoId)
{
    const LifeToken::Watch life = m_life.watch();
    // Needs a key already derived, for instance by loading the Echo; otherwise nothing is
    // requested.
    const std::optional<QString> pn = posterKey(echoId);
    if (!pn)
        co_return std::nullopt;
    try {
        const EchoApi api = _echoApi();
        const QString key = *pn;
        auto fetching = _withAttune<Json>(
            echoId, [api, echoId, key](QString token) { return api.standing(echoId, std::move(token), key); });
        const Json object = co_await std::move(fetching);
        life.check();
        const EchoStanding standing = EchoStanding::fromJson(object);
        m_standings[echoId] = standing;
        m_hooks.notify();
        co_return standing;
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
    }
    // After a failed request the standing last kept is answered, so a result here may be out of
    // date.
    const auto kept = m_standings.find(echoId);
    co_return kept == m_standings.end() ? std::nullopt : std::optional<EchoStanding>(kept->second);
}

// Null means not loaded, an empty list means loaded without posts. The next load or a fade changes
// or frees the list, so do not hold the pointer across a wait.
const std::vector<EchoPost>* PublicEchoFamily::posts(const QString& echoId) const
{
    const auto it = m_posts.find(echoId);
    return it == m_posts.end() ? nullptr : &it->second;
}

bool PublicEchoFamily::isConductorOf(const PublicEcho& echo) const
{
    const std::optional<QString> pn = posterKey(echo.id);
    return pn && *pn == echo.conductor;
}

// The Conductor counts as a moderator even when absent from the list of moderators.
bool PublicEchoFamily::isModOf(const PublicEcho& echo) const
{
    const std::optional<QString> pn = posterKey(echo.id);
    return isConductorOf(echo) || (pn && echo.mods.contains(*pn));
}

std::optional<QString> PublicEchoFamily::publicMediaUrl(const QString& echoId, const QString& mediaId) const
{
    // Both ids become part of the address, so an unsafe one gives none.
    if (!EchoApi::isSafeId(echoId) || !EchoApi::isSafeId(mediaId))
        return std::nullopt;
    return _echoApi().mediaUrl(echoId, mediaId);
}

std::optional<QString> PublicEchoFamily::publicAvatarUrl(const PublicEcho& echo) const
{
    if (!echo.avatar || !EchoApi::isSafeId(echo.id))
        return std::nullopt;
    return _echoApi().avatarUrl(echo.id, *echo.avatar);
}

} // namespace velkani
