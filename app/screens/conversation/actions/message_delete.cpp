/*
 * Runs the edit and delete of one message as coroutines that act on the state after any question
 * to the user. A delete goes through runDeleteFor() to runDelete(), which resolves the target,
 * asks through confirmDelete(), resolves again and calls the state's operation for the key.
 * editDialog() follows the same pattern with findLoaded(). The repeated lookups are needed because
 * chats and messages can change during a co_await. The DeleteAsk singleton carries the note and
 * the tick between confirmDelete() and the dialog's QML, and gives the snack its undo.
 */
#include "app/screens/conversation/actions/message_delete.h"

#include "app/kit/labels/think_twice.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/actions/message_edit_rule.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/prefs/prefs_family.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString meBody(const Conversation& conversation)
{
    return conversation.contact().isFocus()
        ? u"It is removed from this Focus. You get a moment to undo."_s
        : u"It disappears from this device only — the other person keeps their copy. You get a moment to undo."_s;
}

// The snack's action is the undo property read from the JS wrapper of DeleteAsk, that is, its
// invokable method as a callable value. Without a QML engine for the context no undo is offered,
// though the delete has already been done.
void offerUndo(QQuickItem* context)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        return;
    // create() marks the singleton as owned by C++ before newQObject() wraps it; otherwise the JS
    // engine could take over an object without a parent and delete it.
    DeleteAsk* ask = DeleteAsk::create(engine, engine);
    NoticeArgs args { .text = u"Deleted for you"_s, .durationMs = 6000, .actionLabel = u"Undo"_s };
    args.onAction = engine->newQObject(ask).property(u"undo"_s);
    showVelkaniSnack(context, args);
}

// The chat and the message to delete: the message as loaded now, else the
// caller's copy; no chat when the chat is not loaded or there is neither.
struct DeleteTarget {
    QPointer<AppState> state;
    std::optional<Conversation> conversation;
    std::optional<Message> message;
    bool loaded = false;
};

// Returns copies of the chat and the message, so they stay valid when the lists change.
// conversation is set only together with message, which lets callers test conversation alone.
DeleteTarget deleteTarget(const QString& contactId, const QString& messageId, const std::optional<Message>& held)
{
    DeleteTarget target { AppScope::instance().state() };
    const Conversation* chat = target.state ? target.state->loadedConversation(contactId) : nullptr;
    if (!chat)
        return target;
    if (const Message* loaded = target.state->loadedMessage(contactId, messageId)) {
        target.message = *loaded;
        target.loaded = true;
    } else {
        target.message = held;
    }
    if (target.message)
        target.conversation = *chat;
    return target;
}

QCoro::Task<bool> runDelete(QPointer<QQuickItem> context, QString contactId, QString messageId,
    std::optional<Message> held, QString key, bool force, bool single)
{
    DeleteTarget found = deleteTarget(contactId, messageId, held);
    // Other keys are refused here, so further down a key that is neither "me" nor "peer" means
    // "both".
    if (!found.conversation || (key != u"me" && key != u"peer" && key != u"both"))
        co_return false;
    QString title;
    QString body;
    std::optional<QString> note;
    if (key == u"me") {
        title = u"Delete for me?"_s;
        body = meBody(*found.conversation);
    } else {
        title = key == u"peer" ? u"Delete to Peer?"_s : u"Delete to Both?"_s;
        body = key == u"peer"
            ? u"Their copy is removed and yours stays. This cannot be undone, though a backup made earlier may still hold it."_s
            : u"It is removed from your device and theirs. If they have already read it, you cannot unsee it for them. "
              u"This cannot be undone, though a backup made earlier may still hold it."_s;
        note = found.state->messages().keepsOriginalNote(*found.conversation, *found.message);
    }
    auto asking = confirmDelete(context, found.state, title, body, force, note);
    const bool yes = co_await std::move(asking);
    // The row may have gone while the question was open: a loaded message
    // that left the list is not deleted from the copy.
    const bool wasLoaded = found.loaded;
    found = deleteTarget(contactId, messageId, held);
    // A held copy that was not loaded to begin with still passes, as wasLoaded is then false.
    if (!yes || !found.conversation || (wasLoaded && !found.loaded))
        co_return false;
    // Copies: the list changes under the operations.
    const Conversation conversation = *found.conversation;
    const Message message = *found.message;
    AppState* state = found.state;
    if (key == u"me") {
        const auto remove = [&] { state->messages().deleteForMe(conversation, message); };
        if (single)
            state->mediaSend().runForSingleMediaItem(remove);
        else
            remove();
        if (context)
            offerUndo(context);
        co_return true;
    }
    // Must be filled by the time runForSingleMediaItem() returns, because it is dereferenced right
    // after: start has to be called synchronously.
    std::optional<QCoro::Task<>> running;
    const auto start = [&] {
        running.emplace(key == u"peer" ? state->messages().deleteForThem(conversation, message)
                                       : state->messages().unsend(conversation, message));
    };
    if (single)
        state->mediaSend().runForSingleMediaItem(start);
    else
        start();
    co_await std::move(*running);
    co_return true;
}

} // namespace

// The pointers are borrowed from the state, so callers look up again after a co_await instead of
// reusing them.
LoadedMessage findLoaded(const QString& contactId, const QString& messageId)
{
    LoadedMessage found { AppScope::instance().state() };
    if (!found.state)
        return found;
    found.conversation = found.state->loadedConversation(contactId);
    found.message = found.conversation ? found.state->loadedMessage(contactId, messageId) : nullptr;
    if (!found.message)
        found.conversation = nullptr;
    return found;
}

