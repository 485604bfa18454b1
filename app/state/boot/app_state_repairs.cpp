// The state's boot repairs, each in its own class.
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/state/boot/boot_migrations.h"
#include "app/state/media/media_family.h"

namespace velkani {

QCoro::Task<> AppState::_repairMediaPaths()
{
    // Before the conversations are loaded there is nothing to repair, so this must run after they
    // are set.
    if (m_conversations)
        BootMigrations::repairMediaPaths(*m_conversations, m_paths);
    co_return;
}

QCoro::Task<> AppState::_migrateLegacyMedia()
{
    auto running = media()._migrateLegacyMedia();
    co_await std::move(running);
}

QCoro::Task<> AppState::_migrateLegacyNoSave()
{
    // The migration does not test for an open database itself, so the test belongs here. The list
    // is passed by value and stays in the state.
    if (!m_messages->isOpen() || m_collections.legacyNoSave.isEmpty())
        co_return;
    auto running = BootMigrations::migrateLegacyNoSave(*m_messages, m_collections.legacyNoSave);
    co_await std::move(running);
}

QCoro::Task<> AppState::_migratePlaintextAvatars()
{
    // The callback holds its own copy of the store handle, so it does not reach back through this
    // state.
    auto running = media()._rewriteProfilePictures(
        [store = m_store](auto path) { return ProfilePictures(store).sealIfPlain(std::move(path)); });
    co_await std::move(running);
}

} // namespace velkani
