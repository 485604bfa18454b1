/*
 * Leads from a model status to a yes or no on making a transcript, with the prompts between.
 * ensureSpeechPack asks for the status and hands it to ensureSpeechPackFor, where stepFor picks
 * the branch: go on, confirm and download, show help, or show an error notice. The texts are built
 * separately from the dialogs, from the language's name and the platform constants. The screen may
 * go during any wait, so the coroutines hold it in a QPointer and check it before showing a
 * closing notice.
 */
#include "app/screens/calls/speech_pack.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/calls/transcript_languages.h"
#include "app/util/platform_constants.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {

QString speechVendor()
{
    return platform::kSpeechVendor.toString();
}

QString deviceNoun()
{
    return platform::kDeviceNoun.toString();
}

QString speechEngineName()
{
    return speechVendor() + u"'s own speech engine"_s;
}

SpeechStep SpeechPack::stepFor(const QString& status)
{
    if (status == u"installed")
        return SpeechStep::proceed;
    // A download already under way is treated like one not begun, so the user is asked in both
    // cases.
    if (status == u"download" || status == u"downloading")
        return SpeechStep::offerDownload;
    if (status == u"settings")
        return SpeechStep::settingsHelp;
    // An empty or unknown status ends here too, so a new status word needs its own branch above to
    // lead anywhere else.
    return SpeechStep::noEngine;
}

QString SpeechPack::languageOf(AppState& state)
{
    return state.calls().transcripts().transcribeLocale();
}

QString SpeechPack::languageName(const QString& tag)
{
    return TranscriptLanguages::languageName(tag);
}

QString SpeechPack::downloadTitle(const QString& name)
{
    return tx(u"Download the "_s) + name + tx(u" speech model?"_s);
}

QString SpeechPack::downloadBody(const QString& name)
{
    return speechEngineName() + u" makes transcripts on this "_s + deviceNoun() + u", offline. It needs its "_s + name
        + u" model once — the system fetches it from "_s + speechVendor()
        + u". Transcribing never sends your recordings or transcripts off this "_s + deviceNoun() + u'.';
}

QString SpeechPack::helpTitle(const QString& name)
{
    return u"Add "_s + name + u" to this "_s + deviceNoun();
}

QString SpeechPack::helpBody(const QString& name)
{
    return u"Transcripts are made on this "_s + deviceNoun() + u" only, so its own speech model for "_s + name
        + u" has to be here first. "_s + platform::kSpeechModelHowTo.toString();
}

QString SpeechPack::noEngineText(const QString& name)
{
    return u"This "_s + deviceNoun() + u" has no on-device speech engine for "_s + name
        + u". Nothing is ever sent to a server, so no transcript is made."_s;
}

QString SpeechPack::progressText(std::optional<double> fraction)
{
    if (!fraction)
        return tx(u"Starting…"_s);
    // Rounded to the nearest whole percent: 0.456 gives 45.6 and shows as 46%. setFraction has
    // already limited the value, so the sheet's text stays within 0 and 100.
    return QString::number(std::lround(*fraction * 100)) + tx(u"% · the system is fetching the model"_s);
}

QString SpeechPack::outcomeText(const QString& result, const QString& name)
{
    if (result == u"installed")
        return u"The "_s + name + u" speech model is on this "_s + deviceNoun() + u'.';
    if (result == u"scheduled")
        return u"The "_s + tx(u"device"_s) + u" is fetching the "_s + name
            + u" model in its own time (Wi-Fi). Try the transcript again in a few minutes."_s;
    // Takes "failed" and every other result not named above; outcomeKind sorts them the same way,
    // so a new result has to be added to both.
    return u"The "_s + name + u" model could not be downloaded right now."_s;
}

QString SpeechPack::outcomeKind(const QString& result)
{
    if (result == u"installed")
        return u"success"_s;
    return result == u"scheduled" ? u"info"_s : u"error"_s;
}

void SpeechPackProgress::setFraction(double fraction)
{
    // A reported 1.2 is kept as 1. Even 0 fills the optional, so from the first call on started is
    // true and the text changes from "Starting…" to a percentage.
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    Q_EMIT changed();
}

