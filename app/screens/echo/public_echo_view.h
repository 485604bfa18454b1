#pragma once

// What the public Echo screen and its sheets derive from the public-Echo
// state: the reply-tree nodes of an Echo's posts, a post's clip, the Echo's
// counts, the order of its Resonances, the review wordings and the texts a
// share hands on. All recomputed from the state on every rebuild.

#include "app/models/public_echo_records.h"
#include "app/screens/echo/echo_thread_tree.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velkani {

class PublicEchoFamily;

// Amplifies, Resonances, Reverbs and posts of the last 24 hours.
struct PublicEchoStats {
    qint64 amplifies = 0;
    qint64 resonances = 0;
    qint64 reverbs = 0;
    qint64 lastDay = 0;

    bool operator==(const PublicEchoStats&) const = default;
};

// One node per post of the Echo, in the state's post order; empty when the
// state holds no such Echo.
std::vector<ThreadNode> publicThreadNodes(const PublicEchoFamily& echoes, const QString& echoId);
// The addresses of the post's pictures, in order.
QStringList publicPicturesOf(const PublicEchoFamily& echoes, const QString& echoId, const EchoPost& post);
// The post's first clip with its poster picture, or none.
std::optional<EchoClip> publicClipOf(const PublicEchoFamily& echoes, const QString& echoId, const EchoPost& post);
// Over the posts that are not removed; the service's Resonance count before
// the posts are loaded.
PublicEchoStats publicEchoStats(const PublicEchoFamily& echoes, const PublicEcho& echo);

// Sorted in place: newest first, or by Amplitude (half-life of the Echo)
// with equal Amplitudes newest first.
void sortPublicRoots(std::vector<ThreadNode>& roots, bool byNewest, qint64 halfLifeDays);

// English, to be translated where shown.
QString reviewLabel(const QString& mode);
QString reviewBlurb(const QString& mode);

// The directory's entry of an Echo, or null.
const PublicEcho* directoryEcho(const PublicEchoFamily& echoes, const QString& echoId);

// The user's own wave-mark tag in the Echo; empty before the poster key is known.
QString ownPublicTag(const PublicEchoFamily& echoes, const QString& echoId);

// The Echo's handle as shown: ":::" before it.
QString echoHandleText(const QString& handle);

// The texts of sharing the Echo and one of its posts, translated.
struct EchoShareText {
    QString text;
    QString subject;
};
EchoShareText publicEchoShareText(const QString& handle);
EchoShareText publicPostShareText(const QString& handle, const EchoPost& post);

} // namespace velkani
