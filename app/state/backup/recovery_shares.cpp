/*
 * Runs both ends of the recovery piece exchange: giving pieces of the phrase to contacts and
 * taking them back, and keeping pieces for others. Three lists carry the state: m_holders for the
 * current split, m_untold for take-backs still owed, and m_held for other people's pieces. The
 * first two share one stored text. Changes are made in memory, and the saves write whole lists, so
 * load() has to run first or a save would replace the stored records. Incoming controls enter
 * through apply(). After an await, life.check() stops work whose state has ended before it touches
 * members again.
 */
#include "app/state/backup/recovery_shares.h"

#include "app/crypto/identity/bip39.h"
#include "app/crypto/identity/share_recovery.h"
#include "app/crypto/primitives/bytes.h"
#include "app/data/secure_store.h"
#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr QStringView kOnlyAccepted = u"Only accepted :Handles can hold a piece.";

// Reads entry by entry: one that does not parse is skipped and the rest are kept, but the skipped
// one is gone from the store after the next save. Absent or empty text, or JSON that is not an
// array, gives an empty list.
template <typename Record> std::vector<Record> recordsOf(const std::optional<QString>& text)
{
    std::vector<Record> records;
    if (!text || text->isEmpty())
        return records;
    const Json list = parseJson(*text);
    if (!list.is_array())
        return records;
    for (const Json& item : list)
        if (std::optional<Record> record = Record::fromJson(item))
            records.push_back(std::move(*record));
    return records;
}

// Starting from an explicit array makes an empty list "[]"; a default Json value would be written
// as "null".
template <typename Record> QString textOfRecords(const std::vector<Record>& records)
{
    Json list = Json::array();
    for (const Record& record : records)
        list.push_back(record.toJson());
    return QString::fromStdString(list.dump());
}

// The piece a "rshare" control carries, or a held record's piece.
std::optional<RecoveryShare> pieceOf(const Json& ctl)
{
    // Only these five keys are copied, so a control's "op" or a record's "from" never reaches the
    // piece parser. One missing key means no piece.
    Json piece = Json::object();
    for (const char* key : { "fp", "t", "n", "i", "d" }) {
        const auto it = ctl.find(key);
        if (it == ctl.end())
            return std::nullopt;
        piece[key] = *it;
    }
    return RecoveryShare::fromJson(piece);
}

} // namespace

Json ShareHolder::toJson() const
{
    Json out { { "acc", acc }, { "name", name }, { "i", i }, { "held", held }, { "at", at } };
    // Written only when set; fromJson() reads a missing "revoke" as false.
    if (revoke)
        out["revoke"] = true;
    return out;
}

// The account and the piece number are required, since acknowledgements and take-backs are matched
// by them. A missing name becomes empty and a missing time 0.
std::optional<ShareHolder> ShareHolder::fromJson(const Json& json)
{
    const std::optional<QString> account = jsonread::textAt(json, "acc");
    const std::optional<qint64> index = jsonread::integer(jsonread::member(json, "i"));
    if (!account || !index)
        return std::nullopt;
    // The values are matched by position, so their order must follow the field order of the
    // struct.
    return ShareHolder { *account, jsonread::textAt(json, "name").value_or(QString()), int(*index),
        jsonread::isTrue(jsonread::member(json, "held")), jsonread::number(jsonread::member(json, "at")).value_or(0),
        jsonread::isTrue(jsonread::member(json, "revoke")) };
}

Json HeldShare::toJson() const
{
    Json out { { "from", from }, { "name", name } };
    // The piece's fields lie flat beside "from" and "name", the same shape as in a "rshare"
    // control, which lets pieceOf() read both.
    const Json fields = piece.toJson();
    for (const auto& [key, value] : fields.items())
        out[key] = value;
    out["at"] = at;
    return out;
}

std::optional<HeldShare> HeldShare::fromJson(const Json& json)
{
    const std::optional<QString> from = jsonread::textAt(json, "from");
    std::optional<RecoveryShare> piece = pieceOf(json);
    if (!from || !piece)
        return std::nullopt;
    return HeldShare { *from, jsonread::textAt(json, "name").value_or(QString()), std::move(*piece),
        jsonread::number(jsonread::member(json, "at")).value_or(0) };
}

