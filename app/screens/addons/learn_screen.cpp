/*
 * Runs the learn page: it fetches the index of videos, then their posters, and downloads a video
 * when its row is tapped, handing the local file on through playRequested. Posters, download
 * shares and failure sentences are kept by video id, and groups() joins them with the index into
 * rows whenever it is read. The coroutines may outlast the controller, so each holds its own
 * reference to the store and checks a guarded pointer after a wait before it touches a member.
 */
#include "app/screens/addons/learn_screen.h"

#include "app/diag/event_log.h"
#include "app/learn/learn_store.h"
#include "app/net/relay/velkani_http.h"
#include "app/screens/addons/addons_texts.h"
#include "app/theme/theme_palette.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The rendition that suits the theme shown now.
const LearnFile& learnFileFor(const LearnVideo& video)
{
    return VelkaniColors::current().dark ? video.dark : video.light;
}

} // namespace

LearnScreenController::LearnScreenController(QObject* parent) : QObject(parent)
{
}

LearnScreenController::~LearnScreenController() = default;

std::shared_ptr<LearnStore> LearnScreenController::store()
{
    // Created at first use and then shared, so the index, poster and video fetches go through one
    // store.
    if (!m_store)
        m_store = std::make_shared<LearnStore>(VelkaniHttp::sharedHttpClient());
    return m_store;
}

QString LearnScreenController::intro() const
{
    return u"Short videos with Kalvo, from "_s + webOriginHost()
        + u". Each one downloads only when you tap it, the way an app update does: no account, no identifier, "
          u"nothing about you. Velkani signs every video, and this app plays only what that signature covers."_s;
}

QString LearnScreenController::note() const
{
    // An error wins even over an index from an earlier refresh; groups() returns nothing in that
    // case, so the sentence stands alone.
    if (m_error)
        return *m_error;
    if (!m_index)
        return u"Checking\u2026"_s;
    if (m_index->empty())
        return u"No videos are published yet."_s;
    return {};
}

QVariantList LearnScreenController::groups() const
{
    QVariantList groups;
    if (m_error || !m_index)
        return groups;
    for (const LearnGroup& group : learnGroups(*m_index)) {
        QVariantList rows;
        for (const size_t at : group.videos) {
            const LearnVideo& video = (*m_index)[at];
            // Each map holds an entry only where there is something to tell. A failure sentence
            // takes the place of the summary and duration, and a share of 0.37 shows as "37%".
            const auto message = m_messages.find(video.id);
            const auto progress = m_progress.find(video.id);
            const auto poster = m_posters.find(video.id);
            rows.append(QVariantMap { { u"id"_s, video.id }, { u"title"_s, video.title },
                { u"subtitle"_s,
                    message != m_messages.end() ? message->second
                                                : video.summary + u" \u00b7 "_s + learnFileFor(video).durLabel() },
                { u"poster"_s, poster != m_posters.end() ? poster->second : QString() },
                { u"progress"_s, progress != m_progress.end() ? percentLabel(progress->second) : QString() } });
        }
        // Read before the append, so it is true for the first group alone.
        groups.append(QVariantMap { { u"section"_s, group.section.value_or(QString()) },
            { u"first"_s, groups.isEmpty() }, { u"rows"_s, rows } });
    }
    return groups;
}

// The pointer leads into m_index and is valid only until a refresh replaces the index, so it must
// not be kept across a wait.
const LearnVideo* LearnScreenController::videoOf(const QString& id) const
{
    if (m_index) {
        for (const LearnVideo& video : *m_index) {
            if (video.id == id)
                return &video;
        }
    }
    return nullptr;
}

void LearnScreenController::refresh()
{
    refreshing();
}

QCoro::Task<> LearnScreenController::refreshing()
{
    const QPointer<LearnScreenController> self = this;
    m_busy = true;
    // Clearing the old error before the fetch brings back the earlier list, or the "Checking…"
    // note if there is none, while the new index is on its way.
    m_error.reset();
    Q_EMIT changed();
    const std::shared_ptr<LearnStore> store = this->store();
    try {
        auto fetching = store->fetchIndex();
        std::vector<LearnVideo> videos = co_await std::move(fetching);
        if (!self)
            co_return;
        m_index = std::move(videos);
        Q_EMIT changed();
        // Every poster at once; none is waited for.
        for (const LearnVideo& video : *m_index)
            fetchPoster(video);
    } catch (const LearnException& error) {
        if (self)
            m_error = error.message();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"learn_refresh"_s, error);
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

// Takes the video by value, because a later refresh can replace the index while the poster is
// still being fetched.
QCoro::Task<> LearnScreenController::fetchPoster(LearnVideo video)
{
    const QPointer<LearnScreenController> self = this;
    // Chosen once, so the address, size and hash belong to the same rendition even if the theme
    // changes during the wait.
    const LearnFile file = learnFileFor(video);
    const std::shared_ptr<LearnStore> store = this->store();
    try {
        auto fetching = store->fetchVerified(file.posterUrl, file.posterBytes, file.posterSha256);
        const QByteArray bytes = co_await std::move(fetching);
        if (!self)
            co_return;
        m_posters[video.id] = u"data:image/webp;base64,"_s + QString::fromLatin1(bytes.toBase64());
        Q_EMIT changed();
    } catch (const std::exception&) {
        // A poster that does not arrive intact is left out; its row still plays.
    }
}

void LearnScreenController::play(const QString& id)
{
    const LearnVideo* video = videoOf(id);
    // An entry in m_progress marks a running download, so a second tap on the same row does
    // nothing.
    if (video && !m_progress.contains(id))
        playing(*video);
}

QCoro::Task<> LearnScreenController::playing(LearnVideo video)
{
    const QPointer<LearnScreenController> self = this;
    const QString id = video.id;
    // Set before the first wait so that the check in play() holds from the start; the row shows
    // "0%".
    m_progress[id] = 0;
    m_messages.erase(id);
    Q_EMIT changed();
    const std::shared_ptr<LearnStore> store = this->store();
    try {
        LearnStore::Progress progress = [self, id](qint64 received, qint64 expected) {
            // The store may report progress after the controller has gone, so the callback reaches
            // the members through the guarded pointer alone.
            if (!self)
                return;
            self->m_progress[id] = downloadShare(received, expected);
            Q_EMIT self->changed();
        };
        auto fetching = store->videoFile(learnFileFor(video), std::move(progress));
        const QString path = co_await std::move(fetching);
        if (!self)
            co_return;
        // The row is back to idle before playback is requested, so whoever handles the signal does
        // not see a finished download as running.
        m_progress.erase(id);
        Q_EMIT changed();
        Q_EMIT playRequested(QUrl::fromLocalFile(path), video.title);
    } catch (const LearnException& error) {
        if (self)
            m_messages[id] = error.message();
    } catch (const std::exception& error) {
        // The log entry is written even when the controller has gone; only the row's sentence
        // needs it.
        EventLog::instance().logError(u"learn_play"_s, error);
        if (self)
            m_messages[id] = u"Could not play "_s + video.title;
    }
    if (!self)
        co_return;
    // After a failure this frees the row for another tap. After a success the entry is already
    // gone and erasing it again changes nothing.
    m_progress.erase(id);
    Q_EMIT changed();
}

} // namespace velkani
