// Running a public Echo: signed moderation, the review queue, topics, the
// Echo's picture and the user's own mark. The service checks who may do
// what; the local checks only spare requests that cannot succeed.

#include "app/l10n/lang.h"
#include "app/social/echo/echo_public_crypto.h"
#include "app/social/echo/echo_topics.h"
#include "app/state/common/state_log.h"
#include "app/state/social/public_echo_family.h"

#include <algorithm>
#include <exception>

namespace velkani {

namespace {

// Shared by the local check in setPublicAvatar and by the service's "forbidden" answer there, so
// both refusals read the same.
QString onlyConductorPicture()
{
    return tx(QStringLiteral("Only the Conductor can set the picture."));
}

// Serves both the local role check and the service's refusal in loadPendingPublic.
QString onlyModsQueue()
{
    return tx(QStringLiteral("Only the Conductor or a moderator can see the queue."));
}

// Base64 in the URL alphabet without padding: the single byte 0xFF becomes "_w" rather than
// "/w==". setPublicAvatar signs the raw bytes and uses this form only to carry them.
QString b64u(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// Signs one moderation action, sends it and reloads the Echo. The answer is empty on success and
// otherwise a sentence to show the user. Review mode, review decisions and topics all pass through
// here, differing only in op and target. Roles are not checked locally here; a refusal comes back
// from the service as "forbidden".
QCoro::Task<std::optional<QString>> PublicEchoFamily::moderatePublic(
    QString echoId, QString op, std::optional<QString> target)
{
    // Taken before the first suspension, because the state can go away while a request is under
    // way. After an await, check() has to run before any member is touched again.
    const LifeToken::Watch life = m_life.watch();
    const Ed25519KeyPair* pair = _pnPair(echoId);
    if (!pair)
        co_return offlineSentence();
    // Without a target the key is left out altogether, and the signature below is given the same
    // empty optional.
    Json request { { "op", op } };
    if (target)
        request["target"] = *target;
    request["by"] = EchoPublicCrypto::pubB64(*pair);
    // The signed message is built from the same echo id, op and target that are sent. Changing one
    // of them after this line would leave the signature covering something else.
    request["sig"] = EchoPublicCrypto::sign(*pair, EchoPublicCrypto::modMessage(echoId, op, target));
    try {
        const EchoApi api = _echoApi();
        auto sending = api.moderate(echoId, request);
        co_await std::move(sending);
        life.check();
    } catch (const StateGone&) {
        // Passed on to the caller: the general handler below would turn a vanished state into an
        // "unreachable" sentence.
        throw;
    } catch (const EchoApiError& error) {
        if (error.code() == u"forbidden")
            co_return tx(QStringLiteral("Only the Conductor or a moderator can do that."));
        // A code without its own sentence is shown as it came, so the user can at least quote it.
        co_return tx(QStringLiteral("Could not apply (%1).")).arg(error.code());
    } catch (const std::exception&) {
        co_return unreachableSentence();
    }
    logState(u"echo", QStringLiteral("mod_") + op);
    // The change shows once the Echo is read again; a failed reading is the
    // next load's to report.
    auto reloading = loadEcho(echoId, life);
    // The action has already been accepted at this point, so the answer is success whatever the
    // reload brings in.
    co_await std::move(reloading);
    co_return std::nullopt;
}

// The mode travels as the target of the "review" op. It is not validated here, so an unknown mode
// is for the service to refuse.
QCoro::Task<std::optional<QString>> PublicEchoFamily::setReviewMode(QString echoId, QString mode)
{
    auto applying = moderatePublic(echoId, QStringLiteral("review"), mode);
    std::optional<QString> answer = co_await std::move(applying);
    co_return answer;
}

// Fetches the posts that wait for review and replaces the kept queue with them. On any failure the
// earlier queue stays as it was, since the new one is stored only once it is complete.
QCoro::Task<std::optional<QString>> PublicEchoFamily::loadPendingPublic(QString echoId)
{
    const LifeToken::Watch life = m_life.watch();
    const PublicEcho* echo = m_state.attuned.find(echoId);
    // The key pair is looked up only for an attuned Echo. A non-null pair therefore implies a
    // non-null echo, which the dereference in the role check relies on.
    const Ed25519KeyPair* pair = echo ? _pnPair(echoId) : nullptr;
    if (!pair)
        co_return offlineSentence();
    if (!isModOf(*echo))
        co_return onlyModsQueue();
    // Read once and used for both the signature and the request. Two readings could fall on either
    // side of midnight UTC and disagree.
    const QString day = EchoPublicCrypto::utcDay();
    const QString signature = EchoPublicCrypto::sign(*pair, EchoPublicCrypto::pendingMessage(echoId, day));
    try {
        const EchoApi api = _echoApi();
        auto asking = api.pending(echoId, EchoPublicCrypto::pubB64(*pair), day, signature);
        const Json list = co_await std::move(asking);
        life.check();
        std::vector<EchoPost> queue;
        for (const Json& item : list) {
            std::optional<EchoPost> post = EchoPost::fromJson(item);
            // Approving and rejecting name the post: ids the service could
            // not have given are left out.
            if (post && EchoApi::isSafeId(post->id))
                queue.push_back(std::move(*post));
        }
        // An empty answer still stores an entry, so reviewQueue() then returns an empty list
        // rather than null.
        m_reviewQueues[echoId] = std::move(queue);
        m_hooks.notify();
        co_return std::nullopt;
    } catch (const StateGone&) {
        throw;
    } catch (const EchoApiError& error) {
        if (error.code() == u"forbidden")
            co_return onlyModsQueue();
        co_return tx(QStringLiteral("Could not load the queue (%1).")).arg(error.code());
    } catch (const std::exception&) {
    }
    co_return unreachableSentence();
}

// Approves or rejects one waiting post through moderatePublic, then takes it out of the kept queue
// without fetching the queue again. After a refusal the post stays in the queue.
QCoro::Task<std::optional<QString>> PublicEchoFamily::reviewPublic(QString echoId, QString postId, bool approve)
{
    const LifeToken::Watch life = m_life.watch();
    auto applying = moderatePublic(echoId, approve ? QStringLiteral("approve") : QStringLiteral("reject"), postId);
    std::optional<QString> answer = co_await std::move(applying);
    // moderatePublic ends with a reload that may have suspended, so the state is checked again
    // before the queue is touched.
    life.check();
    if (answer)
        co_return answer;
    // The decision may concern an Echo whose queue was not loaded; then there is nothing to remove
    // and no one to tell.
    if (const auto queue = m_reviewQueues.find(echoId); queue != m_reviewQueues.end()) {
        std::erase_if(queue->second, [&](const EchoPost& post) { return post.id == postId; });
        m_hooks.notify();
    }
    co_return std::nullopt;
}

// Normalizes the codes first and refuses if none are left, so an empty topic list is not sent.
QCoro::Task<std::optional<QString>> PublicEchoFamily::setPublicTopics(QString echoId, QStringList codes)
{
    const QStringList topics = EchoTopics::normalize(codes);
    if (topics.isEmpty())
        co_return tx(QStringLiteral("Pick at least one topic."));
    // The whole list is one target: codes "a" and "b" are signed and sent as "a,b". The order that
    // normalize() gives is thus part of the signed text.
    auto applying = moderatePublic(echoId, QStringLiteral("topics"), topics.join(u','));
    std::optional<QString> answer = co_await std::move(applying);
    co_return answer;
}

// Checks the key, the role and the size locally, then signs and uploads the picture and reloads
// the Echo. The size limit applies to the raw bytes; the encoded text is about a third longer, 4
// characters for every 3 bytes.
QCoro::Task<std::optional<QString>> PublicEchoFamily::setPublicAvatar(QString echoId, QByteArray picture)
{
    const LifeToken::Watch life = m_life.watch();
    const PublicEcho* echo = m_state.attuned.find(echoId);
    const Ed25519KeyPair* pair = echo ? _pnPair(echoId) : nullptr;
    if (!pair)
        co_return offlineSentence();
    if (!isConductorOf(*echo))
        co_return onlyConductorPicture();
    if (picture.size() > kMaxEchoPictureBytes)
        co_return tx(QStringLiteral("That picture is too large after resizing — try another."));
    const QString signature = EchoPublicCrypto::sign(*pair, EchoPublicCrypto::avatarMessage(echoId, picture));
    try {
        const EchoApi api = _echoApi();
        auto sending = api.setAvatar(echoId, b64u(picture), EchoPublicCrypto::pubB64(*pair), signature);
        co_await std::move(sending);
        life.check();
    } catch (const StateGone&) {
        throw;
    } catch (const EchoApiError& error) {
        // The service can still refuse a size that passed the local limit, so the case has a
        // sentence of its own.
        if (error.code() == u"too_big")
            co_return tx(QStringLiteral("That picture is too large — try another."));
        if (error.code() == u"bad_image")
            co_return tx(QStringLiteral("That file is not a picture we can use."));
        if (error.code() == u"forbidden")
            co_return onlyConductorPicture();
        co_return tx(QStringLiteral("Could not set the picture (%1).")).arg(error.code());
    } catch (const std::exception&) {
        co_return unreachableSentence();
    }
    logState(u"echo", u"avatar_set");
    // The new version tag reaches the Echo's description with the reload.
    auto reloading = loadEcho(echoId, life);
    co_await std::move(reloading);
    co_return std::nullopt;
}

// Sets the user's own mark in this Echo. Unlike moderation it needs an attune token, which
// _withAttune supplies to the call, in addition to the signature over the echo id and code.
QCoro::Task<std::optional<QString>> PublicEchoFamily::setMyEchoAvatar(QString echoId, QString code)
{
    const LifeToken::Watch life = m_life.watch();
    const Ed25519KeyPair* pair = _pnPair(echoId);
    if (!pair)
        co_return offlineSentence();
    const Json request { { "pn", EchoPublicCrypto::pubB64(*pair) }, { "code", code },
        { "sig", EchoPublicCrypto::sign(*pair, EchoPublicCrypto::pnAvatarMessage(echoId, code)) } };
    std::optional<QString> mark;
    try {
        const EchoApi api = _echoApi();
        // The lambda owns copies of the api, id and request, so it does not depend on locals of
        // this coroutine when it is called.
        auto sending = _withAttune<std::optional<QString>>(echoId,
            [api, echoId, request](QString token) { return api.setPnAvatar(echoId, std::move(token), request); });
        mark = co_await std::move(sending);
        life.check();
    } catch (const StateGone&) {
        throw;
    } catch (const EchoApiError& error) {
        if (error.code() == u"bad_code")
            co_return tx(QStringLiteral("That mark is not in the pack."));
        if (error.code() == u"echoes_closed")
            co_return closedSentence();
        co_return tx(QStringLiteral("Could not set the mark (%1).")).arg(error.code());
    } catch (const std::exception&) {
        co_return unreachableSentence();
    }
    const auto kept = m_standings.find(echoId);
    // With no standing kept yet, an empty one is the starting point, so the mark is recorded
    // either way.
    const EchoStanding before = kept == m_standings.end() ? EchoStanding {} : kept->second;
    // The mark kept is the one the service answered, not the code that was asked for. The second
    // argument is true exactly when the answer holds no mark, which tells that case apart from a
    // new mark.
    m_standings[echoId] = before.copyWith(mark, !mark);
    logState(u"echo", u"pn_avatar", Json { { "set", mark.has_value() } });
    auto reloading = loadEcho(echoId, life);
    co_await std::move(reloading);
    m_hooks.notify();
    co_return std::nullopt;
}

// Null means that no queue has been loaded for this Echo; an empty list means it was loaded and
// nothing waits. The vector belongs to the family: loadPendingPublic replaces its contents and
// reviewPublic erases from it, so iterators into it must not be kept across those calls.
const std::vector<EchoPost>* PublicEchoFamily::reviewQueue(const QString& echoId) const
{
    const auto it = m_reviewQueues.find(echoId);
    return it == m_reviewQueues.end() ? nullptr : &it->second;
}

// Null when no standing is kept for the Echo. The pointer refers to the family's own entry, which
// setMyEchoAvatar overwrites.
const EchoStanding* PublicEchoFamily::standing(const QString& echoId) const
{
    const auto it = m_standings.find(echoId);
    return it == m_standings.end() ? nullptr : &it->second;
}

} // namespace velkani
