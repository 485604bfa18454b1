/*
 * Takes a chat's files out of the app through coroutines started from an item and the app state.
 * Either may go while a coroutine waits, so those with more to do afterwards hold both in guarded
 * pointers and test them again. Opening tries first and asks only when told to, opening with
 * another program falls back on sharing, and saving goes through downloadSealedMedia, for one
 * message or several in turn.
 */
#include "app/screens/media/document_actions.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/platform/file_bridge.h"
#include "app/screens/media/media_viewer.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// False (with the information notice) when the sender turned off saving.
bool savableOrSaid(const QPointer<QQuickItem>& from, AppState& state, const Message& message)
{
    if (state.media().isSavable(message))
        return true;
    // Without an item to show it over, the refusal is silent but still holds.
    if (from)
        NoticeSlot::instance()->show(
            from, u"The sender turned off saving for this. You can still view it here."_s, u"info"_s);
    return false;
}

} // namespace

QCoro::Task<> openDocumentAsking(QQuickItem* context, AppState* state, Message message)
{
    const QPointer<QQuickItem> from = context;
    const QPointer<AppState> guard = state;
    if (!state)
        co_return;
    // The first try passes false and learns through the callback that consent is needed. The flag
    // lives in this coroutine's frame, so the captured reference stays valid while the call is
    // awaited.
    bool asked = false;
    auto opening = openDocument(from, state, message, false, [&asked] { asked = true; });
    co_await std::move(opening);
    if (!asked || !from || !guard)
        co_return;
    auto confirming = velkaniConfirm(from,
        { .title = u"Open this file?"_s,
            .body = u"Files of this kind can change your computer. Open it only if you trust the sender."_s,
            .confirmLabel = u"Open"_s,
            .icon = u"warning"_s });
    const bool confirmed = co_await std::move(confirming);
    if (!confirmed || !from || !guard)
        co_return;
    // The second try passes true for the consent just given and no callback, so it cannot lead to
    // another question here. The message is moved only now, as the first try still had to leave it
    // whole.
    auto opened = openDocument(from, guard, std::move(message), true, {});
    co_await std::move(opened);
}

QCoro::Task<> openDocumentWith(QQuickItem* context, AppState* state, Message message)
{
    const QPointer<QQuickItem> from = context;
    const QPointer<AppState> guard = state;
    if (!state || !savableOrSaid(from, *state, message))
        co_return;
    auto copying = state->media().mediaTmpPlain(message, true);
    const std::optional<QString> made = co_await std::move(copying);
    // From here on only the path returned by disarmOutsideCopy is used; when there is none, the
    // host is not asked.
    const std::optional<QString> path = made && guard ? disarmOutsideCopy(*made) : std::nullopt;
    if (!path || !from || !guard)
        co_return;
    FileBridge* bridge = mediaFileBridge();
    bool taken = false;
    // Without a bridge `taken` stays false, and the work goes on as if the host had declined.
    if (bridge) {
        auto asking = bridge->openWith(*path, mediaMimeFor(message));
        taken = co_await std::move(asking);
    }
    // A taken copy stays for the program that has it; the temporary
    // folder's sweep takes it later.
    if (taken || !guard)
        co_return;
    // Disposed even when the item has gone, since nobody took the copy. Sharing is given the
    // message, not this path, so it does not depend on the copy.
    guard->media().disposeTmpCopy(*path);
    if (!from)
        co_return;
    auto sharing = shareSealedMedia(from, guard, std::move(message));
    co_await std::move(sharing);
}

QCoro::Task<> downloadDocumentToDevice(QQuickItem* context, AppState* state, Message message)
{
    const QPointer<QQuickItem> from = context;
    if (!state || !savableOrSaid(from, *state, message))
        co_return;
    auto saving = downloadSealedMedia(from, state, std::move(message));
    co_await std::move(saving);
}

QCoro::Task<> exportSealedMediaToDevice(QQuickItem* context, AppState* state, QList<Message> messages)
{
    const QPointer<QQuickItem> from = context;
    const QPointer<AppState> guard = state;
    // The list is a by-value parameter kept in the coroutine's frame, so the reference stays valid
    // across the waits. Files are saved strictly one after another, and an empty list does
    // nothing.
    for (const Message& message : messages) {
        if (!from || !guard)
            co_return;
        auto saving = downloadSealedMedia(from, guard, message);
        co_await std::move(saving);
    }
}

} // namespace velkani