// Both texts are read before a member changes, so a failed read or an ended state leaves the lists
// as they were. The stored holders are then sorted by "revoke" into those still holding and those
// owed a take-back.
QCoro::Task<> RecoveryShares::load()
{
    const LifeToken::Watch life = m_life.watch();
    const auto store = m_store;
    auto readingHeld = store->readHeldShares();
    const std::optional<QString> held = co_await std::move(readingHeld);
    auto readingHolders = store->readShareHolders();
    const std::optional<QString> holders = co_await std::move(readingHolders);
    life.check();
    m_held = recordsOf<HeldShare>(held);
    m_holders.clear();
    m_untold.clear();
    for (ShareHolder& holder : recordsOf<ShareHolder>(holders))
        (holder.revoke ? m_untold : m_holders).push_back(std::move(holder));
}

QString RecoveryShares::_myShareFp() const
{
    // Example: "velkani:ab12…cd34" becomes "ab12cd34". Pieces are matched by this form on both
    // sides, so changing it would cut off the pieces already given out.
    QString fp = m_hooks.fingerprint().value_or(QString());
    return fp.remove(u"velkani:"_s).remove(QChar(0x2026));
}

// The first piece sets the terms, and others count only if they name the same split. With a first
// piece of t 2 and n 3, the numbers 1, 1, 3 and 4 leave 1 and 3: the repeat and the number above n
// are dropped.
std::optional<QString> RecoveryShares::mnemonicFromShares(const std::vector<RecoveryShare>& pieces)
{
    if (pieces.empty())
        return std::nullopt;
    const RecoveryShare& first = pieces.front();
    if (first.t < 2 || first.t > first.n)
        return std::nullopt;
    std::vector<RecoveryShare> agreeing;
    std::set<int> seen;
    for (const RecoveryShare& piece : pieces) {
        const bool sameSplit = piece.fp == first.fp && piece.t == first.t && piece.n == first.n;
        // The insert comes last on purpose: a number is marked as seen only for a piece that
        // passed the other tests, so a foreign piece numbered 2 cannot push out the right piece 2.
        if (sameSplit && piece.i >= 1 && piece.i <= piece.n && seen.insert(piece.i).second)
            agreeing.push_back(piece);
    }
    // The rebuild itself checks the phrase's fingerprint against "fp".
    return velkani::mnemonicFromShares(agreeing);
}

