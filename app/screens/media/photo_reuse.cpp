/*
 * Runs the flows that reuse a message's photo as an avatar or a Flash. A flow reads the bytes
 * through photoBytes, the two avatar flows then send them through the cropper, and the result goes
 * to the state or the poster before a notice reports it. The viewer and the state can both vanish
 * during a wait, so they are held as QPointer and tested again before later use. An empty optional
 * from a helper means stop without a word, because a read failure has already been reported and a
 * cancelled step needs no report.
 */
#include "app/screens/media/photo_reuse.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/media/avatar_cropper.h"
#include "app/state/app_state.h"
#include "app/state/groups/groups_family.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/own_account/own_account_family.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

namespace velkani {

namespace {

// Shows the text as it comes, so callers translate it first. A viewer destroyed in the meantime
// has turned the pointer null, and the notice is dropped.
void notice(const QPointer<QQuickItem>& context, const QString& text, const QString& kind)
{
    if (context)
        NoticeSlot::instance()->show(context, text, kind);
}

// Takes the English sentence and translates it here, so it must not be given a text that is
// already translated.
void error(const QPointer<QQuickItem>& context, const QString& sentence)
{
    notice(context, tx(sentence), QStringLiteral("error"));
}

bool writeFlushed(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure, and flush() brings errors from QFile's own buffer into
    // the result, which closing the file in the destructor would hide.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The photo's bytes; none, with a notice, when they cannot be read.
QCoro::Task<std::optional<QByteArray>> photoBytes(
    QPointer<QQuickItem> context, QPointer<AppState> state, Message message)
{
    auto reading = state->media().mediaBytes(message);
    std::optional<QByteArray> bytes = co_await std::move(reading);
    // When the state is gone the flow ends without a notice, even if the read itself failed.
    if (!state)
        co_return std::nullopt;
    if (!bytes)
        error(context, QStringLiteral("Could not open this photo."));
    co_return bytes;
}

// The photo as framed in the cropper; none when it cannot be read or the
// crop was cancelled.
QCoro::Task<std::optional<QByteArray>> croppedPhoto(
    QPointer<QQuickItem> context, QPointer<AppState> state, Message message, AvatarCropOptions options)
{
    auto reading = photoBytes(context, state, message);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    // photoBytes has already shown the notice for a failed read.
    if (!bytes)
        co_return std::nullopt;
    auto cropping = showAvatarCropper(context, *bytes, std::move(options));
    std::optional<QByteArray> cropped = co_await std::move(cropping);
    // A crop finished after the state went away is dropped, so callers can use the state right
    // after a non-empty result without testing it themselves.
    if (!state)
        co_return std::nullopt;
    co_return cropped;
}

// The "Group Avatar" sheet: the chosen group, none when it was dismissed.
QCoro::Task<std::optional<Conversation>> pickAdminGroup(QPointer<QQuickItem> context, QList<Conversation> groups)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        co_return std::nullopt;
    auto* picker
        = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/Screens/media/AdminGroupPicker.qml")));
    KitSheets sheets;
    QObject* route = sheets.showSheet(context, picker, tx(QStringLiteral("Group Avatar")));
    if (!route) {
        // Without a route nothing has taken the component, so it is deleted here; otherwise it
        // becomes the route's child and lives as long as the sheet.
        delete picker;
        co_return std::nullopt;
    }
    picker->setParent(route);
    auto choosing = routeClosed(route);
    const QVariant answer = co_await std::move(choosing);
    const QString id = answer.toString();
    std::optional<Conversation> chosen;
    // An answer that is no group's id leaves `chosen` empty. The list is a by-value parameter, so
    // it lives in the coroutine's frame and is still there after the wait.
    for (const Conversation& group : groups) {
        if (group.contact().id() == id)
            chosen = group;
    }
    co_return chosen;
}

} // namespace

// The message's own fields are tested first, so the state is asked only about images that have a
// path and are not view-once.
bool canUseAsAvatar(AppState& state, const Message& message)
{
    return message.mediaKind() == MediaKind::image && message.mediaPath() && !message.viewOnce()
        && state.media().isSavable(message) && state.messages().canForward(message);
}

// The result is also empty while the account id or the conversation list is not there yet, which
// callers cannot tell from having no such group.
QList<Conversation> avatarGroupsFor(AppState& state)
{
    QList<Conversation> groups;
    const std::optional<QString>& me = state.values().accountId;
    const QList<Conversation>* list = state.loadedConversations();
    if (!me || !list)
        return groups;
    for (const Conversation& c : *list) {
        const std::optional<Group>& group = c.group();
        if (group && !group->echo() && !group->ended() && group->isAdmin(*me))
            groups.append(c);
    }
    return groups;
}

QCoro::Task<> setMediaAsMyAvatar(QPointer<QQuickItem> context, AppState* stateRef, Message message)
{
    QPointer<AppState> state(stateRef);
    if (!state)
        co_return;
    auto cropping = croppedPhoto(context, state, message, {});
    const std::optional<QByteArray> cropped = co_await std::move(cropping);
    if (!cropped)
        co_return;
    // A copy, not a reference, because it has to keep the old value while setMyAvatar runs. That
    // call's outcome is read from the setting alone: a changed, non-empty selfAvatar is success,
    // while the same value as before or none is a failure.
    const std::optional<QString> before = state->settings().profile.selfAvatar;
    auto setting = state->ownAccount().setMyAvatar(*cropped);
    co_await std::move(setting);
    if (!state)
        co_return;
    const std::optional<QString>& after = state->settings().profile.selfAvatar;
    if (after && after != before)
        notice(context, tx(QStringLiteral("Profile picture updated")), QStringLiteral("success"));
    else
        error(context, QStringLiteral("Could not set that photo"));
}

QCoro::Task<> setMediaAsGroupAvatar(
    QPointer<QQuickItem> context, AppState* stateRef, Message message, Conversation group)
{
    QPointer<AppState> state(stateRef);
    if (!state)
        co_return;
    const QList<Conversation> groups = avatarGroupsFor(*state);
    if (groups.isEmpty())
        co_return;
    // The viewer's own group when the user administers it, else the one the
    // user picks.
    std::optional<Conversation> target;
    // Matches by contact id, so a one-to-one chat or a group without admin rights leads to the
    // sheet.
    if (std::ranges::any_of(groups, [&](const Conversation& c) { return c.contact().id() == group.contact().id(); })) {
        target = group;
    } else {
        auto picking = pickAdminGroup(context, groups);
        target = co_await std::move(picking);
    }
    // pickAdminGroup does not watch the state, and photoBytes uses it at once without a test, so a
    // state lost while the sheet was open has to stop the flow here.
    if (!target || !state)
        co_return;
    auto cropping = croppedPhoto(context, state, message, { .title = QStringLiteral("Group photo") });
    const std::optional<QByteArray> cropped = co_await std::move(cropping);
    if (!cropped)
        co_return;
    auto setting = state->groups().groupSetAvatar(*target, *cropped);
    const bool ok = co_await std::move(setting);
    if (!state)
        co_return;
    // The groups family's own error text goes out untranslated when there is one; the general
    // sentence is only the fallback.
    if (ok)
        notice(context, tx(QStringLiteral("Group photo updated")), QStringLiteral("success"));
    else if (!state->groups().groupOpError().isEmpty())
        notice(context, state->groups().groupOpError(), QStringLiteral("error"));
    else
        error(context, QStringLiteral("Could not set the photo"));
}

QCoro::Task<> flashMediaIt(QPointer<QQuickItem> context, AppState* stateRef, Message message, FlashPoster post)
{
    QPointer<AppState> state(stateRef);
    if (!state)
        co_return;
    auto reading = photoBytes(context, state, message);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return;
    bool ok = false;
    {
        // The folder object lives in this inner block, so its destructor removes the folder only
        // after the awaited post has finished. The poster gets nothing but the path, so the file
        // must exist until then.
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/flash_XXXXXX"));
        const QString path = folder.filePath(QStringLiteral("flash.jpg"));
        // An empty FlashPoster is tested because calling one would throw. Any failed condition
        // leaves `ok` false and ends in the error notice.
        if (folder.isValid() && writeFlushed(path, *bytes) && post) {
            auto posting = post(path);
            ok = co_await std::move(posting);
        }
    }
    if (ok)
        notice(context, tx(QStringLiteral("Flashed")), QStringLiteral("success"));
    else
        error(context, QStringLiteral("Could not post that Flash"));
}

} // namespace velkani
