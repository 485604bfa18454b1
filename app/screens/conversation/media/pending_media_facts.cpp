/*
 * Sorts a message without its file into held, gone or loading, and starts a fetch on a tap.
 * Changing either id emits inputsChanged() and rebuilds, and rebuild emits changed() only if the
 * phase or size text differs. The fetch runs as a detached coroutine that reports nothing back to
 * this object.
 */
#include "app/screens/conversation/media/pending_media_facts.h"

#include "app/diag/event_log.h"
#include "app/screens/conversation/bubble/byte_size_text.h"
#include "app/screens/conversation/media/media_retry.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace velkani {

namespace {

// The ids are taken by value because the coroutine can outlive the object that started it.
QCoro::Task<> fetchMedia(QString contactId, QString messageId)
{
    QPointer<AppState> state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(contactId) : nullptr;
    const Message* message = conversation ? state->loadedMessage(contactId, messageId) : nullptr;
    if (!message)
        co_return;
    try {
        // The conversation and message are passed on as copies, and nothing after the wait touches
        // the state, so it does not matter if the lists change meanwhile.
        co_await fetchOnTap(*state, *conversation, *message);
    } catch (const std::exception& error) {
        // Nobody awaits this task, so the failure is logged here or it would go unseen.
        EventLog::instance().logError(u"bubble_media_fetch", error);
    }
}

} // namespace

PendingMediaFacts::PendingMediaFacts(QObject* parent) : QObject(parent)
{
    rebuild();
}

void PendingMediaFacts::setContactId(const QString& id)
{
    if (m_contactId == id)
        return;
    m_contactId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void PendingMediaFacts::setMessageId(const QString& id)
{
    if (m_messageId == id)
        return;
    m_messageId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void PendingMediaFacts::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &PendingMediaFacts::rebuild);
    const Message* message
        = state && state->loadedConversation(m_contactId) ? state->loadedMessage(m_contactId, m_messageId) : nullptr;
    // Also the answer when the message is not loaded, in which case fetch() does nothing.
    QString phase = QStringLiteral("loading");
    QString size;
    // Tested before the gone mark, so a message that is both shows as held.
    if (message && state->media().mediaHeldOnData(*message)) {
        phase = QStringLiteral("held");
        if (message->mediaSize().value_or(0) > 0)
            size = byteSizeText(message->mediaSize());
    } else if (message && message->mediaGone()) {
        phase = QStringLiteral("gone");
    }
    if (phase == m_phase && size == m_sizeText)
        return;
    m_phase = std::move(phase);
    m_sizeText = std::move(size);
    Q_EMIT changed();
}

void PendingMediaFacts::fetch()
{
    if (m_phase != u"loading")
        fetchMedia(m_contactId, m_messageId);
}

} // namespace velkani
