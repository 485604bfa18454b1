/*
 * Works out the action rows for one message, opens the menu and quick reaction sheets, and runs
 * what the user picks. messageMenuFor decides the rows, and MessageMenuFacts turns them into
 * properties for QML. A sheet answers with a string: showMessageActions passes a reaction to
 * takeReaction and a row key to runRow, which looks the message up and builds the rows again
 * before acting. runDoubleTap opens no menu and acts by the user's setting. The coroutines carry
 * ids and QPointers, because items and messages can go away while they wait.
 */
#include "app/screens/conversation/actions/message_menu.h"

#include "app/kit/emoji/emoji_picker.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/l10n_table.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/actions/message_delete.h"
#include "app/screens/conversation/actions/message_edit_rule.h"
#include "app/screens/conversation/actions/message_share.h"
#include "app/screens/conversation/actions/message_sheet.h"
#include "app/screens/conversation/actions/ping_editor.h"
#include "app/screens/data/pings_shown.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/forward_picker.h"
#include "app/screens/media/media_viewer.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/groups/groups_family.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/send/send_family.h"
#include "app/util/clock.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

bool oneOf(MediaKind kind, std::initializer_list<MediaKind> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool handedOn(const Message& message)
{
    return !message.deleted() && !message.viewOnce();
}

// A stored path is not enough, since the file it names may be gone from the disk.
bool hasLocalFile(const Message& message)
{
    return message.mediaPath() && QFileInfo::exists(*message.mediaPath());
}

// The key must be in the catalogue: the loop has no fallback, and reaching Q_UNREACHABLE is
// undefined behaviour. The reference stays valid because it points into a static list.
const MessageMenuItem& item(const QString& key)
{
    for (const MessageMenuItem& entry : messageMenuCatalogue())
        if (entry.key == key)
            return entry;
    Q_UNREACHABLE();
}

// Whether the user is an admin of the group: by the account id, or by an
// empty id while this device does not know it yet.
bool adminOf(const AppState& state, const Group& group)
{
    return group.isAdmin(state.values().accountId.value_or(QString()));
}

QVariantMap argsOf(const QString& contactId, const QString& messageId)
{
    return { { u"contactId"_s, contactId }, { u"messageId"_s, messageId } };
}

// Completes with the value the sheet closed with. If `from` or its engine is gone, or no route
// opens, the result is an invalid QVariant, which the callers read as an empty string and so as no
// choice.
QCoro::Task<QVariant> openSheet(QPointer<QQuickItem> from, const char* type, QString contactId, QString messageId)
{
    QQmlEngine* engine = from ? qmlEngine(from) : nullptr;
    if (!engine)
        co_return QVariant();
    QQmlComponent* content = messageSheet(engine, type, { { "contactId", contactId }, { "messageId", messageId } });
    KitSheets sheets;
    QObject* route = sheets.showModal(from, content);
    if (!route) {
        // No route took the component over, so it has to be deleted here.
        delete content;
        co_return QVariant();
    }
    // As the route's child, the component is destroyed together with the sheet.
    content->setParent(route);
    auto closing = routeClosed(route);
    QVariant answer = co_await std::move(closing);
    co_return answer;
}

// Looks the message up by id at the last moment, since a sheet or picker was open in between. If
// it is no longer found, the reaction is dropped.
void react(const QString& contactId, const QString& messageId, const QString& emoji)
{
    const LoadedMessage found = findLoaded(contactId, messageId);
    if (found.message)
        found.state->messages().react(*found.conversation, *found.message, emoji);
}

QCoro::Task<> reactFromFullPicker(QPointer<QQuickItem> from, QString contactId, QString messageId)
{
    if (!from)
        co_return;
    auto picking = showFullEmojiPicker(from);
    const std::optional<QString> emoji = co_await std::move(picking);
    // Both need the test after the wait: the picker may return no emoji, and the item may have
    // been destroyed meanwhile.
    if (emoji && from)
        react(contactId, messageId, *emoji);
}

QCoro::Task<> takeReaction(QPointer<QQuickItem> from, QString contactId, QString messageId, QString choice)
{
    if (choice == kMoreReactions) {
        auto picking = reactFromFullPicker(from, contactId, messageId);
        co_await std::move(picking);
    } else if (!choice.isEmpty() && from) {
        react(contactId, messageId, choice);
    }
}

// Runs one picked row. The rows are built afresh, so if the message can no longer be edited by the
// time the sheet closes, the edit key is not found and nothing happens.
QCoro::Task<> runRow(QPointer<QQuickItem> from, QString contactId, QString messageId, QString key)
{
    const LoadedMessage found = findLoaded(contactId, messageId);
    if (!found.message || !from)
        co_return;
    // The conversation and message are copied, so nothing after a co_await reads through the
    // lookup's pointers. `state` stays a raw pointer, and no branch uses it after its own
    // co_await; a new branch must keep to that.
    AppState* state = found.state;
    const Conversation conversation = *found.conversation;
    const Message message = *found.message;
    const MessageMenuContent content = messageMenuFor(*state, conversation, message);
    const auto row
        = std::find_if(content.rows.begin(), content.rows.end(), [&](const MessageMenuRow& r) { return r.key == key; });
    // Only what the menu offers for the message as it is now.
    if (row == content.rows.end())
        co_return;
    const QVariantMap args = argsOf(contactId, messageId);
    HomeRoutes* routes = HomeRoutes::instance();
    if (key == u"resend") {
        state->send().resendUndelivered(conversation, message);
    } else if (key == u"reply") {
        if (QObject* controller = from->property("controller").value<QObject*>())
            QMetaObject::invokeMethod(controller, "armReply", Q_ARG(QString, messageId));
    } else if (key == u"copy" && row->media) {
        // This test has to come before the plain copy below: both rows have the key "copy", and
        // only `media` tells them apart.
        auto copying = copyMediaToClipboard(from, state, message);
        co_await std::move(copying);
    } else if (key == u"copy") {
        QGuiApplication::clipboard()->setText(message.caption().isEmpty() ? message.text() : message.caption());
    } else if (key == u"edit") {
        auto editing = editDialog(from, contactId, messageId);
        co_await std::move(editing);
    } else if (key == u"forward") {
        showForwardPickerMulti(from, contactId, { messageId });
    } else if (key == u"focus") {
        routes->pushPage(from, u"FocusPicker"_s, args);
    } else if (key == u"share") {
        auto sharing = shareMessage(from, state, conversation, message);
        co_await std::move(sharing);
    } else if (key == u"download") {
        // The document card's own sheet, as a tap on the card opens it.
        if (auto* card = from->findChild<QQuickItem*>(u"body-card-document"_s))
            QMetaObject::invokeMethod(card, "openDocumentSheet");
    } else if (key == u"pin") {
        state->chats().togglePin(conversation, message);
    } else if (key == u"ping") {
        auto setting = showPingSheet(from, contactId, messageId);
        const std::optional<Ping> ping = co_await std::move(setting);
        if (ping && from)
            NoticeSlot::instance()->show(from,
                u"Ping set · "_s + pingWhen(ping->at, Clock::instance().nowMs(), QTimeZone::systemTimeZone()),
                u"success"_s);
    } else if (key == u"label") {
        routes->pushPage(from, u"LabelSheet"_s, args);
    } else if (key == u"pin_all") {
        // `filled` marks a message already pinned for everyone, so its negation is the wanted
        // state: true to pin, false to unpin.
        auto pinning = state->groups().groupPin(conversation, message, !row->filled);
        co_await std::move(pinning);
    } else if (key == u"info") {
        routes->pushPage(from, u"MessageInfoScreen"_s, args);
    } else if (key.startsWith(u"delete_")) {
        // mid(7) drops the seven characters of "delete_", so "delete_both" hands on "both", the
        // option key messageMenuFor put behind the prefix.
        auto deleting = runDeleteFor(from, contactId, messageId, key.mid(7), false);
        co_await std::move(deleting);
    }
}

} // namespace

