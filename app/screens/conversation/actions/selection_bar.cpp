/*
 * Keeps the ids of the picked messages and runs the bar's actions on them. An action expands the
 * ids into rows with pickedRows, lets a pick function filter them and shows a notice for what was
 * skipped. Forward, copy and share keep the selection when nothing passes the filter, and
 * otherwise clear it before they go on, working from their own copies. Deletion first waits for a
 * confirmation and then finds its messages again by id.
 */
#include "app/screens/conversation/actions/selection_bar.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/models/media_album.h"
#include "app/screens/conversation/actions/message_share.h"
#include "app/screens/conversation/actions/selection_actions.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/forward_picker.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/messages/messages_family.h"
#include "app/state/peers/peers_family.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>

namespace velkani {

namespace {

QStringList idsOf(const QList<Message>& messages)
{
    QStringList ids;
    for (const Message& m : messages)
        ids << m.id();
    return ids;
}

// The dialog can outlive the page and the controller, so both come as QPointer and are tested
// after the wait; the ids are copies.
QCoro::Task<> confirmAndDelete(QPointer<SelectionController> self, QPointer<QQuickItem> page, QString contactId,
    QStringList rowIds, ConfirmArgs args)
{
    auto asking = velkaniConfirm(page, std::move(args));
    const bool yes = co_await std::move(asking);
    // State and conversation are looked up after the answer, because pointers taken before the
    // dialog could be stale by then.
    AppState* state = AppScope::instance().state();
    if (!yes || !page || !self || !state)
        co_return;
    const Conversation* conversation = state->loadedConversation(contactId);
    if (!conversation)
        co_return;
    // The conversation and the doomed messages are copied, so the deleting loop does not walk the
    // loaded list while deleteForMe works on the state.
    const Conversation target = *conversation;
    QList<Message> doomed;
    // A row id stands for its whole album, so membersOf brings in the other members. Ids no longer
    // loaded match nothing.
    for (const Message& m : conversation->messages())
        if (rowIds.contains(m.id()))
            doomed.append(MediaAlbum::membersOf(conversation->messages(), m));
    for (const Message& m : doomed)
        state->messages().deleteForMe(target, m);
    state->messages().commitPendingDelete();
    self->clear();
    // Counts rows and not messages: one album of four photos reads "Deleted for you".
    const int n = int(rowIds.size());
    NoticeSlot::instance()->show(page,
        n == 1 ? tx(QStringLiteral("Deleted for you")) : tx(QString::number(n) + QStringLiteral(" deleted for you")),
        QStringLiteral("success"));
}

} // namespace

SelectionController::SelectionController(QObject* parent) : QObject(parent)
{
    // Texts such as countText are translated when read, so a change of language has to be
    // announced for them to be read again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &SelectionController::changed);
}

void SelectionController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    // Picked ids belong to the chat before, so they go before rebuild looks at the new one.
    m_picked.clear();
    rebuild();
    Q_EMIT changed();
}

QString SelectionController::countText() const
{
    return tx(QString::number(count()) + QStringLiteral(" selected"));
}

void SelectionController::toggle(const QString& messageId)
{
    AppState* state = AppScope::instance().state();
    const Message* message = state ? state->loadedMessage(m_contactId, messageId) : nullptr;
    // Messages that are not loaded and system messages cannot be picked.
    if (!message || message->system())
        return;
    // removeOne answers false when the id was not there, and then it is added.
    if (!m_picked.removeOne(messageId))
        m_picked.append(messageId);
    Q_EMIT changed();
}

void SelectionController::setPickedIds(const QStringList& ids)
{
    if (ids == m_picked)
        return;
    // The ids are taken unchecked; pickedRows later passes over those that are not loaded or
    // belong to system messages.
    m_picked = ids;
    Q_EMIT changed();
}

void SelectionController::clear()
{
    // An empty selection sends no signal, so cleared tells of a selection that really ended here.
    // Unpicking the last message with toggle sends changed alone.
    if (m_picked.isEmpty())
        return;
    m_picked.clear();
    Q_EMIT changed();
    Q_EMIT cleared();
}

