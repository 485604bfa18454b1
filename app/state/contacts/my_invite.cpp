#include "app/state/contacts/my_invite.h"

#include "app/crypto/primitives/random.h"
#include "app/data/invites.h"
#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

MyInvite::MyInvite(AppState& state) : m_state(state)
{
}

std::optional<QString> MyInvite::inviteUri()
{
    const std::optional<QString>& account = m_state.values().accountId;
    if (!account || account->isEmpty())
        return std::nullopt;
    return VelkaniInvite { *account, m_state.settings().account.handle, currentPreAuth() }.toUri();
}

QString MyInvite::currentPreAuth()
{
    m_state._sweepPreAuth();
    std::map<QString, qint64>& issued = m_state.m_maps.preAuth.issued;
    const qint64 now = Clock::instance().nowMs();
    for (const auto& [token, expires] : issued) {
        if (expires - now > kTokenFreshMs)
            return token;
    }
    constexpr std::size_t kTokenBytes = 12;
    const QString token = QString::fromLatin1(
        randomBytes(kTokenBytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    issued[token] = now + kTokenLifeMs;
    saveDetached(m_state._savePreAuth());
    m_state._log(u"trust"_s, u"preauth_minted"_s, Json { { "n", issued.size() } });
    return token;
}

QCoro::Task<> MyInvite::setConnectedMode()
{
    const QPointer<AppState> state = &m_state;
    m_state.m_values.connected = true;
    const auto store = m_state.m_store;
    auto saving = saveQuietly(store->saveConnected());
    co_await std::move(saving);
    if (!state)
        co_return;
    AppState& s = *state;
    s._log(u"relay"_s, u"connect_on"_s);
    s.notifyListeners();
    if (s.identity()) {
        auto registering = s.registerWithRelay();
        co_await std::move(registering);
        if (!state)
            co_return;
    }
    // A fresh registration has connected already; a second call is dropped.
    auto connecting = state->connectChannel();
    co_await std::move(connecting);
    if (state)
        state->notifyListeners();
}

} // namespace velkani
