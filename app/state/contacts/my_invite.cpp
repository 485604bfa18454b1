/*
 * Builds the invite link around a pre-authorisation token and switches the app to connected mode.
 * inviteUri() is const but can change shared state, because currentPreAuth() sweeps the hooks'
 * issued tokens and may add a new one. setConnectedMode() checks after each wait that the object
 * still lives before it uses the hooks again.
 */
#include "app/state/contacts/my_invite.h"

#include "app/crypto/primitives/random.h"
#include "app/data/invites.h"
#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/util/clock.h"

namespace velkani {

MyInvite::MyInvite(const ContactsHooks& hooks) : m_hooks(hooks)
{
}

std::optional<QString> MyInvite::inviteUri() const
{
    const std::optional<QString> account = m_hooks.accountId();
    if (!account || account->isEmpty())
        return std::nullopt;
    return VelkaniInvite { *account, m_hooks.handle(), currentPreAuth() }.toUri();
}

QString MyInvite::currentPreAuth() const
{
    m_hooks.sweepPreAuth();
    std::map<QString, qint64>& issued = m_hooks.maps().preAuth.issued;
    const qint64 now = Clock::instance().nowMs();
    // The map is ordered by token text, so the first match need not be the newest. A token minted
    // at 0 is reused at 86,399,999 ms, with 518,400,001 left, but no longer at 86,400,000.
    for (const auto& [token, expires] : issued) {
        if (expires - now > kTokenFreshMs)
            return token;
    }
    // 12 bytes fill exactly 16 Base64 characters, in the alphabet that needs no escaping in a
    // link.
    constexpr std::size_t kTokenBytes = 12;
    const QString token = QString::fromLatin1(
        randomBytes(kTokenBytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    issued[token] = now + kTokenLifeMs;
    saveDetached(m_hooks.savePreAuth());
    logState(u"trust", u"preauth_minted", Json { { "n", issued.size() } });
    return token;
}

QCoro::Task<> MyInvite::setConnectedMode()
{
    const LifeToken::Watch life = m_life.watch();
    m_hooks.setConnected();
    const std::shared_ptr<SecureStore> store = m_hooks.settings;
    auto saving = saveQuietly(store->saveConnected());
    co_await std::move(saving);
    if (life.gone())
        co_return;
    logState(u"relay", u"connect_on");
    m_hooks.notify();
    if (m_hooks.hasIdentity()) {
        auto registering = m_hooks.registerWithRelay();
        co_await std::move(registering);
        if (life.gone())
            co_return;
    }
    // A fresh registration has connected already; a second call is dropped.
    auto connecting = m_hooks.connectChannel();
    co_await std::move(connecting);
    if (!life.gone())
        m_hooks.notify();
}

} // namespace velkani
