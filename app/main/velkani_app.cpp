/*
 * Wires one AppState to the process-wide services for the life of one widget and feeds QML from
 * it. State changes arrive in stateChanged(), which logs the first screen, releases a held link,
 * asks for invite sheets and recomputes the shell. Links go through handleUri(), which may park
 * one in m_deferredLink until dataReady. QML reports back through navigated(), sheetClosed() and
 * pinPageClosed(). The destructor takes out the PIN, restart and account-move hooks the
 * constructor set, because the state outlives this object. Coroutines that use members after an
 * await hold a QPointer to the widget.
 */
#include "app/main/velkani_app.h"

#include "app/data/account_slots.h"
#include "app/data/keyring_wait.h"
#include "app/diag/event_log.h"
#include "app/kit/accounts/account_switch.h"
#include "app/kit/sheets/share_panel.h"
#include "app/main/app_entry.h"
#include "app/main/boot_hint.h"
#include "app/main/deep_links.h"
#include "app/main/error_routes.h"
#include "app/main/pin_prompts.h"
#include "app/main/velkani_root.h"
#include "app/net/update/update_gate.h"
#include "app/net/update/update_service.h"
#include "app/screens/security/pin_ask_page.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/peers/peers_family.h"
#include "app/util/clock.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Adding an account answers no error sentence, so there is nothing to show.
QCoro::Task<> addAccountThrough(AppState* state)
{
    auto adding = state->addAccountFromSignedIn();
    co_await std::move(adding);
}

QString placementName(Placement placement)
{
    switch (placement) {
    case Placement::fill:
        return u"fill"_s;
    case Placement::topBand:
        return u"top"_s;
    case Placement::free:
        // Left to the return after the switch, so a value outside the enum also gets a word.
        break;
    }
    return u"free"_s;
}

// A free coroutine, so nothing it uses lives in the hook's closure, which
// may be dropped while a prompt waits.
QCoro::Task<PinAnswer> askThrough(QPointer<PinPrompts> pins, PinAsk ask)
{
    // The prompts die with the widget while the state is still shutting down; a late ask is then
    // answered as cancelled.
    if (!pins)
        co_return PinCancelled {};
    co_return co_await pins->ask(std::move(ask));
}

// A screen as the screen log sees it; placeholders give their route name.
ScreenRoute routeOf(QObject* screen)
{
    if (!screen)
        return {};
    return ScreenRoute { screen->property("name").toString(), screen,
        QString::fromLatin1(screen->metaObject()->className()) };
}

} // namespace

VelkaniApp::VelkaniApp(int generation, QObject* parent)
    : QObject(parent), m_key(u"boot-%1"_s.arg(generation)), m_state(std::make_unique<AppState>(StateRole::app)),
      m_screenLog(EventLog::instance())
{
    // The sender outlives the widget, so the connection is kept in m_connections and cut at the
    // start of the destructor, before m_state is moved away. Without a QGuiApplication there is no
    // lifecycle reporting.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_connections.append(connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) { guarded([this, s] { lifecycleChanged(s); })(); }));
    // Video posters and trims come from the host's video channel.
    m_state->setHostMessenger(AppRuntime::hostMessenger());
    AppScope::instance().setState(m_state.get());
    ShareSheet::setCurrent(&SharePanelSheet::instance());
    // Connected before loadSettings() starts below, so no change made by the load is missed.
    connect(m_state.get(), &AppState::changed, this, [this] { guarded([this] { stateChanged(); })(); });
    connect(m_state.get(), &AppState::bootFactsChanged, this,
        [](bool onboarded, bool appLock) { startDetached(BootHint::save(onboarded, appLock)); });
    // Filled here because QML may read layerRows before the first state change; the list would
    // otherwise be empty instead of holding kOverlayRows entries.
    m_layerRows = computeLayerRows();
    startDetached(m_state->loadSettings());
    UpdateGate::instance().start();
    m_connections.append(connect(&UpdateService::instance(), &UpdateService::changed, this, &VelkaniApp::refreshShell));
    m_connections.append(
        connect(&KeyringWait::instance(), &KeyringWait::waitingChanged, this, &VelkaniApp::keyringWaitingChanged));
    m_pins = std::make_unique<PinPrompts>([this](int id, const PinAsk& ask) {
        // The PIN page is pushed on the root navigator, so before that is mounted the request
        // would go nowhere; false reports that no page was asked for.
        if (!m_navigatorMounted)
            return false;
        Q_EMIT pinPageRequested(id, pinAskForPage(ask));
        return true;
    });
    m_state->pinAsker
        = [pins = QPointer<PinPrompts>(m_pins.get())](PinAsk ask) { return askThrough(pins, std::move(ask)); };
    // Moving to another account restarts the root, which ends this widget.
    m_state->restartRoot = [] { return VelkaniRoot::restart(); };
    // Both moves hold a bare pointer to the state, so the destructor must clear them before it
    // hands the state over.
    AccountSwitch::instance()->setMoves(
        { [state = m_state.get()](QString slot) { return state->switchFromSignedIn(std::move(slot)); },
            [state = m_state.get()] { return addAccountThrough(state); } });
    // Links: the launch link first, then each later one.
    auto& links = DeepLinks::instance();
    // The settings load has only been started, so this link is usually parked by handleUri() and
    // replayed from flushDeferredLink().
    if (const auto launch = links.launchLink())
        startDetached(handleUri(*launch));
    m_connections.append(
        connect(&links, &DeepLinks::linkArrived, this, [this](const QUrl& link) { startDetached(handleUri(link)); }));
}

