/*
 * Derives what the public Echo views show from the state in PublicEchoFamily: reply-tree nodes,
 * media addresses, counts, the order of the roots and wordings. The functions keep nothing between
 * calls. publicThreadNodes fills each node's media through publicPicturesOf and publicClipOf, and
 * copies the post into the node because sortPublicRoots computes the Amplitude from that copy.
 * Data the state does not hold gives an empty, null or partial result rather than an error.
 */
#include "app/screens/echo/public_echo_view.h"

#include "app/l10n/lang.h"
#include "app/social/echo/echo_api.h"
#include "app/state/social/public_echo_family.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The kind of a medium is read from the prefix of its id alone; an id without it is treated as a
// picture.
bool isClip(const QString& mediaId)
{
    return mediaId.startsWith(u"vid"_s);
}

} // namespace

QString echoHandleText(const QString& handle)
{
    return u":::"_s + handle;
}

std::vector<ThreadNode> publicThreadNodes(const PublicEchoFamily& echoes, const QString& echoId)
{
    const PublicEcho* echo = echoes.stored().attuned.find(echoId);
    const std::vector<EchoPost>* posts = echoes.posts(echoId);
    // An attuned Echo whose posts are not held gives an empty list too, so the result alone does
    // not tell that from an Echo without posts.
    if (!echo || !posts)
        return {};
    const std::optional<QString> own = echoes.posterKey(echoId);
    std::vector<ThreadNode> nodes;
    nodes.reserve(posts->size());
    for (const EchoPost& post : *posts) {
        ThreadNode node;
        node.id = post.id;
        node.parent = post.parent;
        node.tag = post.tag();
        node.mine = own && *own == post.pn;
        node.conductor = post.pn == echo->conductor;
        node.body = post.body;
        node.time = post.time();
        node.amp = post.amp;
        node.amplifiedByMe = post.amplifiedByMe;
        // Removed posts stay in the list, only flagged, so a reply to one still finds its parent's
        // node; publicEchoStats skips them instead.
        node.removed = post.removed;
        node.title = post.title.value_or(QString());
        node.pictures = publicPicturesOf(echoes, echoId, post);
        node.clip = publicClipOf(echoes, echoId, post);
        node.badge = post.badge;
        node.avatar = post.pav;
        node.source = post;
        nodes.push_back(std::move(node));
    }
    return nodes;
}

QStringList publicPicturesOf(const PublicEchoFamily& echoes, const QString& echoId, const EchoPost& post)
{
    QStringList pictures;
    // A picture without an address is left out, so the list can be shorter than the post's media
    // and its indexes need not match.
    for (const QString& media : post.media)
        if (!isClip(media))
            if (const std::optional<QString> url = echoes.publicMediaUrl(echoId, media))
                pictures.append(*url);
    return pictures;
}

std::optional<EchoClip> publicClipOf(const PublicEchoFamily& echoes, const QString& echoId, const EchoPost& post)
{
    const auto clip = std::ranges::find_if(post.media, isClip);
    if (clip == post.media.end())
        return std::nullopt;
    const std::optional<QString> url = echoes.publicMediaUrl(echoId, *clip);
    // The poster's id is derived from the clip's. Both addresses must exist, and a later clip is
    // not tried when the first one lacks either.
    const std::optional<QString> poster = echoes.publicMediaUrl(echoId, EchoApi::posterId(*clip));
    if (!url || !poster)
        return std::nullopt;
    return EchoClip { *url, *poster };
}

PublicEchoStats publicEchoStats(const PublicEchoFamily& echoes, const PublicEcho& echo)
{
    const std::vector<EchoPost>* posts = echoes.posts(echo.id);
    if (!posts)
        return PublicEchoStats { 0, echo.posts, 0, 0 };
    // 24 h x 60 min x 60 s x 1000 ms = 86,400,000 ms; a post made exactly that long ago no longer
    // counts.
    const qint64 cut = Clock::instance().nowMs() - 86'400'000;
    PublicEchoStats stats;
    for (const EchoPost& post : *posts) {
        if (post.removed)
            continue;
        stats.amplifies += post.amp;
        ++(post.parent ? stats.reverbs : stats.resonances);
        if (post.created > cut)
            ++stats.lastDay;
    }
    return stats;
}

