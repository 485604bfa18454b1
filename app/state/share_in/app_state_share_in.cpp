// Share-in: the facade over share_in_inbox.h and share_in_send.h.
#include "app/state/app_state.h"

#include "app/state/share_in/share_in_families.h"

namespace velkani {

// Gives the rest of the state one way into the share-in queue and its sending. The pair is built
// by the first call that needs it, even a const query, and is kept for later calls. Queries and
// edits go to the inbox, while sending goes to the sender, which reads that same inbox.
ShareInFamilies& AppState::shareIn() const
{
    if (!m_shareIn) {
        // The pair holds a non-const state, yet const queries may be the ones that build it, hence
        // the cast.
        AppState& self = const_cast<AppState&>(*this);
        m_shareIn = std::make_unique<ShareInFamilies>(self, [state = &self] { state->notifyListeners(); });
    }
    return *m_shareIn;
}

void AppState::pollShareIn()
{
    ++m_shareInPolls;
    shareIn().inbox.poll();
}

void AppState::setShareInSource(std::shared_ptr<ShareInSource> source)
{
    shareIn().inbox.setSource(std::move(source));
}

QList<SharedItem> AppState::pendingShares() const
{
    return shareIn().inbox.queue().items();
}

bool AppState::shareInReady() const
{
    return shareIn().inbox.ready();
}

std::optional<QString> AppState::shareInBlockedBy() const
{
    return shareIn().inbox.blockedBy();
}

bool AppState::_shareInOffered() const
{
    return shareIn().inbox.offered();
}

QList<Conversation> AppState::shareInTargets() const
{
    return ShareInInbox::targets(*this);
}

bool AppState::isPickable(const Conversation& conversation)
{
    return ShareInInbox::isPickable(conversation);
}

QCoro::Task<ShareInOutcome> AppState::sendShareInTo(QList<Conversation> conversations)
{
    return shareIn().send.sendTo(std::move(conversations));
}

void AppState::closeShareIn(QStringList ids)
{
    shareIn().inbox.close(ids);
}

void AppState::discardShareIn()
{
    shareIn().inbox.discardAll();
}

} // namespace velkani
