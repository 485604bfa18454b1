#include "app/state/contacts/block_rules.h"

#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/state/weak_state.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

BlockRules::BlockRules(AppState& state) : m_state(state)
{
}

void BlockRules::saveBlocked()
{
    m_state.m_placement.blocked = m_state.m_collections.blocked;
    saveDetached(m_state.m_store->saveBlocked(idListText(m_state.m_collections.blocked)));
}

void BlockRules::saveFlags()
{
    Json object = Json::object();
    for (const auto& [account, bits] : m_state.m_maps.blockFlags)
        object[account.toStdString()] = bits;
    saveDetached(m_state.m_store->saveBlockFlags(QString::fromStdString(object.dump())));
}

void BlockRules::setBlocked(const QString& accountId, bool on)
{
    QSet<QString>& blocked = m_state.m_collections.blocked;
    if (on) {
        blocked.insert(accountId);
        m_state.m_maps.blockFlags.erase(accountId);
        saveFlags();
    } else {
        blocked.remove(accountId);
    }
    saveBlocked();
    m_state._log(u"trust"_s, on ? u"blocked"_s : u"unblocked"_s, Json { { "acct", accountId } });
    m_state.notifyListeners();
}

void BlockRules::setBlockFlag(const QString& accountId, int bits, bool on)
{
    const int old = m_state.flagsFor(accountId);
    const int value = on ? (old | bits) : (old & ~bits);
    if (value != 0) {
        m_state.m_maps.blockFlags[accountId] = value;
        m_state.m_collections.blocked.remove(accountId);
        saveBlocked();
    } else {
        m_state.m_maps.blockFlags.erase(accountId);
    }
    saveFlags();
    m_state._log(u"trust"_s, u"block_flags"_s, Json { { "acct", accountId }, { "f", value } });
    m_state.notifyListeners();
}

void BlockRules::clearAllBlocks(const QString& accountId)
{
    m_state.m_collections.blocked.remove(accountId);
    m_state.m_maps.blockFlags.erase(accountId);
    saveBlocked();
    saveFlags();
    m_state._log(u"trust"_s, u"unblocked"_s, Json { { "acct", accountId } });
    m_state.notifyListeners();
}

void BlockRules::setProtectOutgoing(const Conversation& conversation, bool on)
{
    if (!applyProtect(conversation, on))
        return;
    saveProtected();
    m_state.notifyListeners();
}

bool BlockRules::applyProtect(const Conversation& conversation, bool on)
{
    const std::optional<QString>& account = conversation.contact().accountId();
    if (!account)
        return false;
    QSet<QString>& protectedByMe = m_state.m_collections.protectedByMe;
    if (on)
        protectedByMe.insert(*account);
    else
        protectedByMe.remove(*account);
    m_state._log(u"trust"_s, on ? u"protect_on"_s : u"protect_off"_s, Json { { "acct", *account } });
    if (m_state.channel()) {
        // Not awaited: the caller may hold the peer's session turn.
        auto telling = m_state._sendControl(conversation, Json { { "op", "protect" }, { "on", on } });
        Q_UNUSED(telling);
    }
    return true;
}

void BlockRules::saveProtected()
{
    saveDetached(m_state.m_store->saveProtectedByMe(idListText(m_state.m_collections.protectedByMe)));
}

void BlockRules::setProtectByHand(const Conversation& conversation, bool on)
{
    const std::optional<QString>& account = conversation.contact().accountId();
    if (!account)
        return;
    QSet<QString>& byHand = m_state.m_settings.privacy.protectOverridden;
    if (!byHand.contains(*account)) {
        byHand.insert(*account);
        saveDetached(m_state.m_store->saveProtectOverridden(idListText(byHand)));
    }
    setProtectOutgoing(conversation, on);
}

QCoro::Task<> BlockRules::setProtectAll(bool on)
{
    const QPointer<AppState> state(&m_state);
    m_state.m_settings.privacy.protectDefault = on;
    auto saving = saveQuietly(m_state.m_store->saveProtectDefault(on));
    co_await std::move(saving);
    AppState& s = alive(state);
    const QList<Conversation>* loaded = s.loadedConversations();
    const QList<Conversation> snapshot = loaded ? *loaded : QList<Conversation>();
    const QSet<QString>& byHand = s.m_settings.privacy.protectOverridden;
    for (const Conversation& conversation : snapshot) {
        const std::optional<QString>& account = conversation.contact().accountId();
        if (conversation.group() || conversation.contact().isGroup() || !account || byHand.contains(*account))
            continue;
        if (s.isProtectedByMe(account) != on)
            applyProtect(conversation, on);
    }
    saveProtected();
    s._log(u"trust"_s, on ? u"protect_all_on"_s : u"protect_all_off"_s,
        Json { { "n", static_cast<qint64>(snapshot.size()) } });
    s.notifyListeners();
}

void BlockRules::inheritProtectDefault(const Conversation& conversation)
{
    const std::optional<QString>& account = conversation.contact().accountId();
    if (!account || conversation.contact().isGroup() || OfficialAccount::isOfficial(*account))
        return;
    const PrivacySettings& privacy = m_state.m_settings.privacy;
    if (privacy.protectOverridden.contains(*account) || !privacy.protectDefault || m_state.isProtectedByMe(account))
        return;
    // Why the chat is protected: the user did not choose it for this peer.
    m_state._log(u"trust"_s, u"protect_default"_s, Json { { "peer", *account } });
    setProtectOutgoing(conversation, true);
}

} // namespace velkani