QCoro::Task<> runDoubleTap(QPointer<QQuickItem> from, QString contactId, QString messageId)
{
    const LoadedMessage found = findLoaded(contactId, messageId);
    if (!found.message || !from)
        co_return;
    AppState* state = found.state;
    const Conversation conversation = *found.conversation;
    const Message message = *found.message;
    const QString& setting = state->settings().chat.doubleTap;
    if (setting == u"off")
        co_return;
    if (setting == u"copy") {
        // Savable media is tried first, then text. A copyable kind that may not be copied gets the
        // notice; other kinds end silently.
        if (shareMediaOf(message) && state->media().isSavable(message)) {
            auto copying = copyMediaToClipboard(from, state, message);
            co_await std::move(copying);
        } else if (copyKindOf(message) && MessagesFamily::canCopy(message)) {
            QGuiApplication::clipboard()->setText(message.caption().isEmpty() ? message.text() : message.caption());
            NoticeSlot::instance()->show(from, u"Copied"_s, u"success"_s);
        } else if (copyKindOf(message)) {
            NoticeSlot::instance()->show(from, u"The person who sent this did not allow copying."_s);
        }
        co_return;
    }
    if (setting == u"share") {
        // shareMessage answers a refusal with a notice, so these three are filtered out here to
        // let the tap pass silently.
        if (!message.viewOnce() && !message.deleted() && !message.system()) {
            auto sharing = shareMessage(from, state, conversation, message);
            co_await std::move(sharing);
        }
        co_return;
    }
    // "forward", also for any value it does not know.
    if (!forwardKindOf(message))
        co_return;
    // The kind was tested first, so a poll has already ended without a word, while a photo that
    // may not be forwarded gets the notice.
    if (state->messages().canForward(message))
        showForwardPickerMulti(from, contactId, { messageId });
    else
        NoticeSlot::instance()->show(from, u"The person who sent this did not allow forwarding."_s);
}

