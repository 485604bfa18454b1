#include "app/main/velkani_app.h"

#include "app/data/account_slots.h"
#include "app/diag/event_log.h"
#include "app/main/boot_hint.h"
#include "app/main/deep_links.h"
#include "app/main/error_routes.h"
#include "app/util/clock.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace velkani {

namespace {

QString placementName(Placement placement)
{
    switch (placement) {
    case Placement::fill:
        return QStringLiteral("fill");
    case Placement::topBand:
        return QStringLiteral("top");
    case Placement::free:
        break;
    }
    return QStringLiteral("free");
}

} // namespace

VelkaniApp::VelkaniApp(int generation, QObject* parent)
    : QObject(parent), m_key(QStringLiteral("boot-%1").arg(generation)), m_state(std::make_unique<AppState>())
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_connections.append(connect(app, &QGuiApplication::applicationStateChanged, this,
                                     [this](Qt::ApplicationState s) { guarded([this, s] { lifecycleChanged(s); })(); }));
    startDetached(m_state->loadSettings());
    connect(m_state.get(), &AppState::changed, this, [this] {
        flushDeferredLink();
        Q_EMIT shellChanged();
    });
    // Links: the launch link first, then each later one.
    auto& links = DeepLinks::instance();
    if (const auto launch = links.launchLink())
        startDetached(handleUri(*launch));
    m_connections.append(
        connect(&links, &DeepLinks::linkArrived, this, [this](const QUrl& link) { startDetached(handleUri(link)); }));
}

VelkaniApp::~VelkaniApp()
{
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_state->disconnect(this);
    // The state is shut down after this object is gone; it goes with its task.
    auto shutdown = [](std::unique_ptr<AppState> state) -> QCoro::Task<> {
        std::unique_ptr<AppState> owned = std::move(state);
        co_await owned->shutdown();
    };
    startDetached(shutdown(std::move(m_state)));
}

ShellInputs VelkaniApp::inputs() const
{
    ShellInputs in;
    in.showChooser = AccountSlots::showChooser();
    in.bootHintOnboarded = BootHint::onboarded;
    in.bootHintAppLock = BootHint::appLock;
    return in;
}

QString VelkaniApp::firstScreenName() const { return firstScreen(m_state->values(), inputs()); }

QStringList VelkaniApp::layerNames() const
{
    QStringList names;
    for (const auto& layer : overlayLayers(m_state->values(), inputs()))
        names.append(layer.name);
    return names;
}

QStringList VelkaniApp::layerPlacements() const
{
    QStringList placements;
    for (const auto& layer : overlayLayers(m_state->values(), inputs()))
        placements.append(placementName(layer.placement));
    return placements;
}

QString VelkaniApp::lifecycleName(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationSuspended:
        break;
    }
    return QStringLiteral("paused");
}

void VelkaniApp::lifecycleChanged(Qt::ApplicationState state)
{
    const qint64 now = Clock::instance().nowMs();
    Json data = nullptr;
    if (m_lastLifecycle && m_lastLifecycleMs)
        data = Json{{"after_s", (now - *m_lastLifecycleMs) / 1000}, {"was", lifecycleName(*m_lastLifecycle)}};
    EventLog::instance().log(u"lifecycle", lifecycleName(state), std::move(data));
    m_lastLifecycleMs = now;
    m_lastLifecycle = state;
    if (state == Qt::ApplicationActive)
        m_state->onAppResumed();
    else if (state == Qt::ApplicationSuspended)
        m_state->onAppPaused();
}

QCoro::Task<> VelkaniApp::handleUri(QUrl uri)
{
    const QString scheme = uri.scheme().toLower();
    const QString host = uri.host().toLower();
    const QString text = uri.toString();
    const AppStateValues& s = m_state->values();
    if (scheme == u"velkani" && host == u"share") {
        m_state->pollShareIn();
        co_return;
    }
    if (scheme == u"file")
        co_return;
    if (scheme == u"velkani" && host == u"echo") {
        if (!s.dataReady) {
            m_deferredLink = uri;
            co_return;
        }
        if (!LinkParsers::echoKey(text))
            co_return;
        if (!s.onboarded)
            snack(QStringLiteral("Set up Velkani first, then tap the Acoustic Key again."), QStringLiteral("info"));
        co_return;
    }
    const auto invite = LinkParsers::invite(text);
    if (!invite)
        co_return;
    if (!s.dataReady) {
        m_deferredLink = uri;
        co_return;
    }
    if (!s.onboarded) {
        m_state->update([&](AppStateValues& v) { v.pendingInvite = text; });
        co_return;
    }
    if ((s.accountId && invite->accountId == *s.accountId) || invite->accountId == s.myId) {
        snack(QStringLiteral("That's your own invite link — share it with a friend instead."), QStringLiteral("info"));
        co_return;
    }
    const QString label = invite->handle ? u':' + *invite->handle : QStringLiteral("this contact");
    if (m_state->hasContact(invite->accountId)) {
        snack(QStringLiteral("You already have a chat with ") + label + u'.', QStringLiteral("info"));
        co_return;
    }
    QPointer<VelkaniApp> self(this);
    const QString accountId = invite->accountId;
    const auto failure = co_await m_state->addContactFromInvite(accountId);
    if (!self)
        co_return;
    if (failure)
        snack(*failure, QStringLiteral("error"));
    else
        snack(QStringLiteral("Added ") + label + QStringLiteral(" — say hello"), QStringLiteral("success"));
}

void VelkaniApp::flushDeferredLink()
{
    if (!m_state->values().dataReady || !m_deferredLink)
        return;
    const QUrl link = *m_deferredLink;
    m_deferredLink.reset();
    // After the next frame, so the first screen of the ready state exists.
    QTimer::singleShot(0, this, [this, link] { startDetached(handleUri(link)); });
}

} // namespace velkani
