/*
 * Turns app events into notification requests and turns taps back into hook calls. A show
 * operation builds a request with an id and a payload and hands it to showResilient; the
 * scheduling ones go through scheduleAt, whose timer later ends in showResilient too. The payload
 * is the link between the two directions: the prefix written when showing is what
 * onNotificationResponse matches when the tap arrives, so both must change together. The library,
 * hooks, sound choice and pending timers live in one process-wide state.
 */
#include "app/desktop/push_service.h"

#include "app/desktop/desktop_toast.h"
#include "app/desktop/freedesktop_notifications.h"
#include "app/desktop/phone_push.h"
#include "app/desktop/push_errors.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/models/sound_choice.h"
#include "app/util/clock.h"

#include <QDBusConnection>

#include <cstdlib>
#include <map>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// An entry in `scheduled` stays after its timer has fired, until the same id is armed again or
// cancelled, or the library is replaced.
struct PushState {
    std::shared_ptr<NotificationBackend> backend;
    PushHooks hooks;
    QString notifySound = QStringLiteral("phone");
    bool launchTaken = false;
    // Scheduled notices by notification id: timers of the running app.
    std::map<int, std::unique_ptr<ScheduledCall>> scheduled;
};

PushState& state()
{
    static PushState* s = new PushState; // lives for the process, like the library
    return *s;
}

// Builds the library at first use and connects its responses. Callers get a shared pointer, so a
// coroutine that holds it across an await keeps its library alive even if useBackend swaps it
// meanwhile.
std::shared_ptr<NotificationBackend> backend()
{
    auto& s = state();
    if (!s.backend) {
        s.backend = std::make_shared<FreedesktopNotifications>(QDBusConnection::sessionBus());
        s.backend->onResponse = &PushService::onNotificationResponse;
    }
    return s.backend;
}

// Leaves `icon` empty; showResilient fills it in.
NotifyRequest request(int id, QString title, QString body, QString payload, ToastOptions options = {})
{
    NotifyRequest r;
    r.id = id;
    r.title = std::move(title);
    r.body = std::move(body);
    r.payload = std::move(payload);
    r.options = options;
    return r;
}

// A finished task for showNewMessage, which is a plain function and must still return something to
// await.
QCoro::Task<> nothingToDo()
{
    co_return;
}

void reportError(const QString& tag, const std::exception& error)
{
    const auto& hook = state().hooks.onError;
    if (!hook)
        return;
    // Called from catch blocks, where an exception thrown by the hook would escape to the caller
    // of the show or schedule.
    try {
        hook(tag, EventLog::errText(error));
    } catch (...) {
        // A failing error hook has nowhere left to report to.
    }
}

// Init, show with the brand icon, and once more without it; every failure
// is reported and none reaches the caller.
QCoro::Task<> showResilient(QString tag, NotifyRequest request)
{
    const auto library = backend();
    try {
        co_await library->init();
    } catch (const std::exception& error) {
        reportError(tag + u"/init"_s, error);
        co_return;
    }
    request.icon = DesktopToast::current().icon;
    try {
        // Copied, not moved: the second attempt needs the title, body and payload again.
        co_await library->show(request);
        co_return;
    } catch (const std::exception& error) {
        reportError(tag + u"/brand_icon"_s, error);
    }
    // The second attempt differs only in the icon, so text still appears when the icon was the
    // cause of the failure.
    request.icon.clear();
    try {
        co_await library->show(request);
    } catch (const std::exception& error) {
        reportError(tag + u"/fallback"_s, error);
    }
}

// Shows `request` at the end of `delay`, by a timer of the running app.
void arm(const QString& tag, qint64 delay, const NotifyRequest& request)
{
    // Assigning by id replaces a timer already pending under that id. The lambda holds copies
    // because the referenced arguments are gone when it runs, and nobody awaits its task:
    // showResilient reports its own failures.
    state().scheduled[request.id]
        = Clock::instance().schedule(std::chrono::milliseconds(delay), [tag, request] { showResilient(tag, request); });
}