MessageMenuFacts::MessageMenuFacts(QObject* parent) : MessageFollower(parent)
{
    // Fills the fields before QML can read them. During construction the virtual call resolves to
    // this class's rebuild, not to an override in a derived class.
    rebuild();
}

QStringList MessageMenuFacts::quickReactions() const
{
    // The namespace is needed: the bare name would find this member, which would then call itself
    // without end.
    return velkani::quickReactions();
}

void MessageMenuFacts::rebuild()
{
    const Found found = find();
    MessageMenuContent content;
    // Without a message the content keeps its defaults, so the sheet gets no rows, no reactions
    // and no note.
    if (found.message)
        content = messageMenuFor(*found.state, *found.conversation, *found.message);
    QVariantList rows;
    for (const MessageMenuRow& row : content.rows)
        rows.append(QVariantMap { { u"key"_s, row.key }, { u"label"_s, row.label }, { u"icon"_s, row.icon },
            { u"danger"_s, row.danger }, { u"filled"_s, row.filled } });
    // Emits only on a real difference, so a rebuild that leaves the menu as it was does not make
    // the QML bindings read it again. The comparison must come before the members are overwritten.
    if (rows == m_rows && content.allOff == m_allOff && content.reactions == m_reactions)
        return;
    m_rows = std::move(rows);
    m_allOff = content.allOff;
    m_reactions = content.reactions;
    Q_EMIT changed();
}

// A key ties the label and icon here to its settings switch, to its condition in messageMenuFor
// and, for a row, to its branch in runRow, so a new row needs all of them.
const QList<MessageMenuItem>& messageMenuCatalogue()
{
    static const QList<MessageMenuItem> catalogue {
        { u"react"_s, u"Reactions"_s, u"add"_s },
        { u"reply"_s, u"Reply"_s, u"chat_bubble"_s },
        { u"copy"_s, u"Copy"_s, u"copy"_s },
        { u"edit"_s, u"Edit"_s, u"edit"_s },
        { u"forward"_s, u"Forward"_s, u"arrow_forward"_s },
        { u"focus"_s, u"Focus"_s, u"focus"_s },
        { u"share"_s, u"Share"_s, u"share"_s },
        { u"download"_s, u"Download"_s, u"download"_s },
        { u"pin"_s, u"Pin"_s, u"pin"_s },
        { u"ping"_s, u"Ping"_s, u"notifications"_s },
        { u"label"_s, u"Label"_s, u"badge"_s },
        { u"pin_all"_s, u"Pin for everyone"_s, u"pin"_s },
        { u"info"_s, u"Message info"_s, u"info"_s },
        { u"delete_me"_s, u"Delete for me"_s, u"delete"_s },
        { u"delete_peer"_s, u"Delete to Peer"_s, u"person"_s },
        { u"delete_both"_s, u"Delete to Both"_s, u"delete_forever"_s },
    };
    return catalogue;
}

const QStringList& quickReactions()
{
    static const QStringList emoji { u"👍"_s, u"❤️"_s, u"😂"_s, u"😮"_s, u"😢"_s, u"🙏"_s };
    return emoji;
}

// Polls, locations, contact cards, payments and expressions are not in the list, so they get no
// forward row.
bool forwardKindOf(const Message& message)
{
    return handedOn(message)
        && oneOf(message.mediaKind(),
            { MediaKind::none, MediaKind::image, MediaKind::video, MediaKind::file, MediaKind::sticker,
                MediaKind::voice });
}

