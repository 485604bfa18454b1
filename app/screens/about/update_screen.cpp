/*
 * Drives the update screen: it mirrors the pending build and its notes from the update service and
 * opens the page where the new build is found. follow copies the service's state, and press takes
 * the gate's route and hands it to openExternal, which ends in the opened or the failed phase. The
 * body text, button label and progress are worked out from the phase, error and pending build on
 * each read, so a change of those fields has to be followed by changed.
 */
#include "app/screens/about/update_screen.h"

#include "app/diag/build_identity.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/update/update_gate.h"
#include "app/net/update/update_service.h"
#include "app/screens/about/update_flow.h"
#include "app/util/platform_constants.h"

#include <QDesktopServices>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace velkani {

UpdateScreenController::UpdateScreenController(QObject* parent) : QObject(parent)
{
    // The signal reports only later changes, so follow also runs once here to pick up a build that
    // is already pending.
    connect(&UpdateService::instance(), &UpdateService::changed, this, &UpdateScreenController::follow);
    follow();
}

void UpdateScreenController::setRelay(bool relay)
{
    if (relay == m_relay)
        return;
    m_relay = relay;
    Q_EMIT changed();
}

// Qt calls this after the initial QML properties are set, so the logged relay value is the one the
// page gave. A pending build of 0 in the event stands for none known.
void UpdateScreenController::componentComplete()
{
    EventLog::instance().log(u"update", u"gate_shown",
        Json {
            { "route", routeName(UpdateGate::route()) }, { "pending", m_pending.value_or(0) }, { "relay", m_relay } });
}

void UpdateScreenController::follow()
{
    const UpdateService& service = UpdateService::instance();
    QVariantMap notes;
    if (const auto& shown = service.pendingNotes())
        notes = { { u"build"_s, shown->build }, { u"title"_s, shown->title }, { u"lines"_s, shown->lines } };
    // Both parts are compared because notes can change while the build number stays the same. A
    // service signal that alters neither causes no redraw.
    if (service.pendingBuild() == m_pending && notes == m_notes)
        return;
    m_pending = service.pendingBuild();
    m_notes = notes;
    Q_EMIT changed();
}

QString UpdateScreenController::phaseName() const
{
    // There is no default case, so compilers can warn when a new phase lacks a name. The empty
    // return is reached only by a value outside the enum.
    switch (m_phase) {
    case Phase::ready:
        return u"ready"_s;
    case Phase::checking:
        return u"checking"_s;
    case Phase::downloading:
        return u"downloading"_s;
    case Phase::needsPermission:
        return u"needsPermission"_s;
    case Phase::installerOpen:
        return u"installerOpen"_s;
    case Phase::opened:
        return u"opened"_s;
    case Phase::failed:
        return u"failed"_s;
    }
    return {};
}

QString UpdateScreenController::readySentence(std::optional<int> pending)
{
    const QString running = QString::number(kVelkaniBuildNumber);
    // Without a known number the sentence names only the running build. With 12 pending and 10
    // running, the other form reads "Build 12 is ready (you have 10)."
    if (!pending)
        return u"A newer build is ready (you have "_s + running + u")."_s;
    return u"Build "_s + QString::number(*pending) + u" is ready (you have "_s + running + u")."_s;
}

QString UpdateScreenController::message(std::optional<int> pending)
{
    return readySentence(pending) + u" This version needs it before it can carry on. "_s
        + platform::kUpdateHowTo.toString();
}

QString UpdateScreenController::bodyTextFor(Phase phase, const QString& error, const QString& message)
{
    // The message is the base text. The opened phase adds a line to it, permission and installer
    // steps replace it, and a failure shows its own sentence, or the message if it has none.
    switch (phase) {
    case Phase::needsPermission:
        return u"One step first: Android asks you to allow Velkani to install its own updates. Tap below, switch on "
               u"\"Allow from this source\", then come back \u2014 the update carries on by itself."_s;
    case Phase::installerOpen:
        return u"The installer is open. Tap Install there and Velkani restarts on the new build. If you closed it, "
               u"open it again below."_s;
    case Phase::opened:
        return message + u"\n\nWhen the new build is installed, open Velkani again."_s;
    case Phase::failed:
        return error.isEmpty() ? message : error;
    case Phase::ready:
    case Phase::checking:
    case Phase::downloading:
        break;
    }
    return message;
}