// Works in a fixed order: check the phrase, the numbers and the contacts, take back the earlier
// split, then split and send piece by piece. The new holders replace the list only after the last
// piece has gone out.
QCoro::Task<std::optional<QString>> RecoveryShares::setupTrustedContacts(QStringList conversationIds, int threshold)
{
    const LifeToken::Watch life = m_life.watch();
    const auto store = m_store;
    auto reading = store->readMnemonic();
    const std::optional<QString> phrase = co_await std::move(reading);
    life.check();
    if (!phrase || phrase->trimmed().isEmpty())
        co_return tx(u"No identity on this "_s) + tx(u"device"_s) + tx(u" yet."_s);
    const qsizetype people = conversationIds.size();
    // For three people a threshold of 2 or 3 passes, while 1 or 4 is refused with the same
    // sentence as too few people.
    if (people < 2 || threshold < 2 || threshold > people)
        co_return tx(u"Choose at least two people."_s);
    // All contacts are checked before the first change, so a single refused one means that no
    // piece was sent and none taken back. The copies kept here serve the sending loop across its
    // awaits.
    std::vector<Conversation> chosen;
    for (const QString& id : conversationIds) {
        std::optional<Conversation> conversation = m_hooks.conversation(id);
        const std::optional<QString> account = conversation ? conversation->contact().accountId() : std::nullopt;
        // A piece goes only to someone this account talks with: never to a
        // group, a pending request or a blocked account.
        if (!conversation || conversation->contact().isGroup() || !account || account->isEmpty()
            || m_hooks.isBlocked(account) || m_hooks.isRequest(account))
            co_return tx(kOnlyAccepted.toString());
        chosen.push_back(std::move(*conversation));
    }
    if (!m_holders.empty()) {
        auto removing = removeTrustedContacts();
        co_await std::move(removing);
        life.check();
    }
    // A late take-back would drop the new piece too: it replaces the old one.
    std::erase_if(m_untold, [&](const ShareHolder& holder) {
        // Matched by account alone. A take-back names only the identity's fingerprint, which does
        // not change from split to split, so the receiver could not tell the old piece from the
        // new one.
        return std::any_of(
            chosen.begin(), chosen.end(), [&](const Conversation& c) { return c.contact().accountId() == holder.acc; });
    });
    const std::optional<QByteArray> secret = bip39::entropyFromMnemonic(phrase->trimmed());
    if (!secret)
        co_return tx(u"Could not read the recovery phrase."_s);
    const std::vector<QByteArray> pieces = Shamir::split(bytesOf(*secret), int(people), threshold);
    const QString fp = _myShareFp();
    const std::optional<QString> handle = m_hooks.handle();
    std::vector<ShareHolder> holders;
    for (qsizetype k = 1; k <= people; ++k) {
        const Conversation& to = chosen[size_t(k - 1)];
        // Piece numbers start at 1 and both vectors at 0: piece 1 is pieces[0] and goes to
        // chosen[0].
        const RecoveryShare piece { fp, threshold, int(people), int(k), pieces[size_t(k - 1)] };
        Json ctl { { "op", "rshare" } };
        const Json fields = piece.toJson();
        for (const auto& [key, value] : fields.items())
            ctl[key] = value;
        // Without a handle the name is left out, and the receiver falls back to its own label for
        // the chat.
        if (handle && !handle->isEmpty())
            ctl["name"] = handle->toStdString();
        auto sending = m_hooks.sendControl(to, std::move(ctl));
        co_await std::move(sending);
        life.check();
        const QString label = m_hooks.label(to);
        const QString notice = tx(u"You asked "_s) + label + tx(u" to hold piece "_s) + QString::number(k)
            + tx(u" of "_s) + QString::number(people) + tx(u" of your recovery key. Any "_s)
            + QString::number(threshold) + tx(u" pieces can bring you back into Velkani."_s);
        auto noting = m_hooks.insertNotice(to.contact().id(), notice);
        co_await std::move(noting);
        life.check();
        // Recorded as not held: only the contact's "rshare_ack" turns that on. The account id can
        // be read directly because contacts without one were refused above.
        holders.push_back(ShareHolder { *to.contact().accountId(), label, int(k), false, Clock::instance().nowMs() });
    }
    m_holders = std::move(holders);
    m_threshold = threshold;
    auto saving = _saveShareHolders();
    co_await std::move(saving);
    life.check();
    logState(u"security", u"rshare_setup", Json { { "n", people }, { "t", threshold } });
    m_hooks.notify();
    co_return std::nullopt;
}

// False means that nothing was sent and the holder is still owed its take-back. The control goes
// out before the notice, so the chat does not speak of a take-back that was not sent.
QCoro::Task<bool> RecoveryShares::tellRevoke(ShareHolder holder, QString fp)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<Conversation> conversation = m_hooks.conversationOfAccount(holder.acc);
    if (!conversation || m_hooks.isBlocked(holder.acc) || !m_hooks.online())
        co_return false;
    auto sending = m_hooks.sendControl(*conversation, Json { { "op", "rshare_revoke" }, { "fp", fp } });
    co_await std::move(sending);
    life.check();
    const QString notice = tx(u"You took back your recovery key piece from "_s) + m_hooks.label(*conversation) + u'.';
    auto noting = m_hooks.insertNotice(conversation->contact().id(), notice);
    co_await std::move(noting);
    life.check();
    co_return true;
}