VelkaniApp::~VelkaniApp()
{
    // Incoming signals are cut first: their handlers use m_state, which is null by the end of this
    // destructor.
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_state->disconnect(this);
    m_state->pinAsker = nullptr;
    m_state->restartRoot = nullptr;
    AccountSwitch::instance()->setMoves({});
    AppScope::instance().release(m_state.get());
    UpdateGate::instance().stop();
    // The state is shut down after this object is gone; it goes with its task.
    auto shutdown = [](std::unique_ptr<AppState> state) -> QCoro::Task<> {
        // Moved into the coroutine's own frame, which keeps the state alive across the await and
        // deletes it when shutdown() has finished. The lambda captures nothing, so its closure may
        // end earlier.
        std::unique_ptr<AppState> owned = std::move(state);
        co_await owned->shutdown();
    };
    // From here on m_state is null; code that needs the state has to come before this line.
    startDetached(shutdown(std::move(m_state)));
}

// Collects the facts that decide the first screen and the layers but are not part of
// AppStateValues. Both decisions use this one function, so they judge by the same sources.
ShellInputs VelkaniApp::inputs() const
{
    ShellInputs in;
    in.showChooser = AccountSlots::showChooser();
    in.bootHintOnboarded = BootHint::onboarded();
    in.bootHintAppLock = BootHint::appLock();
    in.pendingBuild = UpdateService::instance().pendingBuild();
    in.updatesEnforced = UpdateService::instance().enforced();
    return in;
}

QString VelkaniApp::firstScreenName() const
{
    return firstScreen(m_state->values(), inputs());
}

QVariantList VelkaniApp::computeLayerRows() const
{
    // Starts with every row empty, so the list keeps its length and a layer keeps its index
    // whether or not others show.
    QVariantList rows(
        kOverlayRows, QVariantMap { { u"name"_s, QString() }, { u"placement"_s, placementName(Placement::fill) } });
    // Layer rows count from 1 and the list from 0: a layer with row 3 is written to index 2.
    for (const auto& layer : overlayLayers(m_state->values(), inputs()))
        rows[layer.row - 1]
            = QVariantMap { { u"name"_s, layer.name }, { u"placement"_s, placementName(layer.placement) } };
    return rows;
}

bool VelkaniApp::dark() const
{
    switch (m_state->values().themeMode) {
    case ThemeMode::light:
        return false;
    case ThemeMode::dark:
        return true;
    case ThemeMode::system:
        break;
    }
    // Lightness runs from 0 to 255, so this is the middle: a window colour of #202020 has
    // lightness 32 and counts as dark, #f0f0f0 has 240 and counts as light.
    constexpr int kMidLightness = 128;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < kMidLightness;
}

void VelkaniApp::duressTouch(int column, int row)
{
    m_state->ownAccount().duressTouch(column, row);
}

void VelkaniApp::duressStopRecording()
{
    m_state->ownAccount().duressStopRecording();
}

void VelkaniApp::setNavigatorMounted(bool mounted)
{
    if (mounted == m_navigatorMounted)
        return;
    m_navigatorMounted = mounted;
    Q_EMIT navigatorMountedChanged();
    // Invites that came in before the navigator existed were skipped by openInviteSheets(); this
    // is their next chance.
    if (mounted)
        openInviteSheets();
}