QString UpdateScreenController::bodyText() const
{
    return bodyTextFor(m_phase, m_error, message(m_pending));
}

QString UpdateScreenController::buttonLabelFor(Phase phase)
{
    switch (phase) {
    case Phase::checking:
    case Phase::downloading:
        return u"Updating\u2026"_s;
    case Phase::needsPermission:
        return u"Allow installs from Velkani"_s;
    case Phase::installerOpen:
        return u"Open the installer again"_s;
    case Phase::failed:
        return u"Try again"_s;
    // An opened page keeps the first label, so the user can open it again.
    case Phase::ready:
    case Phase::opened:
        break;
    }
    return u"Open the download page"_s;
}

QString UpdateScreenController::progressLabel(double progress, const QString& host)
{
    // Zero or less means no download progress yet, so the host is named instead of a percentage.
    if (progress <= 0)
        return tx(u"Connecting to "_s) + host + u'\u2026';
    if (progress >= 0.9)
        return u"Checking the download\u2026"_s;
    // The first 0.9 of the progress is the download and the rest is the check, so the figure is
    // scaled to that part: 0.45 shows 50% and 0.3 shows 33%.
    const int percent = int(std::lround(std::clamp(progress / 0.9 * 100, 0.0, 100.0)));
    return tx(u"Downloading \u2014 "_s) + QString::number(percent) + u'%';
}

qreal UpdateScreenController::progressValue() const
{
    // Three kinds of answer share this number: -1 for work without a known amount, a fraction
    // while downloading, and NaN in the other phases. NaN is unequal even to itself, so a reader
    // has to test for it with an isNaN check.
    if (m_phase == Phase::checking || (m_phase == Phase::downloading && m_progress <= 0))
        return -1;
    if (m_phase == Phase::downloading)
        return m_progress;
    return std::numeric_limits<qreal>::quiet_NaN();
}

QString UpdateScreenController::progressCaption() const
{
    return m_phase == Phase::downloading ? progressLabel(m_progress, UpdateFlow::originHost()) : QString();
}

QString UpdateScreenController::notOpenedSentence(UpdateRoute route, const QString& host)
{
    // The two store routes name the app to use, since they have no page address to type. The
    // others fall through to a sentence with the host and path.
    switch (route) {
    case UpdateRoute::testFlight:
        return u"Open the TestFlight app and tap Update next to Velkani Beta."_s;
    case UpdateRoute::windowsStore:
        return u"Open the Microsoft Store and update Velkani there."_s;
    case UpdateRoute::inApp:
    case UpdateRoute::windowsZip:
    case UpdateRoute::downloadPage:
        break;
    }
    // The page this host's route opens.
    const QString page = route == UpdateRoute::downloadPage ? u"/get"_s : u"/download.html"_s;
    return tx(u"Open "_s) + host + page + tx(u" and get the new build."_s);
}

QString UpdateScreenController::routeName(UpdateRoute route)
{
    // Keeps what follows the first dot, so "a.b" becomes "b"; a text without a dot would give an
    // empty name.
    return updateRouteText(route).section(u'.', 1);
}

void UpdateScreenController::press()
{
    if (busy())
        return;
    const UpdateRoute route = UpdateGate::route();
    // Logged before the page is opened, so the tap is on record whatever comes of it.
    EventLog::instance().log(u"update", u"gate_tap", Json { { "route", routeName(route) } });
    // This host installs nothing itself: every route is a page to open.
    openExternal(route);
}

void UpdateScreenController::openExternal(UpdateRoute route)
{
    const std::optional<QUrl> page = UpdateGate::externalUri(route);
    // A route without a page counts as not opened, and openUrl is then not called. A true result
    // says the system accepted the address, not that the page loaded.
    const bool opened = page && QDesktopServices::openUrl(*page);
    EventLog::instance().log(u"update", u"gate_opened", Json { { "route", routeName(route) }, { "ok", opened } });
    if (opened)
        set(Phase::opened);
    else
        set(Phase::failed, notOpenedSentence(route, UpdateFlow::originHost()));
}

void UpdateScreenController::set(Phase phase, QString error)
{
    // Phase and error change together before the signal, so the body text never pairs a new phase
    // with the error of an earlier one.
    m_phase = phase;
    m_error = std::move(error);
    Q_EMIT changed();
}

} // namespace velkani
