// The contacts family built over the state: what it reads and asks of the
// other families (contacts_hooks.h).

#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/chats/chat_export_files.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media/profile_pictures.h"
#include "app/state/peers/peers_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"

namespace velkani {

// Creates the family on first use and keeps it in m_contacts, so later calls go straight to the
// return. Families reach each other through accessors like this one, called inside the hooks: the
// chats exports ask for contacts() here, and these hooks ask for peers(), send(), relay() and
// account() when they run. That spares a fixed order of construction, provided no constructor runs
// a hook that leads back to its own accessor.
ContactsFamily& AppState::contacts() const
{
    if (!m_contacts) {
        // Hooks such as setSharesPresence and setConnected write to the state, which a pointer
        // taken from this const method would not allow.
        auto* state = const_cast<AppState*>(this);
        // Some hooks look alike but differ. conversations hands out the optional itself, which can
        // be empty, while conversationList goes through conversations() and gives a plain list.
        // blocked is the set in the stored collections, while shareBlocked assigns a copy to the
        // placement, so a change to the first does not reach the second by itself. The privacy
        // setters change the value in memory and neither save nor notify. sealPicture captures the
        // store and not the state, as sealing needs nothing else.
        m_contacts = std::make_unique<ContactsFamily>(ContactsHooks {
            .accountId = [state] { return state->m_values.accountId; },
            .handle = [state] { return state->m_settings.account.handle; },
            .settings = m_store,
            .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
            .conversations = [state]() -> std::optional<QList<Conversation>>& { return state->m_conversations; },
            .conversationList = [state]() -> QList<Conversation>& { return state->conversations(); },
            .listByReceived = [state] { return state->m_placement.order == MessageOrder::received; },
            .channel = [state] { return state->relay().channel(); },
            .connected = [state](const QString& account) -> std::optional<Conversation> {
                // The optional is tested before it is dereferenced, so an account looked up while
                // no conversations are loaded gives nullopt, the same answer as a search without a
                // match. The hook returns a Conversation by value, so changing the result does not
                // change the loaded chat.
                return state->m_conversations ? OwnDevices::findConnected(*state->m_conversations, account)
                                              : std::nullopt;
            },
            .hasContact = [state](const QString& account) { return state->hasContact(account); },
            .addContact =
                [state](QString nickname, QString handle, QString accountId) {
                    return state->peers().addContact(std::move(nickname), std::move(handle), std::move(accountId));
                },
            .sendControl =
                [state](Conversation to, Json ctl, bool ephemeral) {
                    // The family passes a plain bool and the options struct is made here, which
                    // keeps ControlSendOptions out of the hook's signature. Options other than
                    // ephemeral keep their defaults.
                    return state->send()._sendControl(
                        std::move(to), std::move(ctl), ControlSendOptions { .ephemeral = ephemeral });
                },
            .isBlocked = [state](const std::optional<QString>& account) { return state->isBlocked(account); },
            .isRequest = [state](const std::optional<QString>& account) { return state->isRequest(account); },
            .flagsFor = [state](const QString& account) { return state->flagsFor(account); },
            .shareBlocked = [state](const QSet<QString>& blocked) { state->m_placement.blocked = blocked; },
            .blocked = [state]() -> QSet<QString>& { return state->m_collections.blocked; },
            .protectedByMe = [state]() -> QSet<QString>& { return state->m_collections.protectedByMe; },
            .protectedByPeer = [state]() -> QSet<QString>& { return state->m_collections.protectedByPeer; },
            .renamedContacts = [state]() -> QSet<QString>& { return state->m_collections.renamedContacts; },
            .verified = [state]() -> QSet<QString>& { return state->m_collections.verified; },
            .peerHandles = [state]() -> std::map<QString, QString>& { return state->m_collections.peerHandles; },
            .peerAvatars = [state]() -> std::map<QString, QString>& { return state->m_collections.peerAvatars; },
            .maps = [state]() -> RestoredMaps& { return state->m_maps; },
            .sharesPresence = [state] { return state->m_settings.privacy.presShare; },
            .sharesLastSeen = [state] { return state->m_settings.privacy.lastSeenShare; },
            .setSharesPresence = [state](bool on) { state->m_settings.privacy.presShare = on; },
            .setSharesLastSeen = [state](bool on) { state->m_settings.privacy.lastSeenShare = on; },
            .ownDeviceCount = [state] { return int(state->account().ownDevices().devices().size()); },
            .selfCtlSent = [state](Json ctl) { return state->send()._selfCtlSent(std::move(ctl)); },
            .protectDefault = [state] { return state->m_settings.privacy.protectDefault; },
            .setProtectDefault = [state](bool on) { state->m_settings.privacy.protectDefault = on; },
            .protectOverridden = [state]() -> QSet<QString>& { return state->m_settings.privacy.protectOverridden; },
            .sweepPreAuth = [state] { state->_sweepPreAuth(); },
            .savePreAuth = [state] { return state->_savePreAuth(); },
            .setConnected = [state] { state->m_values.connected = true; },
            .hasIdentity = [state] { return state->identity().has_value(); },
            .registerWithRelay = [state] { return state->account().registerWithRelay(); },
            .connectChannel = [state] { return state->relay().connectChannel(); },
            .sealPicture
            = [store = m_store](QString name,
                  QByteArray bytes) { return ProfilePictures(store).seal(std::move(name), std::move(bytes)); },
            .writeTemporary =
                [](const QString& name, const QByteArray& bytes) {
                    // The folder is settled before anything is written. Without one the hook
                    // throws ExportWriteError, so callers must be ready for an exception as well
                    // as for the result of the write.
                    const std::optional<QString> folder = ExportFiles::tmpFolder();
                    if (!folder)
                        throw ExportWriteError();
                    return ExportFiles::write(*folder, name, bytes);
                },
            .notify = [state] { state->notifyListeners(); },
        });
    }
    return *m_contacts;
}

} // namespace velkani
