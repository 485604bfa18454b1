/*
 * Builds what a document, location, poll or contact card shows, and carries out the taps on it.
 * rebuild() looks the message up, fills a fresh Shown by media kind and emits changed only when it
 * differs. An anonymous poll needs a second step: the user's own vote is asked for separately,
 * kept in m_anonymousVote, and rebuild() runs again when it arrives. The actions look the message
 * up again at the time of the tap, and several also rely on what m_shown last offered.
 */
#include "app/screens/conversation/bodies/card_body_facts.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/bodies/card_texts.h"
#include "app/screens/conversation/bubble/byte_size_text.h"
#include "app/screens/conversation/media/media_retry.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/document_actions.h"
#include "app/state/account/own_devices.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/peers/peers_family.h"
#include "app/state/send/send_family.h"
#include "app/util/clock.h"

#include <QDesktopServices>
#include <QUrl>

namespace velkani {

namespace {

QString documentLine(AppState& state, const Message& m)
{
    // One's own messages are looked up by wire id, falling back to the local id while there is
    // none; received ones use the local id.
    const QString key = m.mine() ? m.wireId().value_or(m.id()) : m.id();
    // A running transfer comes first, so a file that is already on disk still shows its progress
    // while it is being sent.
    if (const std::optional<double> progress = state.transferProgress(key))
        return transferLine(m.mine(), *progress, m.mediaSize());
    if (m.mediaPath())
        return byteSizeText(m.mediaSize());
    if (m.mediaGone())
        return QStringLiteral("Unavailable · tap to retry");
    if (state.media().mediaHeldOnData(m))
        return heldLabel(m.mediaSize());
    return QStringLiteral("Downloading… ") + byteSizeText(m.mediaSize());
}

QString documentIcon(AppState& state, const Message& m)
{
    // Tested in the same order as in documentLine, so that icon and line tell the same story; a
    // change to one needs the other.
    if (m.mediaPath())
        return QStringLiteral("description");
    if (m.mediaGone())
        return QStringLiteral("cloud_off");
    return state.media().mediaHeldOnData(m) ? QStringLiteral("download") : QStringLiteral("downloading");
}

} // namespace

CardBodyFacts::CardBodyFacts(QObject* parent) : MessageFollower(parent)
{
    rebuild();
}

void CardBodyFacts::rebuild()
{
    const auto [state, conversation, message] = find();
    Shown s;
    // A missing or deleted message leaves Shown at its defaults, with no card, and so does a kind
    // not listed in the switch.
    if (message && !message->deleted()) {
        const Message& m = *message;
        s.mine = m.mine();
        switch (m.mediaKind()) {
        case MediaKind::file:
            s.card = QStringLiteral("document");
            s.icon = documentIcon(*state, m);
            // A missing name and an empty one both become "File"; past this test the name is known
            // to be there.
            s.title = m.mediaName().value_or(QString()).isEmpty() ? QStringLiteral("File") : *m.mediaName();
            s.line = documentLine(*state, m);
            s.hasFile = m.mediaPath().has_value();
            s.savable = state->media().isSavable(m);
            break;
        case MediaKind::location: {
            s.card = QStringLiteral("location");
            const qint64 until = liveUntilOf(m.text());
            // The time is read once, so the icon, the line and the stop button agree even at the
            // moment a share runs out.
            const qint64 now = Clock::instance().nowMs();
            const bool active = liveShareActive(until, now);
            // The title depends on the message having an end time at all, not on the share still
            // running: an ended share stays "Live location" but gets the plain pin icon and no
            // stop button.
            s.title = until > 0 ? QStringLiteral("Live location") : QStringLiteral("Location");
            s.icon = active ? QStringLiteral("share_location") : QStringLiteral("location_on");
            s.line = locationLine(m.text(), until, now);
            if (const auto place = placeOf(m.text())) {
                s.placeKnown = true;
                std::tie(s.lat, s.lon) = *place;
            }
            s.canStop = active && m.mine();
            break;
        }
        case MediaKind::poll: {
            s.card = QStringLiteral("poll");
            s.icon = QStringLiteral("poll");
            const PollTally poll = pollTally(m.text(), state->values().accountId);
            // With a name, the name is the title and the question stands below it; without one,
            // the question moves up and its own field stays empty so it is not shown twice.
            s.title = poll.name.isEmpty() ? poll.question : poll.name;
            s.question = poll.name.isEmpty() ? QString() : poll.question;
            s.anonymous = poll.anonymous;
            // The text asked about is remembered before the request, so the rebuild that follows
            // the answer does not ask again and loop. A changed text asks anew, with -1 marking no
            // option as chosen until then.
            if (poll.anonymous && m_voteAskedFor != m.text()) {
                m_voteAskedFor = m.text();
                m_anonymousVote = -1;
                loadMyVote(m.text());
            }
            // Read after loadMyVote was started, so an answer that comes without waiting is
            // already used in this pass. For a named poll the vote comes straight from the tally.
            const int myVote = poll.anonymous ? m_anonymousVote : poll.myVote;
            for (qsizetype i = 0; i < poll.options.size(); ++i) {
                // With a vote of 1 among three options only the second is marked; -1 matches none.
                s.options.append(QVariantMap { { QStringLiteral("text"), poll.options[i] },
                    { QStringLiteral("count"), poll.counts[i] }, { QStringLiteral("chosen"), i == myVote } });
            }
            s.totalLine = pollTotalLine(poll.total);
            break;
        }
        case MediaKind::contact: {
            s.card = QStringLiteral("contact");
            s.icon = QStringLiteral("account_circle");
            const std::optional<ContactCard> contact = decodeContactCard(m.text());
            s.contactAccount = contact ? contact->account : QString();
            s.title = contact && !contact->label.isEmpty() ? contact->label : QStringLiteral("Velkani :Handle");
            s.contactName = s.title;
            s.line = cardAccountLine(s.contactAccount);
            s.isMe = !s.contactAccount.isEmpty() && s.contactAccount == state->values().accountId;
            // A card that does not decode has an empty account, and the user's own card needs no
            // button: neither gets a chat or a button label here.
            if (!s.contactAccount.isEmpty() && !s.isMe) {
                const QList<Conversation>* chats = state->loadedConversations();
                const std::optional<Conversation> chat
                    = chats ? OwnDevices::findConnected(*chats, s.contactAccount) : std::nullopt;
                s.contactChat = chat ? chat->contact().id() : QString();
                // The label is also what contactAction compares with to decide on connecting, so a
                // change of "Connect" must be made in both places.
                s.contactButton = chat ? QStringLiteral("Open chat") : QStringLiteral("Connect");
            }
            break;
        }
        default:
            break;
        }
    }
    if (s == m_shown)
        return;
    m_shown = std::move(s);
    Q_EMIT changed();
}

QCoro::Task<> CardBodyFacts::loadMyVote(QString text)
{
    QPointer<AppState> state = AppScope::maybeOf(this, &CardBodyFacts::rebuild);
    AppState* live = state;
    Message* message = live ? live->loadedMessage(m_contactId, m_messageId) : nullptr;
    if (!message)
        co_return;
    QPointer<CardBodyFacts> self = this;
    // A copy goes into the request, because the loaded message belongs to the state and may be
    // replaced while the answer is on its way.
    Message asked = *message;
    auto asking = live->messages().myPollVote(std::move(asked));
    const int vote = co_await std::move(asking);
    // An answer for an earlier text is dropped: if the poll changed meanwhile, a newer request is
    // the one that counts.
    if (!self || self->m_voteAskedFor != text)
        co_return;
    self->m_anonymousVote = vote;
    self->rebuild();
}

void CardBodyFacts::fetchDocument()
{
    const auto [state, conversation, message] = find();
    // Only a file that is gone or held back is fetched on a tap; one already on disk or still
    // downloading is left alone.
    if (!message || message->mediaPath() || !(message->mediaGone() || state->media().mediaHeldOnData(*message)))
        return;
    fetchOnTap(*state, *conversation, *message);
}

void CardBodyFacts::openDocument(QQuickItem* context, bool choose)
{
    // The item is passed on as a guarded pointer, so the coroutine can tell if it has been
    // destroyed.
    runOpen(context, choose);
}

QCoro::Task<> CardBodyFacts::runOpen(QPointer<QQuickItem> context, bool choose)
{
    const auto [state, conversation, message] = find();
    if (!message)
        co_return;
    auto opening = choose ? openDocumentWith(context, state, *message) : openDocumentAsking(context, state, *message);
    co_await std::move(opening);
}

void CardBodyFacts::downloadDocument(QQuickItem* context)
{
    const auto [state, conversation, message] = find();
    if (message)
        downloadDocumentToDevice(context, state, *message);
}

void CardBodyFacts::openPlace() const
{
    if (m_shown.placeKnown)
        QDesktopServices::openUrl(QUrl(mapSearchLink(m_shown.lat, m_shown.lon)));
}

void CardBodyFacts::stopSharing()
{
    const auto [state, conversation, message] = find();
    // canStop dates from the last rebuild and means the share was running and one's own.
    if (message && m_shown.canStop)
        state->send().stopLiveLocation(*conversation, *message);
}

void CardBodyFacts::vote(int option)
{
    const auto [state, conversation, message] = find();
    if (message && m_shown.card == QStringLiteral("poll"))
        state->messages().votePoll(*conversation, *message, option);
}

void CardBodyFacts::contactAction(QQuickItem* context)
{
    // A known chat is opened and nothing is added; connecting is for accounts without one.
    if (!m_shown.contactChat.isEmpty()) {
        HomeRoutes::instance()->openConversation(context, m_shown.contactChat);
        return;
    }
    if (m_shown.contactButton == QStringLiteral("Connect"))
        runConnect(context, cardContactName(m_shown.contactName, m_shown.contactAccount), m_shown.contactAccount);
}

QCoro::Task<> CardBodyFacts::runConnect(QPointer<QQuickItem> context, QString name, QString accountId)
{
    AppState* state = AppScope::maybeOf(this, &CardBodyFacts::rebuild);
    if (!state)
        co_return;
    // A value coming back is the refusal's text, shown as it is; none means the contact was added.
    auto adding = state->peers().addContact(std::move(name), QString(), std::move(accountId));
    const std::optional<QString> refusal = co_await std::move(adding);
    // The contact stays added even when the page has closed; only the notice is lost. No member is
    // used after the wait, so the card itself may be gone too.
    if (!context)
        co_return;
    if (refusal)
        NoticeSlot::instance()->show(context, *refusal, QStringLiteral("error"));
    else
        NoticeSlot::instance()->show(
            context, QStringLiteral("Added — say hello to connect."), QStringLiteral("success"));
}

} // namespace velkani