// Runs the show at `when`; false (reported under `tag` "/init" or
// `scheduleTag`) when the library cannot start or the time is invalid.
QCoro::Task<bool> scheduleAt(QString tag, QString initTag, QString scheduleTag, QDateTime when, NotifyRequest request)
{
    // Starting the library now lets the caller learn of a failure at once, not when the notice is
    // due. showResilient calls init again when the timer fires.
    try {
        co_await backend()->init();
    } catch (const std::exception& error) {
        reportError(initTag, error);
        co_return false;
    }
    if (!when.isValid()) {
        reportError(scheduleTag, NotificationError("invalid schedule time"));
        co_return false;
    }
    // A time already past is shown without waiting: 5 s ago gives -5000, raised to 0.
    arm(tag, std::max<qint64>(0, when.toUTC().toMSecsSinceEpoch() - Clock::instance().nowMs()), request);
    co_return true;
}

QCoro::Task<> initIgnoringErrors()
{
    try {
        co_await backend()->init();
    } catch (const std::exception&) {
        // The next operation tries again.
    }
}

} // namespace

PushHooks& PushService::hooks()
{
    return state().hooks;
}

QString PushService::notifySound()
{
    return state().notifySound;
}

void PushService::setNotifySound(QString sound)
{
    state().notifySound = std::move(sound);
}

// Drops the pending timers along with the old library. After a null argument, backend() builds the
// default one at its next use.
void PushService::useBackend(std::shared_ptr<NotificationBackend> library)
{
    auto& s = state();
    s.scheduled.clear();
    s.backend = std::move(library);
    if (s.backend)
        s.backend->onResponse = &PushService::onNotificationResponse;
}

// Built outside the coroutines: aggregate and list initialisation inside
// coroutine bodies is where the compiler is least reliable.
QCoro::Task<> PushService::showNewMessage(QString body, int id, QString payload, QString title, MessageExtras extras)
{
    IosPush::wireCallEvents();
    // An empty `stillWanted` counts as wanted.
    if (extras.stillWanted && !extras.stillWanted()) {
        EventLog::instance().log(u"notif", u"msg_stale_skip", Json { { "at", "post" } });
        return nothingToDo();
    }
    // The avatar and the conversation's last lines only serve phone
    // notifications; the desktop's shows the title and the body.
    return showResilient(u"message"_s, request(id, title, body, payload, DesktopToast::message(extras.quiet)));
}

// The kinds share one id, so a later wake notice replaces the earlier one; the payload alone tells
// a tap which kind it was.
QCoro::Task<> PushService::showGenericNotification(WakeKind kind)
{
    switch (kind) {
    case WakeKind::call:
        return showResilient(u"wake"_s,
            request(kWakeId, tx(u"Velkani call"_s), tx(u"Someone is calling — open to answer"_s), u"wake:call"_s));
    case WakeKind::message:
        return showResilient(
            u"wake"_s, request(kWakeId, tx(u"New message"_s), tx(u"Open Velkani to read it"_s), u"wake:msg"_s));
    case WakeKind::unknown:
        break;
    }
    return showResilient(
        u"wake"_s, request(kWakeId, u"Velkani"_s, tx(u"Something new is waiting — open to view"_s), u"wake"_s));
}

// The payload "ring" matches no prefix in onNotificationResponse, so a plain tap is recognised
// there by kIncomingCallId.
QCoro::Task<> PushService::showIncomingCall(QString title, bool video)
{
    const QString body
        = video ? tx(u"Incoming Velkani video call — tap to answer"_s) : tx(u"Incoming Velkani call — tap to answer"_s);
    return showResilient(
        u"incoming_call"_s, request(kIncomingCallId, title, body, u"ring"_s, DesktopToast::incomingCall()));
}

QCoro::Task<> PushService::showMissedCall(QString title, std::optional<QString> peer, bool video)
{
    const QString body = video ? tx(u"Missed video call"_s) : tx(u"Missed call"_s);
    const QString payload = peer && !peer->isEmpty() ? u"missed:"_s + *peer : u"missed"_s;
    return showResilient(u"missed_call"_s, request(missedIdFor(peer), title, body, payload));
}

QCoro::Task<> PushService::showSecurityNotice(QString title, QString body)
{
    return showResilient(u"security"_s, request(kSecurityId, title, body, u"security"_s));
}

// Uses the id of showSecurityNotice, so whichever is shown later replaces the other.
QCoro::Task<bool> PushService::scheduleSecurity(QDateTime when)
{
    return scheduleAt(u"security"_s, u"security/schedule"_s, u"security/schedule"_s, when,
        request(kSecurityId, tx(u"Choose your new Velkani PIN"_s),
            tx(u"Your PIN reset is ready. Open Velkani to choose your new PIN."_s), u"security"_s));
}