QString VelkaniApp::lifecycleName(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return u"resumed"_s;
    case Qt::ApplicationInactive:
        return u"inactive"_s;
    case Qt::ApplicationHidden:
        return u"hidden"_s;
    case Qt::ApplicationSuspended:
        break;
    }
    return u"paused"_s;
}

void VelkaniApp::lifecycleChanged(Qt::ApplicationState state)
{
    const qint64 now = Clock::instance().nowMs();
    Json data = nullptr;
    // The first change has no predecessor and is logged without data. The seconds are whole and
    // rounded down: 1999 ms gives 1.
    if (m_lastLifecycle && m_lastLifecycleMs)
        data = Json { { "after_s", (now - *m_lastLifecycleMs) / 1000 }, { "was", lifecycleName(*m_lastLifecycle) } };
    EventLog::instance().log(u"lifecycle", lifecycleName(state), std::move(data));
    // Stored only after logging, since the entry above describes the state being left.
    m_lastLifecycleMs = now;
    m_lastLifecycle = state;
    // Only active and suspended reach the state; inactive and hidden are just logged.
    if (state == Qt::ApplicationActive) {
        UpdateGate::instance().checkUnawaited(u"resume"_s);
        m_state->onAppResumed();
        m_state->backupTickNow();
        startDetached(m_state->account().refreshAccountControl(u"resume"_s));
        // The cover asks again itself and shows the sentence; here it is dropped.
        startDetached([](QPointer<AppState> state) -> QCoro::Task<> {
            if (state)
                co_await state->account().refreshResetWait();
        }(m_state.get()));
    } else if (state == Qt::ApplicationSuspended) {
        m_state->onAppPaused();
        m_state->backupTickNow();
    }
}

QCoro::Task<> VelkaniApp::handleUri(QUrl uri)
{
    const QString scheme = uri.scheme().toLower();
    const QString host = uri.host().toLower();
    const QString text = uri.toString();
    // Needs no loaded data, so it is handled before the dataReady checks and is never parked.
    if (scheme == u"velkani" && host == u"share") {
        m_state->pollShareIn();
        co_return;
    }
    if (scheme == u"file")
        co_return;
    if (scheme == u"velkani" && host == u"echo") {
        if (!m_state->values().dataReady) {
            // There is one slot: a link that arrives while another is parked replaces it.
            m_deferredLink = uri;
            co_return;
        }
        co_await handleEchoLink(text);
        co_return;
    }
    // Whatever was not matched above is tried as an invite; text that does not parse is dropped
    // without a notice.
    auto invite = VelkaniInvite::tryParse(text);
    if (!invite)
        co_return;
    if (!m_state->values().dataReady) {
        m_deferredLink = uri;
        co_return;
    }
    co_await handleInvite(std::move(*invite));
}

QCoro::Task<> VelkaniApp::handleEchoLink(const QString& text)
{
    const auto key = EchoKey::tryParse(text);
    if (!key)
        co_return;
    if (!m_state->values().onboarded) {
        snack(u"Set up Velkani first, then tap the Acoustic Key again."_s, u"info"_s);
        co_return;
    }
    // A restart can delete the widget while the await is pending, so `self` is checked before any
    // member is used again.
    QPointer<VelkaniApp> self(this);
    const QString handle = key->handle;
    const auto refusal = co_await m_state->attuneWithKey(*key);
    if (!self)
        co_return;
    if (refusal)
        snack(*refusal, u"error"_s);
    else
        snack(u"Attuning to :::"_s + handle + u" — it appears in Echoes once the Conductor's device answers."_s,
            u"success"_s);
}

