// The Data tab's bulk actions over the picked (or, for "nuke", the shown)
// items. Items the sender did not allow to be saved or forwarded are left
// out with one information notice; the rest go ahead.

#include "app/screens/data/data_hub_controller.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/platform/share_sheet.h"
#include "app/screens/media/document_actions.h"
#include "app/screens/media/forward_picker.h"
#include "app/screens/media/media_viewer.h"
#include "app/screens/media/text_export.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/messages/messages_family.h"

#include <QHash>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// "One item cannot be exported — the person who sent it did not allow it."
QString bulkRefusalText(qsizetype count, const QString& verb)
{
    // One item has its own sentence; 3 with "exported" gives "3 items cannot be exported — ...".
    // The verb is translated apart from the sentence around it.
    if (count == 1)
        return tx(u"One item cannot be "_s) + tx(verb) + tx(u" — the person who sent it did not allow it."_s);
    return QString::number(count) + tx(u" items cannot be "_s) + tx(verb)
        + tx(u" — the people who sent them did not allow it."_s);
}

QList<Message> messagesOf(const QList<HubItem>& items)
{
    QList<Message> messages;
    messages.reserve(items.size());
    for (const HubItem& item : items)
        messages.append(item.message);
    return messages;
}

} // namespace

QString DataHubController::removedHereOnlyText()
{
    return u"Removed from THIS device only — the other person keeps their copy. This cannot be undone from here."_s;
}

QList<HubItem> DataHubController::allowedPicks(
    QQuickItem* context, const std::function<bool(const Message&)>& allows, const QString& verb) const
{
    const QList<HubItem> picked = pickedItems();
    QList<HubItem> kept;
    for (const HubItem& item : picked)
        if (allows(item.message))
            kept.append(item);
    // The notice counts the refused items: 5 picked and 3 kept reports 2. Without a context the
    // refused items are still left out, but no notice appears. The result may be empty, which the
    // callers handle each in their own way.
    if (kept.size() < picked.size() && context)
        NoticeSlot::instance()->show(context, bulkRefusalText(picked.size() - kept.size(), verb), u"info"_s);
    return kept;
}

ConfirmArgs DataHubController::deleteQuestion(qsizetype count) const
{
    // The noun is translated first and then lowered. For Doc, untranslated, 1 asks "Delete this
    // doc?" and 2 asks "Delete 2 doc items?".
    const QString lower = tx(m_noun).toLower();
    ConfirmArgs ask { .confirmLabel = u"Delete"_s, .icon = u"delete"_s, .danger = true };
    ask.title = count == 1 ? tx(u"Delete this "_s) + lower + u'?'
                           : tx(u"Delete "_s) + QString::number(count) + u' ' + lower + tx(u" items?"_s);
    // A link has no existence outside its message, so for links the body has to say that the whole
    // message goes.
    if (m_noun != u"Link")
        ask.body = removedHereOnlyText();
    else if (count == 1)
        ask.body
            = u"The message carrying it goes from THIS device only — the other person keeps their copy. This cannot be undone from here."_s;
    else
        ask.body
            = u"The messages carrying them go from THIS device only — the other person keeps their copy. This cannot be undone from here."_s;
    return ask;
}

ConfirmArgs DataHubController::nukeQuestion(qsizetype count) const
{
    static const QHash<QString, QString> titles { { u"Media"_s, u"Delete everything in Media?"_s },
        { u"Doc"_s, u"Delete everything in Docs?"_s }, { u"Voice"_s, u"Delete everything in Voice?"_s },
        { u"Link"_s, u"Delete everything in Links?"_s } };
    // A noun missing from the table gets the general title, in step with the general body that
    // nukeMessage gives for it.
    return { .title = titles.value(m_noun, u"Delete everything shown?"_s),
        .body = nukeMessage(count),
        .confirmLabel = u"Delete all"_s,
        .icon = u"delete_forever"_s,
        .danger = true };
}

void DataHubController::deleteHere(AppState& state, const QList<HubItem>& items)
{
    for (const HubItem& item : items) {
        // Looked up afresh for each item, so no chat pointer is held across a deletion. Items
        // whose chat is not found are skipped and the rest go ahead.
        const Conversation* chat = state.messages().focusConvoFor(item.contact.id());
        if (!chat)
            continue;
        // Only the picked message goes, not the rest of its album.
        state.mediaSend().runForSingleMediaItem([&] { state.messages().deleteForMe(*chat, item.message); });
    }
    // The question said it cannot be undone: an undo window would bring
    // back only the last of them.
    state.messages().commitPendingDelete();
    // Empties the picks and emits changed first; then the callback given to configure runs, once
    // for the whole batch.
    clear();
    m_onChanged();
}

