/*
 * Feeds the Experience page from the app state and passes the user's changes back to it. `rebuild`
 * works out a complete `Rows` value from the settings, language pack, add-on packs and last power
 * reading, and signals only when it differs from the one held. The setters write to the state and
 * leave `m_rows` alone, so a new value shows once `rebuild` has read it back. Without a state the
 * page shows default settings and the setters do nothing. Slow work runs in coroutines that do not
 * use the controller, so they may outlive it.
 */
#include "app/screens/settings/experience_hub.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/platform/power_info.h"
#include "app/screens/settings/experience_texts.h"
#include "app/screens/settings/setting_save.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/call_recordings.h"
#include "app/state/calls/call_sounds.h"
#include "app/state/calls/calls_family.h"
#include "app/state/calls/transcript_languages.h"
#include "app/state/chats/chats_family.h"
#include "app/state/media/media_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/own_account/own_profile.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/relay/relay_family.h"
#include "app/util/clock.h"

#include <QQuickItem>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// One row of the call tools; `key` is also the name under which the settings list a tool as
// switched off.
struct CallTool {
    QString key;
    QString title;
    QString icon;
    QString subtitle;
};

// The last two subtitles stop at "on this " on purpose: `rebuild` adds the device word and "
// only". "notes" is a complete sentence and is used as it stands, so a new tool has to fit one of
// these two forms.
const QList<CallTool>& callToolRows()
{
    static const QList<CallTool> rows {
        { u"notes"_s, u"Call notes"_s, u"edit"_s,
            u"A text note per call, from the call card and Calls \u2192 Records"_s },
        { u"transcribe"_s, u"Call transcripts"_s, u"forum"_s,
            u"Turn a consented recording into text \u2014 on this "_s },
        { u"summarize"_s, u"Call summaries"_s, u"auto_awesome"_s,
            u"A short summary of the transcript \u2014 on this "_s },
    };
    return rows;
}

// A free function, so the refresh goes on if the page closes. The caller drops the task, which is
// why errors are caught and logged here.
QCoro::Task<> refreshIndexInBackground()
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto refreshing = state->prefs().languages().refreshIndex();
        co_await std::move(refreshing);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"lang_index"_s, error);
    }
}

} // namespace

ExperienceHubController::ExperienceHubController(QObject* parent) : QObject(parent)
{
    // The rows hold finished, translated texts, so a change of language has to build them again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &ExperienceHubController::rebuild);
    rebuild();
}

QString ExperienceHubController::fullQualitySubtitle() const
{
    // The `velkani::` is needed: inside the class the plain name finds this method, which takes no
    // argument, and hides the free function.
    return velkani::fullQualitySubtitle(m_rows.sendFullQuality);
}

QString ExperienceHubController::photoSizeLine() const
{
    // Asks for the limits with full quality on, whatever the setting is, so the line does not
    // change with the switch.
    return velkani::photoSizeLine(OwnProfile::photoPickerLimits(true).first);
}

void ExperienceHubController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &ExperienceHubController::rebuild);
    // Declared before the reference below, which may bind to it and needs it alive to the end of
    // the method.
    const UserSettings defaults;
    const UserSettings& settings = state ? state->settings() : defaults;
    const std::optional<Json> reading = state ? state->relay().linkHealth().powerInfo() : std::nullopt;
    const std::optional<qint64> readAt = state ? state->relay().linkHealth().powerInfoAt() : std::nullopt;

    QVariantList tools;
    QVariantMap toolsOn;
    for (const CallTool& tool : callToolRows()) {
        // For "summarize" with untranslated texts this gives "A short summary of the transcript —
        // on this device only".
        const QString subtitle
            = tool.key == u"notes" ? tool.subtitle : tx(tool.subtitle) + tx(u"device"_s) + tx(u" only"_s);
        tools.append(QVariantMap { { u"key"_s, tool.key }, { u"title"_s, tool.title }, { u"icon"_s, tool.icon },
            { u"subtitle"_s, subtitle } });
        // The settings store the tools that are off, so a tool missing from that list is on.
        toolsOn.insert(tool.key, !settings.calls.toolsOff.contains(tool.key));
    }

    Rows rows;
    const int packUpdates = state ? state->media().packs().mmUpdatesAvailable() : 0;
    rows.addOnsSubtitle = velkani::addOnsSubtitle(packUpdates);
    rows.addOnsDot = packUpdates > 0;
    rows.sendFullQuality = settings.media.sendFullQuality;
    rows.languageName = currentLanguageName(Lang::instance().pack().get());
    rows.calmMode = state && state->values().calmMode;
    rows.swipeArchive = settings.display.swipe.archive;
    rows.swipeDelete = settings.display.swipe.remove;
    rows.e2eBanner = settings.display.e2eBanner;
    rows.noiseCancellation = settings.calls.noiseCancel;
    rows.callTools = std::move(tools);
    rows.callToolsOn = std::move(toolsOn);
    rows.transcriptSubtitle
        = transcriptRowSubtitle(settings.calls.transcriptLang, TranscriptLanguages::deviceLocaleTag());
    rows.batterySubtitle = PowerInfo::summary(reading);
    rows.thermalWarning = velkani::thermalWarning(reading);
    rows.lowPower = settings.ui.lowPower;
    rows.batterySaverSubtitle = velkani::batterySaverSubtitle(osPowerSaverOn(reading));
    // `m_rows` is replaced before the signal, because the getters that QML calls in response read
    // from it.
    if (rows != m_rows) {
        m_rows = std::move(rows);
        Q_EMIT changed();
    }
    // A reading that was never taken is passed as -1, which counts as stale.
    if (state)
        askPowerWhenStale(readAt.value_or(-1));
}