// "me" is offered for every message, and a received, deleted or Focus message gets nothing more.
// The user's own message gets "me" and "both" without a wire id, and "me", "peer" and "both" with
// one.
QList<DelOpt> deleteOptionsFor(const Conversation& conversation, const Message& message)
{
    QList<DelOpt> options { { u"me"_s, false } };
    const bool focus = conversation.contact().isFocus();
    if (!message.mine() || message.deleted() || focus)
        return options;
    if (message.wireId())
        options.append({ u"peer"_s, false });
    options.append({ u"both"_s, true });
    return options;
}

QCoro::Task<bool> confirmDelete(QPointer<QQuickItem> context, QPointer<AppState> state, QString title, QString body,
    bool force, std::optional<QString> note)
{
    if (!state || !context)
        co_return false;
    if (!force && !state->settings().chat.confirmDeletes)
        co_return true;
    QQmlEngine* engine = qmlEngine(context);
    if (!engine)
        co_return false;
    // Reset before the dialog opens, so its extra part does not show the note or the tick of the
    // previous question.
    DeleteAsk::instance()->reset(note.value_or(QString()), !force);
    QVariantMap options { { u"title"_s, title }, { u"body"_s, body }, { u"confirmLabel"_s, u"Delete"_s },
        { u"icon"_s, u"delete"_s }, { u"danger"_s, true } };
    QQmlComponent* extra = nullptr;
    // The extra part is added only when it has something to show: a note, or the offer to stop
    // asking when force is off.
    if (note || !force) {
        extra = new QQmlComponent(engine, QUrl(u"qrc:/qt/qml/Velkani/Screens/conversation/DeleteAskExtra.qml"_s));
        options.insert(u"extra"_s, QVariant::fromValue(extra));
    }
    KitSheets sheets;
    QObject* route = sheets.confirm(context, options);
    if (!route) {
        delete extra;
        co_return false;
    }
    // The route becomes the component's parent, so the component is destroyed with it; when no
    // route was made it is deleted above.
    if (extra)
        extra->setParent(route);
    auto asking = routeClosed(route);
    const QVariant answer = co_await std::move(asking);
    // An invalid QVariant converts to false, so an empty answer counts as a refusal, and a tick to
    // stop asking is then dropped too.
    if (!answer.toBool())
        co_return false;
    if (DeleteAsk::instance()->stopAsking() && state) {
        // Not asking again is a convenience: the delete goes ahead even when
        // the setting could not be saved.
        try {
            auto saving = state->prefs().setConfirmDeletes(false);
            co_await std::move(saving);
        } catch (const std::exception&) {
        }
    }
    co_return true;
}

QCoro::Task<bool> runDeleteFor(
    QPointer<QQuickItem> context, QString contactId, QString messageId, QString key, bool force, bool single)
{
    return runDelete(
        std::move(context), std::move(contactId), std::move(messageId), std::nullopt, std::move(key), force, single);
}

QCoro::Task<bool> runDeleteFor(
    QPointer<QQuickItem> context, QString contactId, Message message, QString key, bool force, bool single)
{
    // Taken before message is moved: the order in which arguments are evaluated is unspecified, so
    // calling id() inside the call could read a moved-from message.
    QString messageId = message.id();
    return runDelete(std::move(context), std::move(contactId), std::move(messageId), std::move(message), std::move(key),
        force, single);
}

// Each pass prompts for the text and puts it through thinkTwice(); a yes edits and ends, a decline
// loops back with the typed text as the draft. Unchanged text, a cancelled prompt or a message
// that is no longer loaded ends it without an edit.
QCoro::Task<> editDialog(
    QPointer<QQuickItem> context, QString contactId, QString messageId, std::optional<QString> draft)
{
    for (;;) {
        LoadedMessage found = findLoaded(contactId, messageId);
        if (!found.conversation || !context || !canEditMessage(*found.message, *found.conversation))
            co_return;
        const QString original = found.message->text();
        PromptArgs args;
        args.title = u"Edit message"_s;
        args.icon = u"edit"_s;
        args.note = found.state->messages().keepsOriginalNote(*found.conversation, *found.message).value_or(QString());
        args.initial = draft.value_or(original);
        args.maxLines = 6;
        auto prompting = velkaniPrompt(context, args);
        const std::optional<QString> text = co_await std::move(prompting);
        if (!text || *text == original || !context)
            co_return;
        found = findLoaded(contactId, messageId);
        if (!found.conversation)
            co_return;
        auto checking = thinkTwice(context, *found.state, *text, u"edit"_s);
        const bool goAhead = co_await std::move(checking);
        found = findLoaded(contactId, messageId);
        if (!found.conversation)
            co_return;
        if (goAhead) {
            auto editing = found.state->messages().editMessage(*found.conversation, *found.message, *text);
            co_await std::move(editing);
            co_return;
        }
        // Declined: the dialog again, holding what was typed.
        draft = *text;
    }
}

// Created on first use and kept for the life of the process, so C++ and the QML engine work on one
// object.
DeleteAsk* DeleteAsk::instance()
{
    static DeleteAsk* ask = new DeleteAsk;
    return ask;
}

DeleteAsk* DeleteAsk::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

// The early return keeps a two-way binding in QML from signalling in circles.
void DeleteAsk::setStopAsking(bool on)
{
    if (m_stopAsking == on)
        return;
    m_stopAsking = on;
    Q_EMIT changed();
}

void DeleteAsk::reset(QString note, bool offerStop)
{
    m_note = std::move(note);
    m_offerStop = offerStop;
    m_stopAsking = false;
    Q_EMIT changed();
}

// Carries no message id: what comes back is whatever the state holds for undoing at that moment.
void DeleteAsk::undo()
{
    if (AppState* state = AppScope::instance().state())
        state->messages().undoDeleteForMe();
}

} // namespace velkani
