/*
 * Gathers what the add-ons page shows into one Rows value and carries out the page's actions.
 * rebuild() reads the language, settings and media state and signals changed only when the result
 * differs from the Rows held, so the getters read one consistent snapshot. The actions leave that
 * snapshot alone: they start a fetch, a save, an update or a removal in the state's stores. Their
 * coroutines are static and keep QPointers, so they may outlive the controller; whatever they
 * still need after a wait is checked again.
 */
#include "app/screens/addons/add_ons_screen.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/models/sound_choice.h"
#include "app/screens/addons/addons_texts.h"
#include "app/screens/calls/sound_picker.h"
#include "app/screens/settings/setting_save.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/call_sounds.h"
#include "app/state/calls/calls_family.h"
#include "app/state/media/media_family.h"
#include "app/state/prefs/language_switch.h"
#include "app/state/prefs/prefs_family.h"

#include <QPointer>
#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The number of tunes built into the app.
constexpr int kBuiltInTunes = 5;

// Empty while no pack is loaded, which rebuild() reads as the built-in English being in use.
std::optional<QString> activeLanguage()
{
    const auto& pack = Lang::instance().pack();
    return pack ? std::optional<QString>(pack->code()) : std::nullopt;
}

QString controlName(LanguageControl control)
{
    // There is no default case, so a compiler can warn when a new control lacks a name; none
    // leaves the switch and yields the empty string.
    switch (control) {
    case LanguageControl::update:
        return u"update"_s;
    case LanguageControl::remove:
        return u"remove"_s;
    case LanguageControl::none:
        break;
    }
    return {};
}

} // namespace

AddOnsScreenController::AddOnsScreenController(QObject* parent) : QObject(parent)
{
    // A change of language alters which row is in use, so it has to rebuild the rows; the direct
    // call below fills them for the first time.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &AddOnsScreenController::rebuild);
    rebuild();
}

QString AddOnsScreenController::intro() const
{
    return u"Add-ons are signed by Velkani and fetched from "_s + webOriginHost()
        + u" the way an app update is: no account, no token."_s;
}

QString AddOnsScreenController::autoSubtitle() const
{
    return m_rows.autoUpdate ? u"A newer version replaces yours by itself when Velkani starts."_s
                             : u"Nothing is fetched until you tap Update here."_s;
}

void AddOnsScreenController::rebuild()
{
    // Without a state the rows still get usable wording: no language rows, automatic updates at
    // their default of true, and the reaction packs counted as 0.
    AppState* state = AppScope::maybeOf(this, &AddOnsScreenController::rebuild);
    const std::optional<QString> active = activeLanguage();
    Rows rows;
    rows.englishSubtitle = active ? u"Built in"_s : u"Built in \u00b7 in use"_s;
    rows.chooseSubtitle = u"English"_s;
    rows.ringtoneSubtitle = QString::number(kBuiltInTunes) + u" tunes, built into the app \u00b7 ringtone: "_s
        + SoundChoice::label(state ? state->settings().sounds.ringtone : QString(), SoundChoice::phoneRingtoneLabel());
    rows.reactionsSubtitle = reactionPacksSubtitle(0, 0, webOriginHost());
    if (state) {
        const LanguageSwitch& languages = state->prefs().languages();
        const QStringList updates = languages.langUpdates();
        const std::optional<QString>& busy = languages.busyCode();
        QStringList codes;
        for (const auto& [code, file] : languages.installed())
            codes.append(code);
        // Sorting by code keeps the rows in the same order from one rebuild to the next, whatever
        // order the installed packs come in.
        codes.sort();
        for (const QString& code : codes) {
            // An empty optional equals no code, so no row is active while the built-in English is
            // in use. The last fact is about the whole switch, not this row: while "de" is
            // updating, the "fr" row does not offer its update either.
            const LanguageRowFacts facts { active == code, busy == code, updates.contains(code), languages.indexKnown(),
                busy.has_value() };
            rows.languageRows.append(QVariantMap { { u"code"_s, code },
                { u"title"_s, languageNameOf(code, languages.index()) }, { u"subtitle"_s, languageRowSubtitle(facts) },
                { u"control"_s, controlName(languageRowControl(facts)) } });
        }
        // Replaces the "English" set above only when a pack is in use.
        if (active)
            rows.chooseSubtitle = languageNameOf(*active, languages.index());
        rows.languageError = languages.indexError().value_or(QString());
        rows.autoUpdate = state->settings().display.packsAuto;
        const int loaded = int(state->media().packs().mmPacks().size());
        const int updatesAvailable = state->media().packs().mmUpdatesAvailable();
        rows.reactionsSubtitle = reactionPacksSubtitle(loaded, updatesAvailable, webOriginHost());
        // With no pack loaded the dot stays off whatever the update count, in step with the
        // subtitle, which then leaves the count out as well.
        rows.reactionsDot = loaded > 0 && updatesAvailable > 0;
    }
    // Rows compares field by field, so a rebuild that finds nothing new does not make the bindings
    // read everything again.
    if (rows != m_rows) {
        m_rows = std::move(rows);
        Q_EMIT changed();
    }
}

