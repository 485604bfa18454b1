/*
 * Takes one envelope through unwrapping, a queue turn under its lock key, and one of two paths:
 * answerPrekey builds a session from a prekey message, decryptMessage advances a stored one. Both
 * work on a session object that PeerSessions does not hold yet, run the caller's step, persist,
 * and only then replace what is kept in memory, so a return before the store leaves the current
 * session as it was. Flags travel back in the Decrypted that decryptLocked owns. An ordinary
 * exception ends in classifyFailure, which logs it by kind.
 */
#include "app/state/sessions/ratchet_decryption.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/session/ratchet_session.h"
#include "app/crypto/session/session_error.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/common/state_log.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/peer_sessions.h"
#include "app/state/sessions/sealed_opening.h"
#include "app/state/sessions/session_queue.h"
#include "app/state/sessions/session_repair.h"
#include "app/util/json_parse.h"

#include <string_view>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The round trip through JSON gives an independent copy. Decrypting changes only the copy, so a
// failed attempt or a refused step needs no undoing.
RatchetSession copyOf(const RatchetSession& session)
{
    return RatchetSession::fromJson(session.toJson());
}

// Whether the caller's step kept its result; `out` notes when it did not.
QCoro::Task<bool> run(const RatchetDecryption::Take& take, const QByteArray& plaintext, Decrypted& out)
{
    // Without a step there is nothing that could be lost, so this counts as kept and the session
    // may advance.
    if (!take)
        co_return true;
    auto taking = take(plaintext);
    const bool kept = co_await std::move(taking);
    out.takeFailed = !kept;
    co_return kept;
}

bool isPrekeyMessage(const QString& envelope)
{
    try {
        return RatchetSession::typeOf(envelope) == u"pkm"_s;
    } catch (const std::exception&) {
        // An unreadable type is queued as an ordinary receive; decryptLocked reads the type again
        // inside its own try, where an exception ends in classifyFailure.
        return false;
    }
}

// Whether `session` was started by the prekey message with ephemeral key `ek`.
bool answeredBy(const RatchetSession* session, const std::optional<QString>& ek)
{
    return session && ek && session->originEk() == ek;
}

// Two starts that crossed: each side began a session and the other's start
// came before any answer. Both sides settle it the same way, so they meet
// on one session at once: the side whose name (account, and device when
// the envelope names one) sorts first keeps its own start and only opens
// the other's; the other side adopts the start it received.
bool keepsOwnStart(
    const RatchetSession* current, const PeerContext& context, const QString& from, const std::optional<QString>& sdev)
{
    // False means the received start is adopted. Once the peer was heard on the current session,
    // the starts did not cross.
    if (!current || current->heardFromPeer())
        return false;
    const std::optional<QString> ownAccount = context.ownAccountId();
    const std::optional<QString> ownDevice = context.ownDeviceId();
    if (!ownAccount || (sdev && !ownDevice))
        return false;
    // For example, own "a1|d2" against their "b7|d1" gives true here; on the peer's side the names
    // are swapped, "b7|d1" < "a1|d2" is false, and it adopts. Both sides must build the names
    // alike, or both could keep or both adopt.
    const QString own = sdev ? *ownAccount + u'|' + *ownDevice : *ownAccount;
    const QString theirs = sdev ? from + u'|' + *sdev : from;
    return own < theirs;
}

// A start the peer made to mend a session it could not open: its first
// item is the rekey ping. It is always adopted, or a start of this side the
// peer cannot open would be kept for ever.
bool repairStart(const QByteArray& plaintext)
{
    const Json payload = parseJson(plaintext);
    if (!payload.is_object())
        return false;
    const auto ctl = payload.find("ctl");
    // The null default makes a missing op compare unequal, so such a payload is no repair start.
    return ctl != payload.end() && ctl->is_object() && ctl->value("op", Json()) == "rekey_ping";
}

void logWhy(const QString& from, const std::optional<QString>& sdev, const char* why)
{
    // Whole-account failures are many and expected while peers move to device sessions.
    if (sdev)
        logState(u"error", u"decrypt_why", Json { { "from", from }, { "r", why } });
}

} // namespace

RatchetDecryption::RatchetDecryption(
    const PeerContext& context, PeerKeys& keys, PeerSessions& sessions, SessionQueue& queue, SessionRepair& repair)
    : m_context(context), m_keys(keys), m_sessions(sessions), m_queue(queue), m_repair(repair)
{
}