QCoro::Task<bool> ensureSpeechPack(QQuickItem* context, AppState* state)
{
    // The item can be destroyed while the coroutine is suspended; the QPointer then turns null,
    // where the plain parameter would dangle.
    const QPointer<QQuickItem> screen = context;
    if (!state)
        co_return false;
    // Read once and passed on, so the status and the prompts concern the same language even if the
    // setting changes during the wait.
    const QString language = SpeechPack::languageOf(*state);
    // The host's answer: the model is there, its package is missing, or no
    // engine knows the language.
    auto asking = state->calls().transcripts().speechPackStatus(language);
    // state is a plain pointer and is not used after this wait; code added below would first have
    // to make sure it still exists.
    const QString status = co_await std::move(asking);
    if (!screen)
        co_return false;
    auto prompting = ensureSpeechPackFor(screen, status, language);
    co_return co_await std::move(prompting);
}

QCoro::Task<bool> ensureSpeechPackFor(QQuickItem* context, QString status, QString language)
{
    const QPointer<QQuickItem> screen = context;
    const QString name = SpeechPack::languageName(language);
    switch (SpeechPack::stepFor(status)) {
    case SpeechStep::proceed:
        co_return true;
    case SpeechStep::offerDownload: {
        auto asking = velkaniConfirm(screen,
            ConfirmArgs { .title = SpeechPack::downloadTitle(name),
                .body = SpeechPack::downloadBody(name),
                .confirmLabel = u"Download"_s,
                .icon = u"cloud"_s });
        const bool sure = co_await std::move(asking);
        // The screen may have gone while the question was open, so even a yes starts no download
        // then.
        if (!sure || !screen)
            co_return false;
        // This host's transcriber downloads nothing: it sends the user to
        // the packages.
        auto downloading
            = downloadSpeechPack(screen, language, [](QString) -> QCoro::Task<QString> { co_return u"settings"_s; });
        const QString result = co_await std::move(downloading);
        // A "scheduled" model is not there yet and gives false as well; the notice has told the
        // user to try again later.
        co_return result == u"installed";
    }
    case SpeechStep::settingsHelp: {
        auto helping = showSpeechSettingsHelp(screen, name);
        // The answer is held back until the help is closed, so the caller does not go on while it
        // is still being read.
        co_await std::move(helping);
        co_return false;
    }
    case SpeechStep::noEngine:
        if (screen)
            showVelkaniSnack(screen, { .text = SpeechPack::noEngineText(name), .kind = u"error"_s });
        co_return false;
    }
    // The four cases each return; this covers a value outside the enum's names.
    co_return false;
}

// The language and the download function are taken by value, so they live in the coroutine's
// frame. A lambda that is itself a coroutine needs its captures until its task ends, and the
// caller's copy may be gone by then.
QCoro::Task<QString> downloadSpeechPack(
    QQuickItem* context, QString language, std::function<QCoro::Task<QString>(QString)> download)
{
    const QPointer<QQuickItem> screen = context;
    const QString name = SpeechPack::languageName(language);
    // The sheet is held weakly because the user may close it early; the download goes on
    // regardless.
    QPointer<QObject> sheet = openRoute(screen, QUrl(u"qrc:/qt/qml/Velkani/Screens/calls/SpeechPackSheet.qml"_s),
        { { u"title"_s, tx(u"Downloading "_s) + name } });
    QString result = u"failed"_s;
    // A standard exception becomes "failed" instead of leaving the coroutine, as that would skip
    // closing the sheet and showing the notice.
    try {
        auto downloading = download(language);
        result = co_await std::move(downloading);
    } catch (const std::exception&) {
        result = u"failed"_s;
    }
    // The sheet closes with the result, unless the user closed it before.
    if (sheet)
        QMetaObject::invokeMethod(sheet, "close");
    if (screen)
        showVelkaniSnack(
            screen, { .text = SpeechPack::outcomeText(result, name), .kind = SpeechPack::outcomeKind(result) });
    // The result is returned even when the screen has gone and no notice was shown.
    co_return result;
}

QCoro::Task<> showSpeechSettingsHelp(QQuickItem* context, QString languageName)
{
    const QPointer<QQuickItem> screen = context;
    if (!screen)
        co_return;
    QObject* notice = KitSheets().notice(screen,
        { { u"title"_s, SpeechPack::helpTitle(languageName) }, { u"bodyText"_s, SpeechPack::helpBody(languageName) },
            { u"label"_s, u"OK"_s }, { u"icon"_s, u"info"_s } });
    // Without a notice there is nothing whose closing could be awaited.
    if (!notice)
        co_return;
    auto closing = routeClosed(notice);
    co_await std::move(closing);
}

} // namespace velkani