void AddOnsScreenController::refresh()
{
    refreshing();
}

QCoro::Task<> AddOnsScreenController::refreshing()
{
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    // The state can be destroyed while the index is being fetched; the guarded pointer then turns
    // null and the second fetch is skipped.
    const QPointer<AppState> held = state;
    try {
        auto languages = state->prefs().languages().refreshIndex();
        co_await std::move(languages);
    } catch (const std::exception& error) {
        // Logged and passed over, so a failing language index does not keep the pack index from
        // being refreshed.
        EventLog::instance().logError(u"addons_lang_index"_s, error);
    }
    if (!held)
        co_return;
    try {
        auto packs = held->media().packs().mmFetchIndex();
        co_await std::move(packs);
    } catch (const std::exception&) {
        // The "Reaction packs" row keeps the counts of the last index.
    }
}

void AddOnsScreenController::refreshLanguageIndex()
{
    // The state comes in as a parameter because parameters are copied into the coroutine's frame.
    // A capture would live in the temporary lambda, which is gone at the end of this statement
    // while the coroutine may still be waiting.
    [](QPointer<AppState> state) -> QCoro::Task<> {
        try {
            if (!state)
                co_return;
            auto refreshing = state->prefs().languages().refreshIndex();
            co_await std::move(refreshing);
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"addons_lang_index"_s, error);
        }
    }(AppScope::instance().state());
}

void AddOnsScreenController::setAutoUpdate(bool on)
{
    // The switch shown is not set here: it follows display.packsAuto the next time rebuild() runs.
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->media().packs().setPacksAutoUpdate(on), u"packs_auto"_s);
}

void AddOnsScreenController::updateLanguage(QQuickItem* context, const QString& code)
{
    // The notice's target is looked up before the coroutine starts, so the tapped item is not
    // needed once the update ends.
    updating(NoticeSlot::messengerOf(context), code);
}

QCoro::Task<> AddOnsScreenController::updating(QPointer<QQuickItem> messenger, QString code)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto update = state->prefs().languages().updateLanguagePack(code);
        // A value is the sentence to show as an error and an empty optional means success. A
        // thrown exception takes the other way out: it is logged and shows no notice.
        const std::optional<QString> error = co_await std::move(update);
        if (error)
            NoticeSlot::instance()->messengerBrandSnack(messenger, *error, u"error"_s);
        else
            NoticeSlot::instance()->messengerBrandSnack(messenger, u"Language pack updated"_s, u"success"_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"addons_lang_update"_s, error);
    }
}

void AddOnsScreenController::removeLanguage(QQuickItem* context, const QString& code)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    // The name is taken before anything is removed, so the question and the closing notice use the
    // same one.
    removing(context, code, languageNameOf(code, state->prefs().languages().index()));
}

QCoro::Task<> AddOnsScreenController::removing(QPointer<QQuickItem> context, QString code, QString name)
{
    try {
        const QPointer<QQuickItem> messenger = NoticeSlot::messengerOf(context);
        auto asking = velkaniConfirm(context,
            ConfirmArgs { .title = u"Remove "_s + name + u'?',
                .body = u"The pack leaves this device. Choosing the language again fetches it from "_s + webOriginHost()
                    + u'.',
                .confirmLabel = u"Remove"_s,
                .icon = u"delete"_s,
                .danger = true });
        const bool confirmed = co_await std::move(asking);
        // The dialog can stay open for any length of time, so the state is fetched afresh. A
        // refusal, a context that has gone or an absent state all end here with the pack
        // untouched.
        AppState* state = AppScope::instance().state();
        if (!confirmed || !context || !state)
            co_return;
        auto removal = state->prefs().languages().removeLanguagePack(code);
        co_await std::move(removal);
        NoticeSlot::instance()->messengerBrandSnack(messenger, name + u" removed"_s, u"success"_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"addons_lang_remove"_s, error);
    }
}

void AddOnsScreenController::pickRingtone(QQuickItem* context)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    // Binds the choice to the state that was current when the picker opened. If that state has
    // been destroyed by the time a tune is chosen, the choice is dropped and not saved into a
    // later one.
    const QPointer<AppState> chosenFor = state;
    showSoundPicker(context, state->settings().sounds.ringtone,
        tx(u"For every call. A :Handle can have its own tune, from its contact page."_s), SoundKind::ringtone,
        [chosenFor](QString choice) {
            if (chosenFor)
                awaitSettingSave(chosenFor->calls().sounds().setRingtone(std::move(choice)), u"ringtone"_s);
        });
}

} // namespace velkani
