// The backup family built over the state: the inbox, the database, the own
// profile and the per-chat maps a backup document holds (backup_hooks.h).

#include "app/state/account/account_family.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/boot/startup_load.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media/media_family.h"
#include "app/state/send/send_family.h"

#include <QPointer>

namespace velkani {

namespace {

// The chat list read again after a restore, then the start's repairs and
// this device made known to the contacts it brought back.
QCoro::Task<> reloadAfterRestore(QPointer<AppState> state)
{
    // A QCoro task starts running as soon as it is called, so this first stretch runs inside the
    // caller's own call and reads the state without a check. The checks begin after the first
    // co_await, where the state may have gone in the meantime.
    const bool byReceived = state->settings().display.messageOrder == MessageOrder::received;
    auto loading = state->messageStore().loadConversations(byReceived);
    QList<Conversation> reloaded = co_await std::move(loading);
    // The QPointer turns null once the AppState is destroyed, and that can happen during a wait.
    // The state is therefore tested after an await before it is touched again; a new await in this
    // function needs the same test behind it.
    if (!state)
        co_return;
    // The fresh list goes into the state before the steps below, which are given no list of their
    // own and so depend on what the state holds by then. The list is moved, so reloaded is spent
    // after this line.
    state->setConversations(std::move(reloaded));
    auto merging = state->contacts()._mergeDuplicateAccounts();
    co_await std::move(merging);
    if (!state)
        co_return;
    // Runs after the merge has finished, so the counters are reseeded from the chats as the merge
    // left them and not from the list as it was read.
    state->_reseedCounters();
    auto repairing = state->_repairMediaPaths();
    co_await std::move(repairing);
    // The contacts the restore brought back have not heard of this device,
    // and what they send before they do reaches the account's other devices
    // alone. A decoy's contacts hear nothing from it. Started, not awaited:
    // the restore need not wait on the relay.
    if (!state || state->values().duressActive)
        co_return;
    // The result is dropped, so the restore counts as done whether or not the announcement gets
    // through, and a failure in it does not come back to the caller.
    auto announcing = state->account()._broadcastDeviceList(std::nullopt);
    Q_UNUSED(announcing);
}

// A task that has already finished with false. The insertNotice hook below is a plain lambda that
// returns a task, not a coroutine, so it needs a ready task to hand back when there is no chat to
// write to.
QCoro::Task<bool> noNotice()
{
    co_return false;
}

// The one-to-one chat of an account, copied.
std::optional<Conversation> chatOfAccount(const QList<Conversation>* chats, const QString& accountId)
{
    // A null list means the chats are not loaded yet. The caller gets the same nullopt as for an
    // account without a chat, and cannot tell the two apart.
    if (!chats)
        return std::nullopt;
    // Groups are passed over before the account is compared, and the first match in list order
    // wins. With a group, then two one-to-one chats of the same account, the second entry is
    // returned and the third is not looked at.
    for (const Conversation& chat : *chats)
        if (!chat.contact().isGroup() && chat.contact().accountId() == accountId)
            return chat;
    return std::nullopt;
}

} // namespace

// Builds the family on the first call and returns the same one afterwards. The hooks hold a
// pointer to the state, not copies of its values, so they read what the state holds when they run:
// a setting changed after the build is seen without building again.
BackupFamily& AppState::backup() const
{
    if (!m_backup) {
        // The method is const so that const callers can reach the family, but several hooks write
        // to the state, such as setPlaces and the ones that return plain references. The cast is
        // valid as long as the AppState object itself was not declared const.
        auto* state = const_cast<AppState*>(this);
        // C++20 wants designated initialisers in the order in which the struct declares its
        // fields, so a new hook goes at the same place here as in BackupHooks. Hooks that return a
        // non-const reference let the family change the state's own value; those that return by
        // value give a copy from that moment.
        m_backup = std::make_unique<BackupFamily>(BackupHooks {
            .conversations = [state]() -> const QList<Conversation>* { return state->loadedConversations(); },
            .messageStore = [state]() -> MessageStore& { return *state->m_messages; },
            .store = m_store,
            .ownHandle = [state] { return state->m_settings.account.handle; },
            .ownStatus = [state] { return state->m_settings.profile.myStatus; },
            .ownPicture = [state] { return state->m_settings.profile.selfAvatar; },
            .peerPictures = [state]() -> const std::map<QString, QString>& { return state->m_collections.peerAvatars; },
            .disappearing = [state]() -> const std::map<QString, qint64>& { return state->m_backed.disappearing; },
            .preAuth = [state] { return state->m_maps.preAuth.toJson(); },
            .circles = [state]() -> const std::map<QString, Json>& { return state->m_collections.circles; },
            .circleOf = [state]() -> const std::map<QString, QString>& { return state->m_collections.circleOf; },
            .starred = [state]() -> const QSet<QString>& { return state->m_collections.starred; },
            .keep = [state] { return state->m_settings.backup.plan.keep; },
            .oldBackupsAt = [state] { return state->account().accountControl().oldBackupsAt(); },
            .accountId = [state] { return state->m_values.accountId; },
            .duressActive = [state] { return state->m_values.duressActive; },
            .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
            .relayOn = [state] { return state->m_values.connected; },
            .places = [state] { return state->m_settings.backup.places; },
            .setPlaces = [state](QString text) { state->m_settings.backup.places = std::move(text); },
            .notify = [state] { state->notifyListeners(); },
            .settings = [state]() -> BackupSettings& { return state->m_settings.backup; },
            .identityLoaded = [state] { return state->m_identity.has_value(); },
            .onboarded = [state] { return state->m_values.onboarded; },
            .loadHeadless = [state] { return StartupLoad::forBackup(state); },
            .collections = [state]() -> StoredCollections& { return state->m_collections; },
            .handle = [state]() -> std::optional<QString>& { return state->m_settings.account.handle; },
            .status = [state]() -> std::optional<QString>& { return state->m_settings.profile.myStatus; },
            .selfPicture = [state]() -> std::optional<QString>& { return state->m_settings.profile.selfAvatar; },
            .ownPictureReplaced =
                [state] {
                    // The set is emptied before the save is asked for, so the saved record no
                    // longer counts a contact as having the picture that was just replaced.
                    state->m_settings.profile.avatarSentTo.clear();
                    state->account().profileDistribution().saveAvatarSentSoon();
                },
            .preAuthMaps = [state]() -> PreAuthMaps& { return state->m_maps.preAuth; },
            .savePreAuth = [state] { return state->_savePreAuth(); },
            .disappearingTimers = [state]() -> std::map<QString, qint64>& { return state->m_backed.disappearing; },
            .saveDisappearing = [state] { return state->_saveDisappearingMap(); },
            .reloadConversations = [state] { return reloadAfterRestore(QPointer<AppState>(state)); },
            .nextLocalId = [state](QStringView prefix) { return state->ids().nextLocalId(prefix); },
            .fetchMedia = [state](Conversation conversation, Message message,
                              QString key) { return state->media()._fetchMedia(conversation, message, key); },
            .setOldBackupsAt
            = [state](
                  std::optional<QDateTime> at) { state->account().accountControl().setOldBackupsAt(std::move(at)); },
            .alertKind = [state]() -> std::optional<QString> {
                const std::optional<Json>& alert = state->account().accountControl().securityAlert();
                // The order of the tests matters: the alert must exist, then hold the key, then
                // hold a string there, because get<std::string>() throws on another type. An alert
                // of {"kind": 3} therefore gives nullopt, just like no alert at all.
                if (!alert || !alert->contains("kind") || !(*alert)["kind"].is_string())
                    return std::nullopt;
                return QString::fromStdString((*alert)["kind"].get<std::string>());
            },
            .showAlert = [state](Json alert) { state->account().accountControl().showAlert(std::move(alert)); },
            .clearAlert = [state] { state->account().accountControl().clearAlert(); },
            .deviceToken = [state] { return state->account()._deviceToken(); },
            .controlSentence = [](const std::exception& error) { return AccountFamily::accountControlSentence(error); },
            .shares = {
                .fingerprint = [state]() -> std::optional<QString> {
                    // The type is spelled out because a plain QString and nullopt have no common
                    // type for the conditional. Without a loaded identity there is no fingerprint,
                    // and the hook answers nullopt.
                    return state->m_identity ? std::optional<QString>(state->m_identity->fingerprint()) : std::nullopt;
                },
                .handle = [state] { return state->m_settings.account.handle; },
                .conversation = [state](const QString& contactId) -> std::optional<Conversation> {
                    // The chat is copied out of the loaded list, since a pointer into that list
                    // would not survive its replacement, which reloadAfterRestore does after a
                    // restore.
                    const Conversation* chat = state->loadedConversation(contactId);
                    return chat ? std::optional<Conversation>(*chat) : std::nullopt;
                },
                .conversationOfAccount = [state](const QString& accountId) {
                    return chatOfAccount(state->loadedConversations(), accountId);
                },
                .label = [state](const Conversation& chat) { return state->contacts().contactDisplay(chat); },
                .isBlocked = [state](const std::optional<QString>& account) { return state->isBlocked(account); },
                .isRequest = [state](const std::optional<QString>& account) { return state->isRequest(account); },
                .online = [state] { return state->m_channelLive; },
                .sendControl = [state](Conversation to,
                                   Json ctl) { return state->send()._sendControl(std::move(to), std::move(ctl)); },
                .insertNotice = [state](QString contactId, QString text) -> QCoro::Task<bool> {
                    Conversation* chat = state->loadedConversation(contactId);
                    // False tells the caller that no chat with this id is loaded and no notice was
                    // written.
                    if (!chat)
                        return noNotice();
                    return state->m_placement.insertSystemNotice(*chat, text);
                },
                .notify = [state] { state->notifyListeners(); },
            },
        });
    }
    return *m_backup;
}

} // namespace velkani