void ExperienceHubController::askPowerWhenStale(qint64 readAt)
{
    // For a reading at 100000 ms, 130000 is still fresh (exactly 30000 old) and 130001 is not. The
    // pending flag folds several rebuilds into one request.
    if (m_powerAskPending || (readAt >= 0 && Clock::instance().nowMs() - readAt <= kPowerFreshMs))
        return;
    m_powerAskPending = true;
    // Runs when control is back in the event loop, not inside `rebuild`. With `this` as the
    // context object the call is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before anything can return, otherwise a missing state would block all later
        // requests.
        m_powerAskPending = false;
        AppState* state = AppScope::instance().state();
        if (!state)
            return;
        // Checked again because a new reading may have arrived since the timer was set.
        const std::optional<qint64> at = state->relay().linkHealth().powerInfoAt();
        if (!at || Clock::instance().nowMs() - *at > kPowerFreshMs)
            state->relay().refreshPowerInfo(u"settings"_s);
    });
}

void ExperienceHubController::setSendFullQuality(bool on)
{
    // The save is asynchronous; `awaitSettingSave` takes over the task together with a name for
    // this setting.
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->prefs().setSendFullQuality(on), u"send_full_quality"_s);
}

void ExperienceHubController::setCalmMode(bool on)
{
    if (AppState* state = AppScope::instance().state())
        state->prefs().setCalmMode(on);
}

void ExperienceHubController::setSwipeArchive(bool on)
{
    // Both swipes are stored by one call, so the other one is passed on from the current settings.
    // Turning archive off while delete is on sends (false, true); `setSwipeDelete` mirrors this.
    if (AppState* state = AppScope::instance().state())
        state->chats().setChatSwipe(on, state->settings().display.swipe.remove);
}

void ExperienceHubController::setSwipeDelete(bool on)
{
    if (AppState* state = AppScope::instance().state())
        state->chats().setChatSwipe(state->settings().display.swipe.archive, on);
}

void ExperienceHubController::setE2eBanner(bool on)
{
    if (AppState* state = AppScope::instance().state())
        state->prefs().setShowE2eBanner(on);
}

void ExperienceHubController::setNoiseCancellation(bool on)
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->calls().sounds().setNoiseCancellation(on), u"noise_cancel"_s);
}

void ExperienceHubController::setCallTool(const QString& key, bool on)
{
    // Takes "on" as the switch shows it, although the settings keep the list of tools that are
    // off.
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->calls().recordings().setCallTool(key, on), u"call_tool"_s);
}

void ExperienceHubController::setLowPower(bool on)
{
    if (AppState* state = AppScope::instance().state())
        state->prefs().setLowPower(on);
}

void ExperienceHubController::refreshLanguageIndex()
{
    refreshIndexInBackground();
}

void ExperienceHubController::refreshPower()
{
    // Skips the freshness check of `askPowerWhenStale` and carries its own reason, "settings_tap",
    // to tell a tap from an automatic request.
    if (AppState* state = AppScope::instance().state())
        state->relay().refreshPowerInfo(u"settings_tap"_s);
}

void ExperienceHubController::replayTour()
{
    if (AppState* state = AppScope::instance().state())
        state->ownAccount().replayTour();
}

void ExperienceHubController::confirmDemoChats(QQuickItem* from)
{
    runDemoConfirm(from);
}

// Static, and holds the item through a `QPointer`, since both the page and the item can go away
// while the question is open.
QCoro::Task<> ExperienceHubController::runDemoConfirm(QPointer<QQuickItem> from)
{
    try {
        ConfirmArgs args { tx(u"Preview with sample chats"_s),
            tx(u"Adds a few example conversations so you can see how Velkani looks with people in it."_s) + u"\n\n"_s
                + tx(u"They are not real, nobody is messaged, and nothing is kept on your device. Your own chats are "
                     u"untouched \u2014 restart the app and the examples are gone."_s),
            tx(u"Show me"_s), u"videocam"_s };
        auto asking = velkaniConfirm(from, std::move(args));
        const bool confirmed = co_await std::move(asking);
        // Fetched after the answer, not before, as the state may have changed or gone in the
        // meantime.
        AppState* state = AppScope::instance().state();
        // A yes also counts for nothing when the item it came from is gone: no samples are loaded.
        if (!confirmed || !from || !state)
            co_return;
        state->ownAccount().loadDemoChats();
        showVelkaniSnack(from, NoticeArgs { u"Sample chats loaded \u2014 restart the app to clear"_s, u"success"_s });
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"demo_chats"_s, error);
    }
}

} // namespace velkani