const Conversation* SelectionController::conversation() const
{
    AppState* state = AppScope::instance().state();
    return state ? state->loadedConversation(m_contactId) : nullptr;
}

void SelectionController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &SelectionController::rebuild);
    const Conversation* c = state ? state->loadedConversation(m_contactId) : nullptr;
    const bool report = c && selectionReportShown(*c);
    // Keeps the picked ids whose messages are still loaded, in their order. Without a loaded
    // conversation the list stays empty and the whole selection is dropped.
    QStringList kept;
    if (c)
        for (const QString& id : m_picked)
            if (state->loadedMessage(m_contactId, id))
                kept << id;
    // Signals just for a real difference, so a rebuild that finds the same selection causes no
    // redraw.
    if (kept == m_picked && report == m_reportShown)
        return;
    m_picked = kept;
    m_reportShown = report;
    Q_EMIT changed();
}

QList<QList<Message>> SelectionController::pickedRows() const
{
    QList<QList<Message>> rows;
    const Conversation* c = conversation();
    if (!c)
        return rows;
    // Walks the conversation, so rows come in its order and not in the order of picking: picking
    // the third message and then the first gives the first, then the third.
    for (const Message& m : c->messages())
        if (m_picked.contains(m.id()) && !m.system())
            rows.append(MediaAlbum::membersOf(c->messages(), m));
    return rows;
}

void SelectionController::snack(QQuickItem* page, const QString& text, const QString& kind) const
{
    if (page)
        NoticeSlot::instance()->show(page, text, kind);
}

void SelectionController::forwardPicked(QQuickItem* page)
{
    const SelectionPick pick = forwardPick(pickedRows());
    const QString note = skipNote(SkipKind::forwarded, pick.denied, pick.unfit);
    // The selection stays, so the user can change it and try again. The note is empty here when
    // there were no rows at all.
    if (pick.messages.isEmpty()) {
        snack(page,
            note.isEmpty() ? tx(QStringLiteral("Nothing here can be forwarded."))
                           : tx(QStringLiteral("Nothing forwarded: ")) + note);
        return;
    }
    // The pick holds its own messages, so clearing the ids does not touch what is passed on below.
    clear();
    if (!note.isEmpty())
        snack(page, note);
    showForwardPickerMulti(page, m_contactId, idsOf(pick.messages));
}

void SelectionController::copyPicked(QQuickItem* page)
{
    const SelectionPick pick = copyPick(pickedRows());
    const QString note = skipNote(SkipKind::copied, pick.denied, pick.unfit);
    if (pick.texts.isEmpty()) {
        snack(page,
            note.isEmpty() ? tx(QStringLiteral("There is no text to copy."))
                           : tx(QStringLiteral("Nothing copied: ")) + note);
        return;
    }
    // Texts are joined with a blank line between them, in the order of the conversation.
    QGuiApplication::clipboard()->setText(pick.texts.join(QStringLiteral("\n\n")));
    clear();
    // Counts the texts copied, not the rows picked: two copied and one left out gives "Copied 2
    // messages · 1 skipped" and the reason.
    QString done = pick.texts.size() == 1
        ? tx(QStringLiteral("Copied"))
        : tx(QStringLiteral("Copied ") + QString::number(pick.texts.size()) + QStringLiteral(" messages"));
    if (!note.isEmpty())
        done += QStringLiteral(" · ") + note;
    snack(page, done, QStringLiteral("success"));
}

void SelectionController::sharePicked(QQuickItem* page)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    const SelectionPick pick = sharePick(*state, pickedRows());
    const QString note = skipNote(SkipKind::shared, pick.denied, pick.unfit);
    // Either list is enough to go on, so a selection of plain texts can be shared without media.
    if (pick.messages.isEmpty() && pick.texts.isEmpty()) {
        snack(page,
            note.isEmpty() ? tx(QStringLiteral("Nothing here can be shared."))
                           : tx(QStringLiteral("Nothing shared: ")) + note);
        return;
    }
    clear();
    if (!note.isEmpty())
        snack(page, note);
    shareTextsAndMedia(page, state, pick.texts, pick.messages);
}