QCoro::Task<> DataHubController::run(QQuickItem* context, AppState* state, QString action)
{
    // The objects may be destroyed while the coroutine is suspended, and these pointers then read
    // null. After every co_await use them, tested, and not `this`, `context` or `state`. The
    // action is taken by value so that it too outlives the suspension.
    const QPointer<DataHubController> self = this;
    const QPointer<QQuickItem> from = context;
    const QPointer<AppState> s = state;
    if (!state)
        co_return;
    // Captures the raw state pointer, so it may run only before the first co_await, as it does in
    // each branch below.
    const auto savable = [state](const Message& m) { return state->media().isSavable(m); };
    // Must stand ahead of the general export and share branches, which would handle the picked
    // links as media. Here the links leave as plain text.
    if (m_noun == u"Link" && (action == u"export" || action == u"share")) {
        const QList<HubItem> kept = allowedPicks(from, savable, action == u"export" ? u"exported"_s : u"shared"_s);
        // With nothing allowed the action ends here and the picks stay as they were.
        if (kept.isEmpty())
            co_return;
        const QString links = linksText(kept);
        if (action == u"export") {
            auto exporting
                = exportTextToDevice(from, state, u"Velkani links.txt"_s, links, u"Could not export the links."_s);
            co_await std::move(exporting);
        } else {
            auto sharing = shareThroughSheet(from.data(), ShareRequest { links, QString(), {} });
            co_await std::move(sharing);
        }
        // The picks are emptied once the awaited call returns; its outcome is not looked at.
        if (self)
            self->clear();
        co_return;
    }
    if (action == u"export") {
        const QList<HubItem> kept = allowedPicks(from, savable, u"exported"_s);
        // The messages are copied out before the wait, so later changes to the items do not affect
        // the export.
        auto exporting = exportSealedMediaToDevice(from, state, messagesOf(kept));
        co_await std::move(exporting);
        if (self && from)
            self->clear();
        co_return;
    }
    if (action == u"share") {
        const QList<HubItem> kept = allowedPicks(from, savable, u"shared"_s);
        // Shares one item after another, each waiting for the one before. `kept` is a local copy,
        // so the loop itself does not need the controller to live on.
        for (const HubItem& item : kept) {
            auto sharing = shareSealedMedia(from, s, item.message);
            co_await std::move(sharing);
            // The next round needs both, so they are tested after each wait. Leaving here keeps
            // the picks.
            if (!from || !s)
                co_return;
        }
        if (self)
            self->clear();
        co_return;
    }
    if (action == u"forward") {
        // Forwarding asks canForward and not isSavable, so an item refused for export may still be
        // forwarded, and the reverse.
        const QList<HubItem> kept = allowedPicks(
            from, [state](const Message& m) { return state->messages().canForward(m); }, u"forwarded"_s);
        if (kept.isEmpty())
            co_return;
        QList<ForwardItem> items;
        for (const HubItem& item : kept)
            items.append({ item.contact.id(), item.message.id(), item.message });
        // Nothing is awaited here: the picker gets its own list of items and the picks are emptied
        // right after.
        showForwardPickerMulti(from, items);
        clear();
        co_return;
    }
    if (action != u"delete" && action != u"nuke")
        co_return;
    const bool everything = action == u"nuke";
    // Fixed before the question is asked, so items that arrive while it is open are not deleted.
    // "nuke" follows the direction filter and ignores the picks: under Sent, received items stay.
    // "delete" follows the picks, also those the filter hides.
    const QList<HubItem> targets = everything ? visible() : pickedItems();
    if (everything ? targets.isEmpty() : m_picked.isEmpty())
        co_return;
    auto confirming = velkaniConfirm(from, everything ? nukeQuestion(targets.size()) : deleteQuestion(m_picked.size()));
    const bool confirmed = co_await std::move(confirming);
    // Nothing has been deleted up to this point; a refusal, or the loss of any of the three
    // objects during the question, ends it with the picks untouched.
    if (!confirmed || !self || !from || !s)
        co_return;
    self->deleteHere(*s, targets);
}

} // namespace velkani
