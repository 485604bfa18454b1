/*
 * Builds the registration bundle in two awaited steps, the prekey payload and then the
 * authentication over the raw signed prekey bytes, registers it at the relay and returns the
 * account id and token from the answer.
 */
#include "app/state/account/relay_registration.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/session/pq_prekeys.h"

namespace velkani {

// `identity` is held by value, so the coroutine keeps it alive across the awaits.
QCoro::Task<Credentials> registerIdentity(RelayApi api, std::shared_ptr<const VelkaniIdentity> identity)
{
    const PublicKey32& signedPreKey = identity->signedPreKeyPub();
    const QByteArray spk(reinterpret_cast<const char*>(signedPreKey.data()), qsizetype(signedPreKey.size()));
    auto prekey = PqPrekey::publishPayload(*identity);
    const std::optional<Json> pqPrekey = co_await std::move(prekey);
    auto auth = PqAuth::payload(*identity, spk);
    const std::optional<Json> pqAuth = co_await std::move(auth);
    const RegistrationBundle bundle = identity->buildRegistrationBundle(pqAuth, pqPrekey);
    auto registering = api.registerAccount(bundle.toJson());
    const RegistrationResult registered = co_await std::move(registering);
    co_return Credentials { registered.accountId, registered.token };
}

} // namespace velkani
