#pragma once

// The peers family as the screens and the other families reach it
// (state.peers()): the contact book with the contact requests, the labels
// of group members, and a peer's one-to-one controls with the screenshot
// alert and the call controls held for the call engine. Built by the state
// over its hooks (peers_hooks.h). Main thread only.

#include "app/data/invites.h"
#include "app/models/conversation.h"
#include "app/state/peers/contact_book.h"
#include "app/state/peers/peer_controls.h"
#include "app/state/peers/peers_hooks.h"
#include "app/util/json.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PeersFamily {
public:
    explicit PeersFamily(PeersHooks hooks);
    PeersFamily(const PeersFamily&) = delete;
    PeersFamily& operator=(const PeersFamily&) = delete;

    // ---- the contact book (contact_book.h) ----
    QCoro::Task<std::optional<QString>> addContact(
        QString nickname, QString handle, std::optional<QString> accountId = std::nullopt);
    QCoro::Task<std::optional<QString>> addContactFromInvite(VelkaniInvite invite, QString nickname = {});
    QCoro::Task<bool> _adoptLabelOnly(QString accountId, QString label);
    QCoro::Task<std::optional<QString>> renameContact(Conversation conversation, QString name);
    QCoro::Task<> blockRequest(Conversation conversation);
    QCoro::Task<> deleteRequest(Conversation conversation);
    // How a group member is named in group notices (group_sender_label.h);
    // the empty text for none.
    QString groupSenderLabel(const std::optional<QString>& accountId) const;

    // ---- a peer's one-to-one controls (peer_controls.h) ----
    // The peer whose screenshot of the chat was reported last; none once cleared.
    const std::optional<QString>& screenshotAlert() const { return m_controls.screenshotAlert(); }
    void clearScreenshotAlert() { m_controls.clearScreenshotAlert(); }

    ContactBook& contactBook() { return m_book; }
    PeerControls& peerControls() { return m_controls; }

private:
    const PeersHooks m_hooks;
    ContactBook m_book { m_hooks };
    PeerControls m_controls { m_hooks };
};

} // namespace velkani