void sortPublicRoots(std::vector<ThreadNode>& roots, bool byNewest, qint64 halfLifeDays)
{
    const auto newer = [](const ThreadNode& a, const ThreadNode& b) { return a.time > b.time; };
    if (byNewest) {
        std::ranges::stable_sort(roots, newer);
        return;
    }
    // One instant serves all roots, and each Amplitude is computed once before sorting, so the
    // comparisons cannot shift while the sort runs.
    const qint64 now = Clock::instance().nowMs();
    std::vector<std::pair<double, size_t>> keyed;
    keyed.reserve(roots.size());
    for (size_t i = 0; i < roots.size(); ++i)
        keyed.emplace_back(roots[i].source.amplitudeAt(halfLifeDays, now), i);
    // Amplitudes 3, 5, 3 with times 10, 20, 30 give the index order 1, 2, 0: the highest first,
    // then the newer of the two equal ones.
    std::ranges::stable_sort(keyed, [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return newer(roots[a.second], roots[b.second]);
    });
    std::vector<ThreadNode> sorted;
    sorted.reserve(roots.size());
    // Nodes are moved only now, since the comparison above still reads their times; each index
    // occurs once, so no node is moved twice.
    for (const auto& [amplitude, index] : keyed)
        sorted.push_back(std::move(roots[index]));
    roots = std::move(sorted);
}

QString reviewLabel(const QString& mode)
{
    if (mode == u"open")
        return u"Open"_s;
    if (mode == u"all")
        return u"Everyone waits"_s;
    // Any other mode falls through to this wording, and reviewBlurb must keep the same fallback
    // for label and blurb to agree.
    return u"New voices wait"_s;
}

QString reviewBlurb(const QString& mode)
{
    if (mode == u"open")
        return u"every post is live at once"_s;
    if (mode == u"all")
        return u"every post by anyone but the Conductor and moderators waits for review"_s;
    return u"a wave-mark's first three posts wait for review; after that they are live at once"_s;
}

// The result points into the directory's own vector, so it must not be kept past a change to that
// vector.
const PublicEcho* directoryEcho(const PublicEchoFamily& echoes, const QString& echoId)
{
    const std::vector<PublicEcho>& directory = echoes.stored().directory;
    const auto found = std::ranges::find(directory, echoId, &PublicEcho::id);
    return found == directory.end() ? nullptr : &*found;
}

QString ownPublicTag(const PublicEchoFamily& echoes, const QString& echoId)
{
    const std::optional<QString> pn = echoes.posterKey(echoId);
    if (!pn)
        return {};
    // A post with only the key set is enough here, and the user's tag comes from the same tag() as
    // those on the nodes.
    EchoPost own;
    own.pn = *pn;
    return own.tag();
}

EchoShareText publicEchoShareText(const QString& handle)
{
    const QString h = echoHandleText(handle);
    return EchoShareText { tx(u"Attune to "_s) + h
            + tx(u" on Velkani \u2014 Echoes tab \u2192 Discover \u2192 search "_s) + h,
        h + tx(u" on Velkani"_s) };
}

EchoShareText publicPostShareText(const QString& handle, const EchoPost& post)
{
    // The handle is joined between separately translated pieces, so a translation cannot change
    // where it stands.
    const QString h = echoHandleText(handle);
    return EchoShareText { post.body + u"\n\n\u2014 "_s + h + tx(u" on Velkani \u00b7 Echoes \u2192 Discover \u2192 "_s)
            + h,
        h + tx(u" on Velkani"_s) };
}

} // namespace velkani
