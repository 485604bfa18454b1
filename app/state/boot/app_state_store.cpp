// The state's message database: its opening at boot and later, the second
// store, the early inbox's drain once it opened, and what the opening asks
// of families that come later, in their least form.
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/boot/second_store.h"
#include "app/state/boot/store_opening.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"

#include <QPointer>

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

void AppState::refreshAllPresence()
{
    contacts().refreshAllPresence();
}

QCoro::Task<> AppState::_drainWhenStoreSettles(Completion opening)
{
    const QPointer<AppState> self(this);
    auto waiting = opening.wait(kDrainWait);
    const bool settled = co_await std::move(waiting);
    if (!self)
        co_return;
    if (!settled)
        EventLog::instance().logError(u"drain_store_unsettled", u"TimeoutException");
    auto draining = _drainPreHydrationInbox();
    co_await std::move(draining);
}

QCoro::Task<> AppState::_drainPreHydrationInbox()
{
    auto draining = inbound().earlyInbox().drain(
        [this](Json data) { return _handleIncoming(std::move(data)); }, [this] { return m_messages->isOpen(); });
    co_await std::move(draining);
}

} // namespace velkani
