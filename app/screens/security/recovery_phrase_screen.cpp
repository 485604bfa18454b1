/*
 * Opens the recovery phrase page and walks it through three steps in a fixed order: reveal, tick
 * as saved, done. Each step is ignored until the one before it has happened, and the words are
 * read from the app state on demand instead of being kept here.
 */
#include "recovery_phrase_screen.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
#include "root_navigator.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace velkani {

void RecoveryPhrase::openRecoveryPhrase(QQuickItem* context)
{
    QQuickItem* navigator = rootNavigatorOf(context);
    QQmlEngine* engine = navigator ? qmlEngine(navigator) : nullptr;
    if (!engine)
        return;
    // StackView's push takes its arguments only from JavaScript.
    QJSValue push = engine->evaluate(u"(function (stack, url) { stack.push(url) })"_s);
    push.call({ engine->newQObject(navigator),
        QJSValue(u"qrc:/qt/qml/Velkani/Screens/security/RecoveryPhraseScreen.qml"_s) });
}

RecoveryPhraseController::RecoveryPhraseController(QObject* parent) : QObject(parent)
{
    // Held as a member so that it ends with the page; without a `ScreenSecurity` for the window it
    // stays null and the page still works.
    if (ScreenSecurity* security = ScreenSecurity::ofWindow())
        m_secure = std::make_unique<SecureScreenState>(*security);
    AppScope::maybeOf(this, &RecoveryPhraseController::changed);
}

RecoveryPhraseController::~RecoveryPhraseController() = default;

QStringList RecoveryPhraseController::words() const
{
    const AppState* state = AppScope::instance().state();
    return state ? state->phraseWords() : QStringList();
}

void RecoveryPhraseController::reveal()
{
    if (m_revealed)
        return;
    m_revealed = true;
    Q_EMIT changed();
}

void RecoveryPhraseController::toggleSaved()
{
    // This guard makes `m_saved` imply `m_revealed`, which is why `done` needs to test only the
    // tick.
    if (!m_revealed)
        return;
    m_saved = !m_saved;
    Q_EMIT changed();
}

void RecoveryPhraseController::done()
{
    if (m_saved)
        runDone();
}

QCoro::Task<> RecoveryPhraseController::runDone()
{
    QPointer<RecoveryPhraseController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    // `finished` waits for the mark to be cleared, so the page does not leave before that is done.
    // Without a state it is not emitted at all.
    auto marking = state->ownAccount().markPhraseConfirmed();
    co_await std::move(marking);
    if (self)
        Q_EMIT finished();
}

} // namespace velkani
