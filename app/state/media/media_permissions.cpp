/*
 * Keeps a sender's refusals in two places, the stored message's bits and the no-save set, and
 * answers from both. The set belongs to the application state and is reached through the hooks.
 */
#include "app/state/media/media_permissions.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/media/media_hooks.h"
#include "app/state/wire/message_payload_reader.h"

using namespace Qt::StringLiterals;

namespace velkani {

MediaPermissions::MediaPermissions(const MediaHooks& hooks) : m_hooks(hooks)
{
}

qint64 MediaPermissions::noteWirePerms(const std::optional<QString>& wireId, const Json& map)
{
    const qint64 bits = deniedPermsOfWire(map);
    // Without a wire id there is nothing to file the bits under, but the caller still gets them
    // for the message it builds.
    if (!wireId || bits == 0)
        return bits;
    markNoSave(*wireId);
    auto denying = m_hooks.sources.messageStore().addMessagePerms(*wireId, bits);
    Q_UNUSED(denying);
    logState(u"trust"_s, u"nosave_recv"_s, Json { { "wire", *wireId }, { "p", bits } });
    return bits;
}

void MediaPermissions::markNoSave(const QString& wireId)
{
    QSet<QString>& noSave = m_hooks.sources.noSave();
    // A known id returns early, since each save writes out the whole set.
    if (noSave.contains(wireId))
        return;
    noSave.insert(wireId);
    auto saving = saveNoSave();
    Q_UNUSED(saving);
}

QCoro::Task<> MediaPermissions::saveNoSave()
{
    const std::shared_ptr<SecureStore> store = m_hooks.sources.settings;
    if (!store)
        co_return;
    auto saving = saveQuietly(store->saveNoSave(idListText(m_hooks.sources.noSave())));
    co_await std::move(saving);
}

bool MediaPermissions::denied(const Message& message, qint64 bit) const
{
    if ((message.perms() & bit) != 0)
        return true;
    // The set does not record which bit was denied, so it answers for saving only.
    return bit == kSaveBit && message.wireId() && m_hooks.sources.noSave().contains(*message.wireId());
}

} // namespace velkani
