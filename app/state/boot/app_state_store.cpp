// The state's message database: its opening at boot and later, the second
// store, and what the opening asks of families that come later, in their
// least form.
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/boot/second_store.h"
#include "app/state/boot/store_opening.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> AppState::_bootInitStore()
{
    auto booting = StoreOpener::boot(this);
    co_await std::move(booting);
}

QCoro::Task<> AppState::initStore()
{
    const Completion opening = StoreOpener::start(this);
    auto waiting = opening.wait();
    co_await std::move(waiting);
}

QCoro::Task<> AppState::_ensureSecondStore()
{
    auto ensuring = SecondStore::ensure(this);
    co_await std::move(ensuring);
}

// Presence is asked through the relay channel, which does not exist yet.
void AppState::refreshAllPresence()
{
}

} // namespace velkani