// Changes m_untold in memory only; both callers save afterwards. The list comes by value because
// m_untold itself may change while the take-backs are being sent.
QCoro::Task<> RecoveryShares::revokeAll(std::vector<ShareHolder> owed)
{
    const LifeToken::Watch life = m_life.watch();
    // Read once, so the whole run names the same fingerprint.
    const QString fp = _myShareFp();
    std::vector<ShareHolder> untold;
    for (ShareHolder& holder : owed) {
        // Without an account id there is nobody to tell.
        if (holder.acc.isEmpty())
            continue;
        // The holder is passed as a copy because it is needed again below when it could not be
        // told.
        auto telling = tellRevoke(holder, fp);
        const bool told = co_await std::move(telling);
        life.check();
        if (!told) {
            holder.revoke = true;
            untold.push_back(std::move(holder));
        }
    }
    // Holders of a split made while the take-backs were sent stay as they are.
    std::erase_if(m_untold, [&](const ShareHolder& h) {
        return std::any_of(
            owed.begin(), owed.end(), [&](const ShareHolder& o) { return o.acc == h.acc && o.i == h.i; });
    });
    for (ShareHolder& holder : untold)
        m_untold.push_back(std::move(holder));
}

// Tries the take-backs left from earlier splits again together with those of the current one.
QCoro::Task<> RecoveryShares::removeTrustedContacts()
{
    const LifeToken::Watch life = m_life.watch();
    std::vector<ShareHolder> owed = m_untold;
    // The current list is emptied before the first await, so an acknowledgement that arrives
    // during the sending finds no holder to mark.
    for (const ShareHolder& holder : std::exchange(m_holders, {}))
        owed.push_back(holder);
    auto revoking = revokeAll(std::move(owed));
    co_await std::move(revoking);
    life.check();
    auto saving = _saveShareHolders();
    co_await std::move(saving);
    life.check();
    logState(u"security", u"rshare_removed");
    m_hooks.notify();
}

QCoro::Task<> RecoveryShares::sendPendingRevokes()
{
    // Spares the run when it has nothing to do. tellRevoke() still asks for the connection before
    // each holder, as it can drop on the way.
    if (m_untold.empty() || !m_hooks.online())
        co_return;
    try {
        const LifeToken::Watch life = m_life.watch();
        const size_t before = m_untold.size();
        auto revoking = revokeAll(m_untold);
        co_await std::move(revoking);
        life.check();
        if (m_untold.size() == before)
            co_return;
        auto saving = _saveShareHolders();
        co_await std::move(saving);
        life.check();
        m_hooks.notify();
    } catch (const StateGone&) {
    }
}

// Drops the piece on this side only; no control tells its owner. The record comes by value, so a
// caller may pass an entry of m_held itself although the erase below removes that entry.
QCoro::Task<> RecoveryShares::deleteHeldShare(HeldShare record)
{
    const LifeToken::Watch life = m_life.watch();
    std::erase(m_held, record);
    auto saving = _saveHeldShares();
    co_await std::move(saving);
    life.check();
    m_hooks.notify();
}

// Routes by "op"; a control with another or no "op" is ignored.
QCoro::Task<> RecoveryShares::apply(QString from, QString conversationId, Json ctl)
{
    const QString op = jsonread::textAt(ctl, "op").value_or(QString());
    if (op == u"rshare") {
        auto holding = _holdShare(std::move(from), std::move(conversationId), std::move(ctl));
        co_await std::move(holding);
    } else if (op == u"rshare_ack") {
        auto acking = _shareAcked(std::move(from), std::move(ctl));
        co_await std::move(acking);
    } else if (op == u"rshare_revoke") {
        auto revoking = _shareRevoked(std::move(from), std::move(conversationId), std::move(ctl));
        co_await std::move(revoking);
    }
}