QCoro::Task<Decrypted> RatchetDecryption::decrypt(QString from, QString ciphertext, Take take)
{
    const QString envelope = SealedOpening::unwrapPv(ciphertext);
    std::optional<QString> sdev;
    try {
        sdev = RatchetSession::sdevOf(envelope);
    } catch (const std::exception&) {
        // Without a readable device field no lock key can be chosen, so the envelope ends here,
        // without a queue turn or classifyFailure.
        co_return Decrypted {};
    }
    // Two devices of one account get different keys, such as "acc1|d1" and "acc1|d2", so a message
    // from one never advances or replaces the session of the other.
    const QString lockKey = sdev ? PeerSessions::deviceSessionName(from, *sdev) : from;
    // Captured by value because the operation may have to wait for its turn. decryptLocked takes
    // its parameters by value as well, so its frame does not depend on this lambda's captures.
    std::function<QCoro::Task<Decrypted>()> operation
        = [this, from, envelope, sdev, lockKey, take] { return decryptLocked(from, envelope, sdev, lockKey, take); };
    // Answering a new start may replace the session the sends use.
    const SessionUse use = isPrekeyMessage(envelope) ? SessionUse::answer : SessionUse::receive;
    auto queued = m_queue.run(lockKey, std::move(operation), use);
    co_return co_await std::move(queued);
}

QCoro::Task<Decrypted> RatchetDecryption::decryptLocked(
    QString from, QString envelope, std::optional<QString> sdev, QString lockKey, Take take)
{
    Decrypted out;
    out.sdev = sdev;
    if (!m_context.identity())
        co_return out;
    QString failure;
    try {
        // `out` lives in this frame, which stays suspended until the path taken completes, so both
        // paths may hold it by reference across their waits.
        if (RatchetSession::typeOf(envelope) == u"pkm"_s) {
            auto answering = answerPrekey(from, envelope, sdev, lockKey, take, out);
            out.plaintext = co_await std::move(answering);
        } else {
            auto decrypting = decryptMessage(from, envelope, sdev, lockKey, take, out);
            out.plaintext = co_await std::move(decrypting);
        }
        co_return out;
    } catch (const StateGone&) {
        // Passed on as it is: classifying the failure would use members of a layer that has gone.
        throw;
    } catch (const std::exception& error) {
        failure = EventLog::ownErrText(error);
    }
    // co_await is not allowed inside a catch handler, so the error text is carried out of it and
    // classified here.
    co_await classifyFailure(from, envelope, failure);
    co_return out;
}

QCoro::Task<std::optional<QByteArray>> RatchetDecryption::answerPrekey(
    QString from, QString envelope, std::optional<QString> sdev, QString lockKey, Take take, Decrypted& out)
{
    const std::optional<QString> ek = RatchetSession::prekeyEk(envelope);
    const LifeToken::Watch life = m_life.watch();
    auto loading = m_sessions.session(lockKey);
    const std::shared_ptr<RatchetSession> current = co_await std::move(loading);
    // The same start delivered again: its session already exists, and answering once more would
    // put that session back to its beginning.
    if (answeredBy(current.get(), ek)) {
        out.keyGone = true;
        co_return std::nullopt;
    }
    // A replayed older start must not roll the current session back.
    auto finding = m_sessions.previous(lockKey);
    const std::shared_ptr<RatchetSession> previous = co_await std::move(finding);
    if (answeredBy(previous.get(), ek)) {
        out.keyGone = true;
        co_return std::nullopt;
    }
    const std::optional<QString> ik = RatchetSession::prekeyIk(envelope);
    const std::optional<QString> known = m_keys.idKey(from);
    // Compared before respond, so a refused envelope starts no session and never reaches the
    // caller's step. With no known key the check passes, and learnIdKey below records the one from
    // the envelope.
    if (known && ik && *known != *ik) {
        refuseIdentity(from);
        out.poison = true;
        co_return std::nullopt;
    }
    const VelkaniIdentity* identity = m_context.identity();
    auto responding = RatchetSession::respond(*identity, envelope);
    RatchetSession::Responded responded = co_await std::move(responding);
    // Throws StateGone when the layer ended during the wait, before any member is used again. The
    // same check follows the later waits for the same reason.
    life.check();
    // Learned only after respond returned: an envelope that made it throw leaves no identity key
    // behind.
    if (ik) {
        auto learning = m_keys.learnIdKey(from, *ik);
        co_await std::move(learning);
    }
    // Nothing of the session is stored yet. If the step fails, neither kept session carries this
    // start's ek, so the same envelope is answered afresh when it comes again.
    auto taking = run(take, responded.plaintext, out);
    const bool kept = co_await std::move(taking);
    life.check();
    if (!kept)
        co_return std::nullopt;
    if (keepsOwnStart(current.get(), m_context, from, sdev) && !repairStart(responded.plaintext)) {
        // The peer's items sealed before it adopts this side's start open
        // with the previous session.
        auto keeping = m_sessions.keepPrevious(lockKey, std::move(responded.session));
        const bool stored = co_await std::move(keeping);
        life.check();
        if (!stored)
            co_return std::nullopt;
        logState(u"crypto", u"crossed_start_kept", Json { { "from", from } });
        co_return responded.plaintext;
    }
    // The new session is stored before the replaced one is archived. If this write fails, the
    // current session and the existing fallback both stay in use.
    auto storing = m_sessions.persistSession(lockKey, responded.session);
    const bool stored = co_await std::move(storing);
    life.check();
    if (!stored)
        co_return std::nullopt;
    if (current) {
        auto archiving = m_sessions.archiveSession(lockKey, current);
        co_await std::move(archiving);
        life.check();
    }
    m_sessions.keep(lockKey, std::move(responded.session));
    m_sessions.markStarted(lockKey);
    if (sdev)
        m_repair.clearRekeyTries(lockKey);
    co_return responded.plaintext;
}