// A blank note leaves the title without its "·" part; a blank `about` makes the untrimmed note the
// body.
QCoro::Task<bool> PushService::schedulePing(QString about, QDateTime due, int id, QString note, QString pingId)
{
    const QString trimmedNote = note.trimmed();
    const QString trimmedAbout = about.trimmed();
    return scheduleAt(u"ping"_s, u"ping/init"_s, u"ping/schedule"_s, due,
        request(id, trimmedNote.isEmpty() ? u"Pinging you to act"_s : u"Pinging you to act · "_s + trimmedNote,
            trimmedAbout.isEmpty() ? note : trimmedAbout, u"ping:"_s + pingId));
}

QCoro::Task<> PushService::cancelById(int id)
{
    // Dropped before the first await, so the timer cannot fire while init is pending, and stays
    // dropped if init fails.
    state().scheduled.erase(id);
    try {
        const auto library = backend();
        co_await library->init();
        co_await library->cancel(id);
    } catch (const std::exception&) {
        // Nothing to undo: a notification that cannot be closed stays.
    }
}

QCoro::Task<> PushService::cancelIncomingCall()
{
    VelkaniRing::cancel();
    return cancelById(kIncomingCallId);
}

int PushService::missedIdFor(const std::optional<QString>& peer)
{
    if (!peer || peer->isEmpty())
        return kMissedCallId;
    // Widened to 64 bits because the absolute value of the lowest 32-bit hash does not fit in 32:
    // -2147483648 becomes 2147483648, % 900 is 848, and the id is 3850. Two peers can share an id;
    // the later notice then replaces the earlier.
    const qint64 hash = qint32(SoundChoice::javaHash(*peer));
    return kMissedCallId + 1 + int(std::llabs(hash) % 900);
}

QCoro::Task<std::optional<NotificationResponse>> PushService::takeLaunchResponse()
{
    auto& s = state();
    if (!s.launchTaken) {
        // Set before the await, so a second call made meanwhile does not start the library again.
        s.launchTaken = true;
        co_await initIgnoringErrors();
    }
    co_return std::nullopt;
}

QString PushService::soundChannel(const QString& base)
{
    return SoundChoice::channel(base, notifySound());
}

std::optional<QString> PushService::channelSound()
{
    const QString target = SoundChoice::target(notifySound());
    if (target.isEmpty())
        return std::nullopt;
    return target;
}

// The first matching branch wins, and it returns even when its hook is empty, so such a tap never
// reaches the call hook at the end.
void PushService::onNotificationResponse(const NotificationResponse& raw)
{
    const NotificationResponse response = DesktopToast::normalize(raw);
    const PushHooks& h = state().hooks;
    const QString p = response.payload.value_or(QString());
    const bool noAction = !response.actionId;

    if (p.startsWith(u"msg:") || p.startsWith(u"echo:")) {
        if (h.onMessageAction)
            h.onMessageAction(response.actionId.value_or(u"open"_s), p, response.input);
        return;
    }
    // Only a plain tap counts here and for "missed"; with an action id the response falls through
    // to onCallAction.
    if (p.startsWith(u"wake") && noAction) {
        if (h.onWakeTap)
            h.onWakeTap(p == u"wake:msg" ? WakeKind::message : p == u"wake:call" ? WakeKind::call : WakeKind::unknown);
        return;
    }
    if (p.startsWith(u"missed") && noAction) {
        if (h.onMissedTap) {
            // Cuts at the first colon: "missed:ab" gives "ab", plain "missed" gives none.
            const qsizetype colon = p.indexOf(u':');
            h.onMissedTap(colon < 0 ? std::nullopt : std::optional<QString>(p.mid(colon + 1)));
        }
        return;
    }
    if (p == u"security") {
        if (h.onSecurityTap)
            h.onSecurityTap();
        return;
    }
    if (p.startsWith(u"ping:")) {
        if (h.onPingTap)
            h.onPingTap(p.mid(5));
        return;
    }
    // What is left goes to the call hook if it carries an action. A plain tap counts as "open"
    // only on the incoming call's id; others are dropped.
    std::optional<QString> action = response.actionId;
    if (!action && response.id == kIncomingCallId)
        action = u"open"_s;
    if (action && h.onCallAction)
        h.onCallAction(*action);
}

} // namespace velkani
