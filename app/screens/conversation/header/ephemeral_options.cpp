/*
 * Offers the disappearing-message times for one chat and the app-wide no-save switch.
 * setContactId() must come first, as it picks the chat and reads its timer. A choice goes through
 * chooseChatTimer() to setChatTimer(), whose answer is the notice to show, or nothing when there
 * is none. The no-save switch is not stored here but read from the app state each time.
 */
#include "app/screens/conversation/header/ephemeral_options.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/groups/groups_family.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantMap>

#include <array>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

struct Choice {
    const char16_t* label;
    qint64 seconds;
};

// The week is 7 × 86'400 = 604'800 seconds. choices() finds it by that number, so both places must
// change together.
constexpr std::array kChoices { Choice { u"Off", 0 }, Choice { u"10 seconds", 10 }, Choice { u"20 seconds", 20 },
    Choice { u"30 seconds", 30 }, Choice { u"1 minute", 60 }, Choice { u"1 hour", 3'600 }, Choice { u"1 day", 86'400 },
    Choice { u"1 week", 604'800 } };

} // namespace

EphemeralOptions::EphemeralOptions(QObject* parent) : QObject(parent)
{
}

void EphemeralOptions::setContactId(const QString& id)
{
    m_contactId = id;
    AppState* state = AppScope::maybeOf(this, &EphemeralOptions::rebuild);
    // Without a state the timer counts as 0, the same as off, and its label is empty.
    m_chatTimer = state ? state->chats().disappearForId(id) : 0;
    Q_EMIT changed();
}

QString EphemeralOptions::chatTimerLabel() const
{
    return m_chatTimer >= 1 ? ChatsFamily::disappearLabel(m_chatTimer) : QString();
}

bool EphemeralOptions::noSave() const
{
    AppState* state = AppScope::instance().state();
    return state && state->noSaveArmed();
}

QVariantList EphemeralOptions::choices(bool chatTimer)
{
    QVariantList out;
    for (const Choice& choice : kChoices) {
        // The week is offered for a chat's timer only; other uses end at one day.
        if (!chatTimer && choice.seconds == 604'800)
            continue;
        out.append(QVariantMap { { u"label"_s, QString::fromUtf16(choice.label) }, { u"seconds"_s, choice.seconds } });
    }
    return out;
}

QString EphemeralOptions::labelOf(qint64 seconds)
{
    return ChatsFamily::disappearLabel(seconds);
}

QCoro::Task<std::optional<QString>> EphemeralOptions::setChatTimer(qint64 seconds)
{
    QPointer<AppState> state = AppScope::instance().state();
    const Conversation* shown = state ? state->loadedConversation(m_contactId) : nullptr;
    // Choosing the time already set sends nothing and shows no notice.
    if (!state || !shown || seconds == m_chatTimer)
        co_return std::nullopt;
    // A copy, because the loaded conversation may change or go during the wait below.
    const Conversation conversation = *shown;
    auto setting = state->chats().setDisappearing(conversation, seconds);
    co_await std::move(setting);
    if (!state)
        co_return std::nullopt;
    // A failed group change is reported through this text, so it is read after the wait and
    // returned in place of the success notice.
    if (conversation.group() && !state->groups().groupOpError().isEmpty())
        co_return state->groups().groupOpError();
    if (seconds == 0)
        co_return u"Disappearing messages turned off"_s;
    co_return u"Disappearing messages set to "_s + ChatsFamily::disappearLabel(seconds);
}

void EphemeralOptions::chooseChatTimer(QQuickItem* from, qint64 seconds)
{
    // Everything is passed as a parameter, not captured: the coroutine keeps its parameters, while
    // captures would die with the temporary lambda at the end of this statement.
    [](QPointer<EphemeralOptions> self, QPointer<QQuickItem> from, qint64 seconds) -> QCoro::Task<> {
        try {
            auto setting = self->setChatTimer(seconds);
            const std::optional<QString> notice = co_await std::move(setting);
            // The notice is dropped if the item it would show on has closed meanwhile.
            if (notice && from)
                showVelkaniSnack(from, NoticeArgs { .text = *notice });
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"ephemeral_options"_s, error);
        }
    }(this, from, seconds);
}

void EphemeralOptions::toggleNoSave()
{
    if (AppState* state = AppScope::instance().state())
        state->setArmNoSave(!state->noSaveArmed());
    Q_EMIT changed();
}

} // namespace velkani