void SelectionController::deletePicked(QQuickItem* page)
{
    const QList<QList<Message>> rows = pickedRows();
    // An album counts as one here, in the title as well as in the notice afterwards.
    const int n = int(rows.size());
    if (n == 0)
        return;
    const bool focus = m_contactId.startsWith(u"f:");
    ConfirmArgs args;
    args.title = n == 1 ? tx(QStringLiteral("Delete for me?"))
                        : tx(QStringLiteral("Delete ") + QString::number(n) + QStringLiteral(" messages for me?"));
    if (focus)
        args.body = n == 1 ? tx(QStringLiteral("It is removed from this Focus. This cannot be undone."))
                           : tx(QStringLiteral("They are removed from this Focus. This cannot be undone."));
    else
        args.body = n == 1 ? tx(QStringLiteral("It disappears from this device only — the other person keeps their "
                                               "copy. This cannot be undone."))
                           : tx(QStringLiteral("They disappear from this device only — the other person keeps their "
                                               "copy. This cannot be undone."));
    args.confirmLabel = QStringLiteral("Delete");
    args.icon = QStringLiteral("delete");
    args.danger = true;
    // An album is named by its first member alone; confirmAndDelete expands it again from that id.
    QStringList rowIds;
    for (const QList<Message>& row : rows)
        rowIds << row.first().id();
    // The call returns at its first wait, and the selection stays until the user has confirmed.
    confirmAndDelete(this, page, m_contactId, rowIds, std::move(args));
}

QVariantList SelectionController::reportSenders() const
{
    QVariantList senders;
    const Conversation* c = conversation();
    AppState* state = AppScope::instance().state();
    if (!c || !state || !c->contact().isGroup())
        return senders;
    // Lists a sender once, at the place of the first picked message from them. Own messages and
    // those without a sender id are passed over.
    QSet<QString> seen;
    for (const QList<Message>& row : pickedRows())
        for (const Message& m : row)
            if (!m.mine() && m.senderId() && !seen.contains(*m.senderId())) {
                seen.insert(*m.senderId());
                senders.append(QVariantMap { { QStringLiteral("id"), *m.senderId() },
                    { QStringLiteral("label"), state->peers().groupSenderLabel(m.senderId()) } });
            }
    return senders;
}

void SelectionController::reportPicked(QQuickItem* page, const QString& member)
{
    const Conversation* c = conversation();
    if (!c)
        return;
    QString reported = member;
    // In a group the report needs one member. No sender among the picked messages gives a notice
    // and a single one is taken as it is. With several, the signal asks for a choice, and the
    // selection stays so that a second call can bring the chosen member.
    if (c->contact().isGroup() && reported.isEmpty()) {
        const QVariantList senders = reportSenders();
        if (senders.isEmpty()) {
            snack(page, tx(QStringLiteral("Pick at least one message from the person you are reporting.")));
            return;
        }
        if (senders.size() > 1) {
            Q_EMIT reportMemberNeeded();
            return;
        }
        reported = senders.first().toMap().value(QStringLiteral("id")).toString();
    }
    // Collected before clear, because pickedRows reads the ids that clear removes. The list holds
    // all picked messages, album members included, also those from senders other than the reported
    // one.
    QStringList picked;
    for (const QList<Message>& row : pickedRows())
        picked << idsOf(row);
    clear();
    QVariantMap props { { QStringLiteral("contactId"), m_contactId }, { QStringLiteral("picked"), picked } };
    // In a chat that is not a group the member can stay empty, and the page then gets no such
    // property.
    if (!reported.isEmpty())
        props.insert(QStringLiteral("member"), reported);
    HomeRoutes::instance()->pushPage(page, QStringLiteral("ReportSheet"), props);
}

} // namespace velkani