QCoro::Task<> VelkaniApp::handleInvite(VelkaniInvite invite)
{
    // A reference into the state, valid only until the await below; do not read it after that.
    const AppStateValues& s = m_state->values();
    if (!s.onboarded) {
        // Before onboarding there is no account to add the contact to, so the invite is kept in
        // the state instead.
        m_state->update([&](AppStateValues& v) { v.pendingInvite = invite; });
        co_return;
    }
    // The account id may be unset, so the invite is compared with myId as well.
    if ((s.accountId && invite.accountId == *s.accountId) || invite.accountId == s.myId) {
        snack(u"That's your own invite link — share it with a friend instead."_s, u"info"_s);
        co_return;
    }
    // Built before the invite is moved away below, because the closing notice needs it.
    const QString label = invite.handle ? u':' + *invite.handle : u"this contact"_s;
    if (m_state->hasContact(invite.accountId)) {
        snack(u"You already have a chat with "_s + label + u'.', u"info"_s);
        co_return;
    }
    QPointer<VelkaniApp> self(this);
    const auto failure = co_await m_state->peers().addContactFromInvite(std::move(invite));
    if (!self)
        co_return;
    if (failure)
        snack(*failure, u"error"_s);
    else
        snack(u"Added "_s + label + u" — say hello"_s, u"success"_s);
}

bool VelkaniApp::keyringWaiting() const
{
    return KeyringWait::instance().waiting();
}

// Works out what happened from the depth alone. Going from 1 to 2 is a push over the old top, 2 to
// 1 a pop, and an equal depth a replacement. A jump from 3 to 1 is logged as one pop, of the old
// top.
void VelkaniApp::navigated(QObject* top, int depth)
{
    const ScreenRoute now = routeOf(top);
    if (m_routeCount == 0) {
        // The baseline logFirstScreenChange() compares with; until this first report it logs
        // nothing.
        m_firstScreen = firstScreenName();
        m_screenLog.pushed(now, nullptr);
    } else if (depth > m_routeCount)
        m_screenLog.pushed(now, &m_topRoute);
    else if (depth < m_routeCount)
        m_screenLog.popped(m_topRoute, &now);
    else
        m_screenLog.replaced(now, &m_topRoute);
    m_topRoute = now;
    m_routeCount = depth;
}

void VelkaniApp::logFirstScreenChange()
{
    // The first screen stays the navigator's bottom route while it changes.
    const QString first = firstScreenName();
    if (m_routeCount == 0 || first == m_firstScreen)
        return;
    const ScreenRoute was { m_firstScreen, nullptr, QString() };
    m_firstScreen = first;
    const ScreenRoute now { first, nullptr, QString() };
    m_screenLog.replaced(now, &was);
    // With pages above the first screen, the top route is one of them and must stay.
    if (m_routeCount == 1)
        m_topRoute = now;
}

// The order matters: the first screen's change is logged before refreshShell() tells QML, which
// may navigate in response. A released link runs from a timer, so it comes after all four steps.
void VelkaniApp::stateChanged()
{
    logFirstScreenChange();
    flushDeferredLink();
    openInviteSheets();
    refreshShell();
}

void VelkaniApp::refreshShell()
{
    // Recomputed before the signal, because QML reads the rows back while handling it.
    m_layerRows = computeLayerRows();
    Q_EMIT shellChanged();
}

void VelkaniApp::flushDeferredLink()
{
    if (!m_state->values().dataReady || !m_deferredLink)
        return;
    const QUrl link = *m_deferredLink;
    // Cleared before the timer fires, so a second state change cannot post the same link twice.
    // handleUri() may park it again.
    m_deferredLink.reset();
    // After the next frame, so the first screen of the ready state exists.
    QTimer::singleShot(0, this, [this, link] { startDetached(handleUri(link)); });
}

void VelkaniApp::openInviteSheets()
{
    for (InviteSheet* sheet : { &m_transferSheet, &m_syncSheet }) {
        // Runs on every state change, so `open` keeps a sheet that is already up from being
        // requested again.
        if (!(m_state->values().*sheet->pending) || sheet->open || !m_navigatorMounted)
            continue;
        // Set before the signal, whose handlers may run at once and come back here.
        sheet->open = true;
        Q_EMIT sheetRequested(sheet->name.toString());
    }
}

void VelkaniApp::sheetClosed(const QString& name)
{
    for (InviteSheet* sheet : { &m_syncSheet, &m_transferSheet }) {
        // An unknown name or a repeated close is ignored, so one closing cannot reject twice.
        if (sheet->name != name || !sheet->open)
            continue;
        sheet->open = false;
        // Closing without an answer declines the invite.
        if (m_state->values().*sheet->pending)
            (m_state.get()->*sheet->reject)();
    }
}

void VelkaniApp::pinPageClosed(int id, const QString& answer, const QString& pin)
{
    m_pins->pageClosed(id, pinAnswerNamed(answer, pin));
}

} // namespace velkani
