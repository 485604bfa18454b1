/*
 * Opens the composer sheet and posts what is chosen in it. Picked files become jobs, which
 * flashMany runs in turn and flashAll follows with a notice if some failed; text and audio go
 * straight to the state. The posting coroutines are free functions or static and hold no pointer
 * to the controller, so they can outlive the sheet. They keep the state and the window item in
 * QPointers and check them before use.
 */
#include "app/screens/flashes/story_composer.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/flashes/flash_texts.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/photo_pick.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/social/flash_family.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The window's content item: the sheet goes before the posting ends.
QPointer<QQuickItem> windowItemOf(QQuickItem* item)
{
    return item && item->window() ? item->window()->contentItem() : nullptr;
}

// The picture at `path` scaled to the picker's limits into a private
// temporary file, then posted; the file goes with the folder.
QCoro::Task<bool> postScaledPhoto(QPointer<AppState> state, QString path)
{
    QFile file(path);
    if (!state || !file.open(QIODevice::ReadOnly))
        co_return false;
    const auto [maxSide, quality] = state->ownAccount().photoPickerLimits();
    const std::optional<QByteArray> scaled = scaledJpeg(file.readAll(), static_cast<int>(maxSide), quality);
    if (!scaled)
        co_return false;
    QTemporaryDir folder(QDir::tempPath() + u"/flash_XXXXXX"_s);
    QFile out(folder.filePath(u"flash.jpg"_s));
    // A short write counts as a failure too, so a cut-off picture is never posted.
    if (!folder.isValid() || !out.open(QIODevice::WriteOnly) || out.write(*scaled) != scaled->size())
        co_return false;
    // Flushes the buffered bytes to disk before the posting opens the file by name.
    out.close();
    auto posting = state->flashes().postImageStory(out.fileName());
    // Awaited here, not just passed on: the temporary folder lives in this coroutine and is
    // deleted when it ends, so it must last until the posting is done.
    co_return co_await std::move(posting);
}

// Runs on after the caller drops its task. The context may vanish meanwhile, and then the failures
// go without a notice.
QCoro::Task<> flashAll(QPointer<QQuickItem> context, std::vector<StoryComposerController::PostingJob> jobs)
{
    auto running = StoryComposerController::flashMany(std::move(jobs));
    const int failed = co_await std::move(running);
    if (failed > 0 && context)
        showVelkaniSnack(context,
            { .text = plural(failed, u"1 Flash could not be posted"_s, u"%1 Flashes could not be posted"_s.arg(failed)),
                .kind = u"error"_s });
}

QCoro::Task<> postAudioFile(QPointer<AppState> state, QString path)
{
    if (!state)
        co_return;
    auto posting = state->flashes().postAudioStory(std::move(path));
    co_await std::move(posting);
}

} // namespace

QCoro::Task<> showStoryComposer(QQuickItem* context)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        co_return;
    // Owned by hand until the route exists: deleted if none opens, otherwise parented to the route
    // so that both go together.
    auto* content = new QQmlComponent(engine, QUrl(u"qrc:/qt/qml/Velkani/Screens/flashes/StoryComposerSheet.qml"_s));
    QObject* route = openKitRoute(context, u"SheetRoute.qml"_s,
        { { u"content"_s, QVariant::fromValue(content) }, { u"dismissible"_s, true }, { u"showClose"_s, true } });
    if (!route) {
        delete content;
        co_return;
    }
    content->setParent(route);
    auto closing = routeClosed(route);
    co_await std::move(closing);
}

void StoryComposerController::setSheet(QQuickItem* sheet)
{
    if (sheet == m_sheet)
        return;
    m_sheet = sheet;
    Q_EMIT changed();
}

bool StoryComposerController::flashText(const QString& text)
{
    const QString trimmed = text.trimmed();
    AppState* state = AppScope::instance().state();
    if (trimmed.isEmpty() || !state)
        return false;
    // The outcome isn't awaited, so true means the text was handed over, not that it was posted.
    state->flashes().postTextStory(trimmed);
    return true;
}

StoryComposerController::PostingJob StoryComposerController::fileJob(QPointer<AppState> state, QString path)
{
    // The state is checked when the job runs, not when it is made, since earlier jobs may take
    // long. A lost state gives a finished task with false, which counts as a failure. Whatever
    // isn't a video is tried as a picture.
    return [state, path]() -> QCoro::Task<bool> {
        if (!state)
            return []() -> QCoro::Task<bool> { co_return false; }();
        const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
        if (isVideoFile(QFileInfo(path).fileName(), mime))
            return state->flashes().postVideoStory(path);
        return postScaledPhoto(state, path);
    };
}

void StoryComposerController::flashFiles(const QList<QUrl>& files)
{
    QPointer<AppState> state = AppScope::instance().state();
    std::vector<PostingJob> jobs;
    for (const QUrl& file : files)
        jobs.push_back(fileJob(state, file.toLocalFile()));
    // The window item is taken now, while the sheet is still there to lead to it.
    flashAll(windowItemOf(m_sheet), std::move(jobs));
}

void StoryComposerController::flashAudio(const QUrl& file)
{
    if (!file.isEmpty())
        postAudioFile(AppScope::instance().state(), file.toLocalFile());
}

void StoryComposerController::openFlashbacks()
{
    HomeRoutes::instance()->pushPage(windowItemOf(m_sheet), u"StoryHistoryScreen"_s);
}

// Takes the jobs by value, so they and their captures stay alive in this coroutine until the last
// one ends.
QCoro::Task<int> StoryComposerController::flashMany(std::vector<PostingJob> jobs)
{
    int failed = 0;
    for (const PostingJob& job : jobs) {
        // Starts as false so that a job that throws is counted as well. With three jobs of which
        // the second throws, the error is logged, the third still runs and the result is 1.
        bool posted = false;
        try {
            auto posting = job();
            posted = co_await std::move(posting);
        } catch (const std::exception& e) {
            EventLog::instance().logError(u"flash_post", e);
        }
        if (!posted)
            ++failed;
    }
    co_return failed;
}

} // namespace velkani