// The order of the calls below is the order of the rows. A switch can hide a row but not force
// one, since add also needs the message's own condition.
MessageMenuContent messageMenuFor(AppState& state, const Conversation& conversation, const Message& message)
{
    MessageMenuContent content;
    if (message.deleted())
        return content;
    const auto shows = [&](const QString& key) { return state.menuShows(key); };
    // Taken from the switches alone, "react" included, so a message that merely has nothing to
    // offer does not set it.
    content.allOff = std::none_of(messageMenuCatalogue().begin(), messageMenuCatalogue().end(),
        [&](const MessageMenuItem& entry) { return shows(entry.key); });
    content.reactions = shows(u"react"_s);
    QList<MessageMenuRow>& rows = content.rows;
    // Returns whether a row was appended. Only after true may rows.last() be changed: after false
    // it is the previous row, or undefined on an empty list.
    const auto add = [&](const QString& key, bool when) {
        if (when && shows(key)) {
            const MessageMenuItem& entry = item(key);
            rows.append({ key, entry.label, entry.icon });
        }
        return when && shows(key);
    };
    // Appended without add, because it has no catalogue entry; it can show even when every switch
    // is off.
    if (state.send().canResendUndelivered(message))
        rows.append({ u"resend"_s, u"Resend"_s, u"add_comment"_s });
    if (add(u"reply"_s, true))
        rows.last().label = L10n::t(u"reply"_s);
    // Savable media wins over text, and `media` carries that choice to runRow, which then copies
    // the media instead of the words.
    const bool mediaCopy = shareMediaOf(message) && state.media().isSavable(message);
    if (add(u"copy"_s, mediaCopy || (copyKindOf(message) && MessagesFamily::canCopy(message)))) {
        rows.last().label = L10n::t(u"copy"_s);
        rows.last().media = mediaCopy;
    }
    add(u"edit"_s, canEditMessage(message, conversation));
    add(u"forward"_s, forwardKindOf(message) && state.messages().canForward(message));
    const Contact& contact = conversation.contact();
    add(u"focus"_s,
        !contact.isSaved() && !contact.isFocus() && !message.viewOnce() && message.mediaKind() != MediaKind::poll
            && state.messages().canForward(message));
    add(u"share"_s, canShareMessage(state, message));
    add(u"download"_s,
        !message.viewOnce() && hasLocalFile(message) && message.mediaKind() == MediaKind::file
            && state.media().isSavable(message));
    if (add(u"pin"_s, !message.system() && !message.viewOnce()) && state.chats().isPinned(conversation, message)) {
        rows.last().label = u"Unpin"_s;
        rows.last().filled = true;
    }
    add(u"ping"_s, !message.system());
    if (add(u"label"_s, !message.system() && !message.viewOnce()) && !message.labels().isEmpty()) {
        rows.last().label = u"Labels"_s;
        rows.last().filled = true;
    }
    const std::optional<Group>& group = conversation.group();
    // The order of the tests guards the dereferences: adminOf runs only with a group, and the pins
    // are read only after add returned true, which means the group and the wire id both exist.
    if (add(u"pin_all"_s, group && message.wireId() && !message.system() && adminOf(state, *group))
        && group->pins().contains(*message.wireId())) {
        rows.last().label = u"Unpin for everyone"_s;
        rows.last().filled = true;
    }
    add(u"info"_s, !message.system() && !contact.isFocus());
    // The condition is always true here, so only the switch can hide an option. The key built from
    // it must be in the catalogue, as item has no fallback.
    for (const DelOpt& option : deleteOptionsFor(conversation, message))
        if (add(u"delete_"_s + option.key, true))
            rows.last().danger = option.danger;
    return content;
}

QCoro::Task<> showMessageActions(QPointer<QQuickItem> from, QString contactId, QString messageId)
{
    const LoadedMessage found = findLoaded(contactId, messageId);
    if (!found.message || found.message->deleted())
        co_return;
    // The list may rebuild the bubble while the menu is open: the chosen
    // action then asks over the bubble's window.
    const QPointer<QQuickItem> window = from && from->window() ? from->window()->contentItem() : nullptr;
    auto opening = openSheet(from, "MessageMenuSheet", contactId, messageId);
    const QVariant answer = co_await std::move(opening);
    const QString choice = answer.toString();
    const QPointer<QQuickItem> context = from ? from : window;
    // mid(6) drops "react:", so "react:👍" leaves the emoji and "react:::more::" leaves "::more::",
    // which takeReaction answers with the full picker.
    if (choice.startsWith(u"react:")) {
        auto reacting = takeReaction(context, contactId, messageId, choice.mid(6));
        co_await std::move(reacting);
    } else if (!choice.isEmpty()) {
        auto running = runRow(context, contactId, messageId, choice);
        co_await std::move(running);
    }
}

QCoro::Task<> pickReaction(QPointer<QQuickItem> from, QString contactId, QString messageId)
{
    auto opening = openSheet(from, "QuickReactionSheet", contactId, messageId);
    const QVariant answer = co_await std::move(opening);
    const QString choice = answer.toString();
    // This sheet's answer has no "react:" prefix to strip, so it goes on as it is; an empty one
    // does nothing there.
    auto reacting = takeReaction(from, contactId, messageId, choice);
    co_await std::move(reacting);
}

} // namespace velkani
