/*
 * Prepares the list of circles for one contact and carries out putting it into a circle, taking it
 * out or making a new one. rebuild derives the whole list from the state at construction, when the
 * contact id or the language changes, and as the callback handed to AppScope. Putting in and
 * leaving change the state, not the cached list, and first find the contact's chat, because
 * assignments take a conversation.
 */
#include "app/screens/circles/add_to_circle.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/circles/circle_flows.h"
#include "app/screens/circles/circle_texts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"

namespace velkani {

namespace {

// Returns its own copy, which putInto still reads after its wait; empty when the contact has no
// chat.
std::optional<Conversation> chatOf(const AppState& state, const QString& contactId)
{
    for (const Conversation& conversation : state.chats().chatConversations()) {
        if (conversation.contact().id() == contactId)
            return conversation;
    }
    return std::nullopt;
}

} // namespace

AddToCircleController::AddToCircleController(QObject* parent) : QObject(parent)
{
    // The leave line is stored already translated, so a language change has to build it again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &AddToCircleController::rebuild);
    rebuild();
}

void AddToCircleController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    rebuild();
}

void AddToCircleController::rebuild()
{
    // Cleared first, so without a state the view gets an empty list, not the previous contact's.
    m_circles.clear();
    m_inCircle = false;
    m_leaveLine.clear();
    if (AppState* state = AppScope::maybeOf(this, &AddToCircleController::rebuild)) {
        const auto& assigned = state->chats().circleAssignments();
        const auto found = assigned.find(m_contactId);
        const QString currentId = found != assigned.end() ? found->second : QString();
        for (const CircleDef& circle : state->chats().circlesSorted()) {
            m_circles.append(QVariantMap { { QStringLiteral("id"), circle.id() },
                { QStringLiteral("name"), circle.name() },
                { QStringLiteral("countLabel"), circleCountLabel(state->chats().circleMembers(circle.id()).size()) },
                { QStringLiteral("current"), circle.id() == currentId } });
        }
        m_inCircle = !currentId.isEmpty();
        if (m_inCircle) {
            const std::optional<CircleDef> current = state->chats().circleForContact(m_contactId);
            // The lookup may return no circle although an assignment exists; the line then says
            // "its circle".
            m_leaveLine = tx(QStringLiteral("Take it out of "))
                + (current ? current->name() : tx(QStringLiteral("its circle")))
                + tx(QStringLiteral(" — the chat itself is untouched"));
        }
    }
    Q_EMIT changed();
}

void AddToCircleController::put(QQuickItem* context, const QString& circleId)
{
    putInto(context, circleId);
}

void AddToCircleController::leave()
{
    AppState* state = AppScope::maybeOf(this, &AddToCircleController::rebuild);
    const std::optional<Conversation> chat = state ? chatOf(*state, m_contactId) : std::nullopt;
    // An empty target takes the chat out of its circle. A chat is found only with a state, so
    // state is not null here.
    if (chat)
        state->chats().assignCircle(*chat, std::nullopt);
}

void AddToCircleController::newCircle(QQuickItem* context)
{
    create(context);
}

// Both arguments are taken by value, because a reference could dangle once the coroutine suspends.
QCoro::Task<> AddToCircleController::putInto(QPointer<QQuickItem> context, QString circleId)
{
    QPointer<AppState> state = AppScope::maybeOf(this, &AddToCircleController::rebuild);
    const std::optional<Conversation> chat = state ? chatOf(*state, m_contactId) : std::nullopt;
    const std::optional<CircleDef> circle = state ? storedCircle(*state, circleId) : std::nullopt;
    if (!chat || !circle)
        co_return;
    auto assigning = state->chats().assignCircle(*chat, circleId);
    co_await std::move(assigning);
    // The assignment has been made by now; if the view or the state went away during the wait,
    // only the notice is dropped.
    if (!context || !state)
        co_return;
    NoticeSlot::instance()->show(context,
        state->contacts().contactDisplay(*chat) + tx(QStringLiteral(" is in ")) + circle->name(),
        QStringLiteral("success"));
}

QCoro::Task<> AddToCircleController::create(QPointer<QQuickItem> context)
{
    QPointer<AppState> state = AppScope::maybeOf(this, &AddToCircleController::rebuild);
    QPointer<AddToCircleController> self = this;
    auto editing = editCircleName(context, state, std::nullopt);
    // Empty when no circle came of it. The contact is not put into the new circle here; circleMade
    // only reports its id.
    const std::optional<CircleDef> created = co_await std::move(editing);
    if (created && self && context)
        Q_EMIT self->circleMade(created->id());
}

} // namespace velkani
