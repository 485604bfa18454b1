/*
 * Computes one contact's safety number and reads or sets the verified mark for the same account.
 * Setting the contact id starts `compute`, which resolves the id to an account through the loaded
 * conversation, awaits the digits from the inbound layer and stores them laid out. Name and mark
 * are looked up in the app state on each read, so only the number is kept here.
 */
#include "safety_number_screen.h"

#include "app/crypto/identity/safety_number.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/inbound/inbound_layer.h"

#include <QPointer>

namespace velkani {

SafetyNumberController::SafetyNumberController(QObject* parent) : QObject(parent)
{
    if (ScreenSecurity* security = ScreenSecurity::ofWindow())
        m_secure = std::make_unique<SecureScreenState>(*security);
    AppScope::maybeOf(this, &SafetyNumberController::changed);
}

SafetyNumberController::~SafetyNumberController() = default;

void SafetyNumberController::setContactId(const QString& contactId)
{
    // An empty id is ignored without using up the one assignment, so a binding that is empty at
    // first can still deliver the real id later.
    if (!m_contactId.isEmpty() || contactId.isEmpty())
        return;
    m_contactId = contactId;
    Q_EMIT contactIdChanged();
    // `m_contactId` must be set before this call: the task runs at once and `accountId` reads it.
    auto computing = compute();
    Q_UNUSED(computing);
}

std::optional<QString> SafetyNumberController::accountId() const
{
    const AppState* state = AppScope::instance().state();
    const Conversation* chat = state ? state->loadedConversation(m_contactId) : nullptr;
    // No account comes back when there is no state, the conversation is not loaded or its contact
    // has none; the callers treat these alike.
    return chat ? chat->contact().accountId() : std::nullopt;
}

QString SafetyNumberController::name() const
{
    const AppState* state = AppScope::instance().state();
    const Conversation* chat = state ? state->loadedConversation(m_contactId) : nullptr;
    return chat ? state->contacts().contactDisplay(*chat) : QString();
}

bool SafetyNumberController::verified() const
{
    const AppState* state = AppScope::instance().state();
    return state && state->chats().isVerified(accountId());
}

void SafetyNumberController::setVerified(bool on)
{
    AppState* state = AppScope::instance().state();
    // The mark can be changed, on or off, only while a number is on the page to compare. Nothing
    // is emitted here, as `verified` reads the state and not a member.
    if (const std::optional<QString> account = accountId(); state && account && !m_number.isEmpty())
        state->chats().setVerified(*account, on);
}

QCoro::Task<> SafetyNumberController::compute()
{
    const QPointer<SafetyNumberController> self(this);
    AppState* state = AppScope::instance().state();
    const std::optional<QString> account = accountId();
    std::optional<QString> digits;
    if (state && account) {
        auto computing = state->inbound().inboundLayer().status.computeSafetyNumber(*account);
        digits = co_await std::move(computing);
    }
    if (!self)
        co_return;
    // Set even when no digits came, so `computing` ends and an empty number then means there is
    // none. Without a state or an account this is reached with no wait, still inside
    // `setContactId`.
    m_answered = true;
    m_number = digits ? SafetyNumber::format(*digits) : QString();
    Q_EMIT changed();
}

} // namespace velkani