QCoro::Task<std::optional<QByteArray>> RatchetDecryption::decryptMessage(
    QString from, QString envelope, std::optional<QString> sdev, QString lockKey, Take take, Decrypted& out)
{
    const LifeToken::Watch life = m_life.watch();
    auto loading = m_sessions.session(lockKey);
    const std::shared_ptr<RatchetSession> current = co_await std::move(loading);
    if (!current) {
        logWhy(from, sdev, "no_session");
        co_return std::nullopt;
    }
    RatchetSession working = copyOf(*current);
    std::optional<QByteArray> plaintext;
    try {
        auto decrypting = working.decrypt(envelope);
        plaintext = co_await std::move(decrypting);
    } catch (const std::exception& error) {
        // A gone key is final, so the previous session is not tried and no desync is logged. It is
        // told apart by the exact exception text, so whatever throws it must keep using this
        // constant.
        if (std::string_view(error.what()) == kMessageKeyGone) {
            out.keyGone = true;
            co_return std::nullopt;
        }
        plaintext.reset(); // the previous session may open it
    }
    life.check();
    if (plaintext) {
        auto taking = run(take, *plaintext, out);
        const bool kept = co_await std::move(taking);
        life.check();
        if (!kept)
            co_return std::nullopt;
        // If this write fails the plaintext is withheld although the step already ran. The
        // unadvanced session opens the same envelope again on redelivery and the step runs a
        // second time, so it must tolerate a repeat.
        auto storing = m_sessions.persistSession(lockKey, working);
        const bool stored = co_await std::move(storing);
        life.check();
        if (!stored)
            co_return std::nullopt;
        m_sessions.keep(lockKey, std::move(working));
        if (sdev)
            m_repair.clearRekeyTries(lockKey);
        // A message opened by the current session shows that the peer has moved to it, so the
        // fallback has served its purpose. Nothing of this object is used after this wait.
        co_await m_sessions.dropPrevious(lockKey);
        co_return plaintext;
    }
    auto finding = m_sessions.previous(lockKey);
    const std::shared_ptr<RatchetSession> previous = co_await std::move(finding);
    if (!previous) {
        logWhy(from, sdev, "desync");
        co_return std::nullopt;
    }
    RatchetSession older = copyOf(*previous);
    try {
        auto decrypting = older.decrypt(envelope);
        plaintext = co_await std::move(decrypting);
    } catch (const std::exception&) {
        // Returned and not thrown, so classifyFailure does not run for a message that neither
        // session opens.
        logWhy(from, sdev, "desync");
        co_return std::nullopt;
    }
    life.check();
    auto taking = run(take, *plaintext, out);
    const bool kept = co_await std::move(taking);
    life.check();
    if (!kept)
        co_return std::nullopt;
    // The advanced copy goes back to the fallback place and not to the current one: more late
    // items of the old session can still open, while the current session stays in use.
    auto storing = m_sessions.keepPrevious(lockKey, std::move(older));
    const bool stored = co_await std::move(storing);
    life.check();
    if (!stored)
        co_return std::nullopt;
    logState(u"crypto", u"prev_session_opened", Json { { "from", from } });
    co_return plaintext;
}

QCoro::Task<> RatchetDecryption::classifyFailure(QString from, QString envelope, QString error)
{
    const Json peer { { "from", from } };
    // Matched by substring, first hit only: a prekey message failing with pq_ct_size is logged as
    // that and not also as pq_root_mismatch. Only this first case does more than log. The last
    // branch takes prekey messages with a post-quantum part that failed for another reason; other
    // failures leave no entry here.
    if (error.contains(u"pq_unavailable")) {
        logState(u"security", u"pq_unavailable", peer);
        co_await m_repair.depublishPqPrekey();
    } else if (error.contains(u"pq_ct_size")) {
        logState(u"security", u"pq_ct_size", peer);
    } else if (error.contains(u"pq_downgrade")) {
        logState(u"security", u"pq_downgrade", peer);
    } else if (isPrekeyMessage(envelope) && RatchetSession::prekeyHasPq(envelope)) {
        logState(u"security", u"pq_root_mismatch", peer);
    }
}

void RatchetDecryption::refuseIdentity(const QString& from)
{
    // Runs for each refused envelope, since earlier refusals are not remembered here. A sender
    // without a connected nickname is called "this contact" in the notice.
    logState(u"security", u"identity_mismatch", Json { { "from", from } });
    const auto nickname = m_context.connectedNickname(from);
    m_context.notice(from,
        tx(u"A message claiming to be from "_s) + nickname.value_or(tx(u"this contact"_s))
            + tx(u" was refused: it was sealed with a different safety key."_s));
}

} // namespace velkani