// Stores the piece first, then places the notice, then acknowledges. If the save throws, no
// "rshare_ack" goes out, and the owner does not count on a piece that was never written.
QCoro::Task<> RecoveryShares::_holdShare(QString from, QString conversationId, Json ctl)
{
    const LifeToken::Watch life = m_life.watch();
    std::optional<RecoveryShare> piece = pieceOf(ctl);
    const std::optional<Conversation> conversation = m_hooks.conversation(conversationId);
    if (!piece || !conversation)
        co_return;
    const QString label = m_hooks.label(*conversation);
    const QString name = jsonread::textAt(ctl, "name").value_or(label);
    // A sender has at most one piece here per fingerprint, so a repeated control or a new split
    // replaces the earlier piece.
    std::erase_if(m_held, [&](const HeldShare& held) { return held.from == from && held.piece.fp == piece->fp; });
    // Copied out now because the piece is moved into the list below, while the notice, the
    // acknowledgement and the log still need these values.
    const int i = piece->i;
    const int n = piece->n;
    const QString fp = piece->fp;
    m_held.push_back(HeldShare { from, name, std::move(*piece), Clock::instance().nowMs() });
    auto saving = _saveHeldShares();
    co_await std::move(saving);
    life.check();
    const QString notice = label + tx(u" asked you to hold piece "_s) + QString::number(i) + tx(u" of "_s)
        + QString::number(n)
        + tx(u" of their recovery key. It is in Settings \u2192 Security \u2192 Recovery pieces I hold. Show or "
             u"send it only when they ask you in person."_s);
    auto noting = m_hooks.insertNotice(conversationId, notice);
    co_await std::move(noting);
    life.check();
    auto acking = m_hooks.sendControl(*conversation, Json { { "op", "rshare_ack" }, { "fp", fp }, { "i", i } });
    co_await std::move(acking);
    life.check();
    logState(u"security", u"rshare_held", Json { { "i", i }, { "n", n } });
    m_hooks.notify();
}

// Marks a holder only when both sender and number fit. If account a1 was given piece 2, its
// acknowledgement for 2 counts, while one for 3, or one for 2 from another account, changes
// nothing.
QCoro::Task<> RecoveryShares::_shareAcked(QString from, Json ctl)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<qint64> index = jsonread::integer(jsonread::member(ctl, "i"));
    if (!index)
        co_return;
    bool changed = false;
    for (ShareHolder& holder : m_holders) {
        // A holder already marked is passed over, so a repeated acknowledgement causes neither a
        // save nor a refresh.
        if (holder.acc == from && holder.i == *index && !holder.held) {
            holder.held = true;
            changed = true;
        }
    }
    if (!changed)
        co_return;
    auto saving = _saveShareHolders();
    co_await std::move(saving);
    life.check();
    m_hooks.notify();
}

QCoro::Task<> RecoveryShares::_shareRevoked(QString from, QString conversationId, Json ctl)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> fp = jsonread::textAt(ctl, "fp");
    if (!fp)
        co_return;
    // The sender is part of the match, so an account can withdraw only pieces it gave itself, even
    // if it names someone else's fingerprint.
    const size_t removed
        = std::erase_if(m_held, [&](const HeldShare& held) { return held.from == from && held.piece.fp == *fp; });
    // A repeated take-back ends here and puts no second notice in the chat.
    if (removed == 0)
        co_return;
    auto saving = _saveHeldShares();
    co_await std::move(saving);
    life.check();
    // The piece is already gone from the list and the store; without a loaded conversation only
    // the notice is left out.
    if (const std::optional<Conversation> conversation = m_hooks.conversation(conversationId)) {
        const QString notice = m_hooks.label(*conversation) + tx(u" took back their recovery key piece."_s);
        auto noting = m_hooks.insertNotice(conversationId, notice);
        co_await std::move(noting);
        life.check();
    }
    m_hooks.notify();
}

QCoro::Task<> RecoveryShares::_saveHeldShares()
{
    const auto store = m_store;
    // The text is built before the await, so the write holds the list as it is now; a change made
    // meanwhile needs a save of its own.
    auto saving = store->saveHeldShares(textOfRecords(m_held));
    co_await std::move(saving);
}

QCoro::Task<> RecoveryShares::_saveShareHolders()
{
    const auto store = m_store;
    // One list: the current split's holders, then those still owed a take-back.
    std::vector<ShareHolder> all = m_holders;
    // load() can part the two lists again only by "revoke", so entries of m_untold must carry it;
    // one without it would come back as a current holder.
    all.insert(all.end(), m_untold.begin(), m_untold.end());
    auto saving = store->saveShareHolders(textOfRecords(all));
    co_await std::move(saving);
}

} // namespace velkani
