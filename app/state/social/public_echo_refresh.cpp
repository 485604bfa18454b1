// Keeping attuned public Echoes fresh: the periodic refresh, the outcome of
// the user's posts that wait for review, activity notifications and the
// unseen counts.

#include "app/l10n/lang.h"
#include "app/state/common/state_log.h"
#include "app/state/social/public_echo_family.h"
#include "app/util/clock.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <exception>

namespace velkani {

namespace {

QString postKind(const EchoPost& post)
{
    return post.parent ? QStringLiteral("Reverb") : QStringLiteral("Resonance");
}

// A handle "garden" is shown as ":::garden".
QString echoTitle(const PublicEcho& echo)
{
    return QStringLiteral(":::") + echo.handle;
}

} // namespace

// Fetches each attuned Echo's posts in turn, raises activity notifications and settles the user's
// waiting posts. A failure in one Echo does not stop the others, and listeners are told once at
// the end.
QCoro::Task<> PublicEchoFamily::refreshAttunedPublic()
{
    if (m_state.attuned.empty() || !publicEchoesAvailable())
        co_return;
    const qint64 now = Clock::instance().nowMs();
    if (m_lastRefreshMs && now - *m_lastRefreshMs < kRefreshGapMs)
        co_return;
    // Set before the first request, so a call that arrives while this one is still running, or
    // soon after it failed, is held back by the same gap.
    m_lastRefreshMs = now;
    const LifeToken::Watch life = m_life.watch();
    // The ids are copied because the attuned list may change while the loop is suspended, which
    // could invalidate an iterator into it.
    std::vector<QString> ids;
    for (const auto& [id, echo] : m_state.attuned)
        ids.push_back(id);
    for (const QString& echoId : ids) {
        try {
            const auto loaded = m_posts.find(echoId);
            // A first load has nothing to compare with; without this flag old Reverbs would be
            // announced as new.
            const bool hadPosts = loaded != m_posts.end();
            // Copied before the fetch, since the loaded list may change during the await and is
            // replaced right after it.
            std::map<QString, EchoPost> before;
            if (hadPosts)
                for (const EchoPost& post : loaded->second)
                    before.emplace(post.id, post);
            auto fetching = fetchPosts(echoId);
            std::vector<EchoPost> posts = co_await std::move(fetching);
            life.check();
            m_posts[echoId] = posts;
            if (hadPosts)
                _raiseEchoActivity(echoId, before, posts);
            // Must follow the replacement above: it puts waiting posts back into the new list if
            // the fetch did not return them.
            auto settling = _syncMyPending(echoId);
            co_await std::move(settling);
            life.check();
        } catch (const StateGone&) {
            throw;
        } catch (const std::exception&) {
            // This Echo keeps its posts; the next refresh asks again.
        }
    }
    m_hooks.notify();
}

// Asks for the status of each of the user's waiting posts in this Echo. Those still pending are
// kept, the others leave the waiting list, and a refusal may raise a notification.
QCoro::Task<> PublicEchoFamily::_syncMyPending(QString echoId)
{
    const LifeToken::Watch life = m_life.watch();
    const std::vector<EchoPost>* kept = m_state.pending.find(echoId);
    if (!kept || kept->empty())
        co_return;
    // A copy, because the stored list can change during the awaits below and the pointer would no
    // longer be valid.
    const std::vector<EchoPost> waiting = *kept;
    std::vector<EchoPost> still;
    bool dropped = false;
    const EchoApi api = _echoApi();
    for (const EchoPost& post : waiting) {
        std::optional<QString> status;
        try {
            const QString postId = post.id;
            auto asking = _withAttune<std::optional<QString>>(echoId,
                [api, echoId, postId](QString token) { return api.postStatus(echoId, postId, std::move(token)); });
            status = co_await std::move(asking);
            life.check();
        } catch (const StateGone&) {
            throw;
        } catch (const std::exception&) {
            // A failed question says nothing about the post, so it keeps waiting and is asked
            // about at the next refresh.
            still.push_back(post);
            continue;
        }
        if (status == u"pending") {
            still.push_back(post);
            continue;
        }
        // Reached for any answer other than "pending". An empty or unknown status also drops the
        // post, but with no notification or log entry.
        dropped = true;
        if (status == u"rejected" || status == u"removed") {
            const PublicEcho* echo = m_state.attuned.find(echoId);
            if (echo && m_hooks.notifyPolicy() != u"off") {
                // The id comes from the first four bytes of a SHA-256 hash, so an Echo keeps the
                // same one across restarts without storing it. All refusals in one Echo share it.
                // The remainder is taken before the cast to int, which keeps a large hash value
                // from overflowing.
                const int id = kRefusedIdBase
                    + int(qFromBigEndian<quint32>(
                              QCryptographicHash::hash(echoId.toUtf8(), QCryptographicHash::Sha256).constData())
                        % kRefusedIds);
                m_hooks.showNotification(
                    tx(QStringLiteral("Your %1 was not approved by the Conductor")).arg(postKind(post)), id,
                    QStringLiteral("echo:") + echoId, echoTitle(*echo), {});
            }
            logState(u"echo", u"pending_rejected");
        } else if (status == u"live") {
            logState(u"echo", u"pending_approved");
        }
    }
    if (still.empty())
        m_state.pending.erase(echoId);
    else
        m_state.pending.put(echoId, still);
    // The refreshed list may lack the waiting posts. They are added back so the user still sees
    // them, and the id check prevents doubles.
    if (const auto loaded = m_posts.find(echoId); loaded != m_posts.end())
        for (const EchoPost& post : still)
            if (std::none_of(loaded->second.begin(), loaded->second.end(),
                    [&](const EchoPost& shown) { return shown.id == post.id; }))
                loaded->second.push_back(post);
    if (dropped) {
        auto saving = _saveEchoPublic();
        co_await std::move(saving);
    }
}

// Compares the posts before and after a fetch and shows one notification per Echo for new Reverbs
// to the user's posts and for raised Amplify counts. Nothing is shown while the user is looking at
// that Echo or when the policy is "off".
void PublicEchoFamily::_raiseEchoActivity(
    const QString& echoId, const std::map<QString, EchoPost>& before, const std::vector<EchoPost>& posts)
{
    const PublicEcho* echo = m_state.attuned.find(echoId);
    const std::optional<QString> pn = posterKey(echoId);
    if (!echo || !pn)
        return;
    if (m_onScreen == echoId && m_hooks.inForeground())
        return;
    if (m_hooks.notifyPolicy() == u"off")
        return;
    // Points into posts, which the caller keeps unchanged for the whole call.
    std::map<QString, const EchoPost*> mine;
    for (const EchoPost& post : posts)
        if (post.pn == *pn)
            mine.emplace(post.id, &post);
    QStringList lines;
    for (const EchoPost& post : posts) {
        // Leaves posts already known, the user's own, removed ones and Resonances; what remains
        // are new Reverbs by others.
        if (before.contains(post.id) || post.pn == *pn || post.removed || !post.parent)
            continue;
        const auto parent = mine.find(*post.parent);
        if (parent != mine.end())
            lines.append(post.tag().left(4) + tx(QStringLiteral(" reverbed your %1")).arg(postKind(*parent->second)));
    }
    for (const EchoPost& post : posts) {
        const auto old = before.find(post.id);
        // Only a rise counts: from 3 to 5 gives one line showing 5, while a fall or a post not
        // seen before gives none.
        if (post.pn == *pn && old != before.end() && post.amp > old->second.amp)
            lines.append(tx(QStringLiteral("Your %1 was amplified · %2")).arg(postKind(post)).arg(post.amp));
    }
    if (lines.isEmpty())
        return;
    // The size is read before the insertion, so the first Echo gets kActivityIdBase and the second
    // the next number. An Echo that already has an id keeps it.
    const auto assigned = m_activityIds.try_emplace(echoId, kActivityIdBase + int(m_activityIds.size())).first;
    // Three lines become the first one followed by "3 new"; the total includes the line shown.
    const QString text = lines.size() == 1
        ? lines.front()
        : lines.front() + QStringLiteral("  ·  ") + QString::number(lines.size()) + QStringLiteral(" new");
    m_hooks.showNotification(
        text, assigned->second, QStringLiteral("echo:") + echoId, echoTitle(*echo), lines.mid(0, kActivityLines));
    logState(u"notif", u"echo_activity", Json { { "n", lines.size() } });
}

// Counts loaded posts newer than the seen mark, leaving out removed ones and the user's own.
// Without a mark, time 0 stands in and older posts count too. An Echo whose posts are not loaded
// gives 0.
qsizetype PublicEchoFamily::publicNewCount(const QString& echoId) const
{
    const auto loaded = m_posts.find(echoId);
    if (loaded == m_posts.end())
        return 0;
    const qint64* seen = m_state.seen.find(echoId);
    const std::optional<QString> pn = posterKey(echoId);
    return std::count_if(loaded->second.begin(), loaded->second.end(), [&](const EchoPost& post) {
        return post.created > (seen ? *seen : 0) && !post.removed && (!pn || post.pn != *pn);
    });
}

// Sums over attuned Echoes, so posts still loaded for any other Echo do not count.
qsizetype PublicEchoFamily::publicActivity() const
{
    qsizetype total = 0;
    for (const auto& [id, echo] : m_state.attuned)
        total += publicNewCount(id);
    return total;
}

} // namespace velkani
