#pragma once

// Recovery pieces held by trusted contacts: the 12 words' entropy split
// into Shamir pieces, one sent to each chosen contact in an "rshare"
// control; the records of who holds which piece (turned held by their
// "rshare_ack"); the pieces this account holds for others, each answered
// with an acknowledgement and dropped on the owner's "rshare_revoke"; and
// the phrase rebuilt from pieces read back. A take-back that cannot be sent
// (no chat, a blocked holder, no live connection) keeps its holder as not
// yet told, and it goes out on the next connection. Piece bytes and the
// phrase never reach a log, a notice or an error. Main thread only.

#include "app/crypto/identity/shamir.h"
#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class SecureStore;

// What the pieces read and ask of the rest of the state.
struct ShareHooks {
    // The identity's fingerprint text ("velkani:…"); none without one.
    std::function<std::optional<QString>()> fingerprint;
    std::function<std::optional<QString>()> handle;
    // A copy of the loaded conversation of a contact id, or of an account's
    // one-to-one chat; none when there is none.
    std::function<std::optional<Conversation>(const QString& contactId)> conversation;
    std::function<std::optional<Conversation>(const QString& accountId)> conversationOfAccount;
    // The contact's display label (":" and the handle when one is known).
    std::function<QString(const Conversation&)> label;
    std::function<bool(const std::optional<QString>& accountId)> isBlocked;
    std::function<bool(const std::optional<QString>& accountId)> isRequest;
    // The live channel is up, so a control can go out now.
    std::function<bool()> online;
    // A control to the one contact, wake class "none".
    std::function<QCoro::Task<>(Conversation to, Json ctl)> sendControl;
    // A system notice in the loaded conversation of the contact id.
    // Whether it was placed.
    std::function<QCoro::Task<bool>(QString contactId, QString text)> insertNotice;
    std::function<void()> notify;
};

// One piece given out.
struct ShareHolder {
    QString acc;
    QString name;
    int i = 0;
    bool held = false;
    qint64 at = 0;
    // Its piece was taken back but it was not told yet.
    bool revoke = false;

    Json toJson() const;
    static std::optional<ShareHolder> fromJson(const Json& json);
};

// One piece held for someone else.
struct HeldShare {
    QString from;
    QString name;
    RecoveryShare piece;
    qint64 at = 0;

    bool operator==(const HeldShare& other) const
    {
        return from == other.from && piece.fp == other.piece.fp && piece.i == other.piece.i && at == other.at;
    }
    Json toJson() const;
    static std::optional<HeldShare> fromJson(const Json& json);
};

class RecoveryShares {
public:
    RecoveryShares(std::shared_ptr<SecureStore> store, ShareHooks hooks)
        : m_store(std::move(store)), m_hooks(std::move(hooks))
    {
    }
    RecoveryShares(const RecoveryShares&) = delete;
    RecoveryShares& operator=(const RecoveryShares&) = delete;

    // Reads both lists from the store (with the settings).
    QCoro::Task<> load();

    // Splits the phrase among the contacts of `conversationIds` (taking
    // every earlier piece back first) so that any `threshold` of them
    // rebuild it; none on success, else the sentence.
    QCoro::Task<std::optional<QString>> setupTrustedContacts(QStringList conversationIds, int threshold);
    // Takes every piece back from its holder; the list keeps, as not yet
    // told, only those the take-back could not be sent to.
    QCoro::Task<> removeTrustedContacts();
    // Sends the take-backs still owed (after a join); never fails.
    QCoro::Task<> sendPendingRevokes();
    QCoro::Task<> deleteHeldShare(HeldShare record);
    // The phrase the pieces rebuild, or none. Pieces count only when at
    // least the threshold of them agree on "fp", "t" and "n" (a first piece
    // of another split, or one of threshold 1, rebuilds nothing) and the
    // phrase's own share fingerprint equals their "fp".
    static std::optional<QString> mnemonicFromShares(const std::vector<RecoveryShare>& pieces);
    // The identity's fingerprint without "velkani:" and the ellipsis; empty
    // without an identity.
    QString _myShareFp() const;

    // A "rshare", "rshare_ack" or "rshare_revoke" of the sender's
    // conversation, handed to the three ends below.
    QCoro::Task<> apply(QString from, QString conversationId, Json ctl);
    // The controls' ends, for a sender with a conversation.
    QCoro::Task<> _holdShare(QString from, QString conversationId, Json ctl);
    QCoro::Task<> _shareAcked(QString from, Json ctl);
    QCoro::Task<> _shareRevoked(QString from, QString conversationId, Json ctl);

    const std::vector<ShareHolder>& holders() const { return m_holders; }
    // Holders of an earlier split not yet told to give their piece back.
    const std::vector<ShareHolder>& untold() const { return m_untold; }
    const std::vector<HeldShare>& heldShares() const { return m_held; }
    // The threshold of the last split made here; 2 until one is made.
    int threshold() const { return m_threshold; }

    QCoro::Task<> _saveHeldShares();
    QCoro::Task<> _saveShareHolders();

private:
    // Tells the holder to drop its piece, with the line in its chat; false
    // when nothing could be sent.
    QCoro::Task<bool> tellRevoke(ShareHolder holder, QString fp);
    // Tells each of `owed`; those not told become the untold list, saved.
    QCoro::Task<> revokeAll(std::vector<ShareHolder> owed);

    const std::shared_ptr<SecureStore> m_store;
    const ShareHooks m_hooks;
    std::vector<ShareHolder> m_holders;
    std::vector<ShareHolder> m_untold;
    std::vector<HeldShare> m_held;
    int m_threshold = 2;
    const LifeToken m_life;
};

} // namespace velkani
