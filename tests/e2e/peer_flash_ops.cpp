/*
 * Runs the Flash requests of a test against the state's flash family. handles() says whether an op
 * belongs here, and answer() carries it out as a coroutine whose result is the JSON answer.
 * Posting, listing and clock requests are answered first, as they concern no single item. What is
 * left looks its item up by author and id, fails if none is held, and then acts on a copy of it.
 */
#include "tests/e2e/peer_flash_ops.h"

#include "app/state/app_state.h"
#include "app/state/social/flash_family.h"
#include "tests/e2e/peer_clock.h"
#include "tests/e2e/peer_json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>

#include <set>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Both lists start from Json::array() or an item's own containers, so an empty one is written as
// [] and not as null. A missing body does become null, through optionalText().
Json describedItems(const std::vector<StoryItem>& items)
{
    Json list = Json::array();
    for (const StoryItem& item : items) {
        Json reactions = Json::object();
        for (auto it = item.reactions.begin(); it != item.reactions.end(); ++it)
            reactions[it.key().toStdString()] = it.value();
        list.push_back(Json { { "id", item.id }, { "kind", item.kind }, { "text", optionalText(item.body) },
            { "viewed", item.viewed },
            { "viewers", Json(std::vector<QString>(item.viewers.begin(), item.viewers.end())) },
            { "reactions", std::move(reactions) },
            { "repliers", Json(std::vector<QString>(item.repliers.begin(), item.repliers.end())) }, { "ts", item.ts },
            { "expires", item.expires } });
    }
    return Json { { "items", std::move(list) } };
}

} // namespace

// Must stay in step with the branches of answer(): a name listed here without a branch there would
// reach the last else and delete the item it names.
bool PeerFlashOps::handles(const std::string& op)
{
    static const std::set<std::string> ops { "flashPost", "flashPostMedia", "flashList", "flashHistory", "flashAuthors",
        "flashView", "flashReact", "flashReply", "flashRemove", "flashDelete", "flashImage", "flashClock" };
    return ops.contains(op);
}

// Expects an op that handles() accepts, since nothing here refuses an unknown one.
QCoro::Task<Json> PeerFlashOps::answer(Json request)
{
    const QPointer<AppState> state = m_state;
    FlashFamily& flashes = state->flashes();
    const std::string op = request.value("op", "");
    if (op == "flashPost") {
        auto posting = flashes.postTextStory(qstr(request.value("text", "")));
        co_await std::move(posting);
        co_return Json { { "ok", true } };
    }
    if (op == "flashPostMedia") {
        const std::string kind = request.value("kind", "image");
        // Any kind but video and audio is stored and posted as an image. The names are fixed, so a
        // second post of a kind replaces the file of the first.
        const QString path = QDir::homePath()
            + (kind == "video"        ? u"/flash.mp4"_s
                    : kind == "audio" ? u"/flash.m4a"_s
                                      : u"/flash.jpg"_s);
        // QSaveFile puts the bytes under the final name only at commit(), so a failed write leaves
        // no half-written clip there. A request without b64 writes 0 bytes, which passes the test
        // for a negative result.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QByteArray::fromBase64(QByteArray::fromStdString(request.value("b64", "")))) < 0
            || !file.commit())
            co_return failure(u"cannot write the file"_s);
        auto posting = kind == "video" ? flashes.postVideoStory(path)
            : kind == "audio"          ? flashes.postAudioStory(path)
                                       : flashes.postImageStory(path);
        // A refused post is an answer with posted false, not an error; the error is kept for the
        // file that could not be written.
        const bool posted = co_await std::move(posting);
        co_return Json { { "posted", posted } };
    }
    if (op == "flashList")
        co_return describedItems(flashes.storiesOf(qstr(request.value("author", ""))));
    if (op == "flashHistory")
        co_return describedItems(flashes.myStoryHistory());
    if (op == "flashAuthors") {
        // Filled in the order of the one authors list taken below, so unviewed[i] speaks of
        // authors[i].
        Json unviewed = Json::array();
        const QStringList authors = flashes.storyAuthors();
        for (const QString& author : authors)
            unviewed.push_back(flashes.hasUnviewedFrom(author));
        co_return Json { { "authors", std::vector<QString>(authors.begin(), authors.end()) },
            { "unviewed", std::move(unviewed) } };
    }
    if (op == "flashClock") {
        // The type of the default decides the type read: as a qint64, a jump of 30 days
        // (2,592,000,000 ms) fits, which a 32-bit int would not hold.
        peerClock().advance(std::chrono::milliseconds(request.value("aheadMs", qint64(0))));
        co_return Json { { "ok", true } };
    }
    const QString id = qstr(request.value("id", ""));
    const QString author = qstr(request.value("author", ""));
    std::optional<StoryItem> item;
    // An empty author means the user's own items, searched in the history. The match is copied, so
    // it stays valid over the awaits below; were an id held twice, the later one would win.
    for (const StoryItem& held : author.isEmpty() ? flashes.myStoryHistory() : flashes.storiesOf(author))
        if (held.id == id)
            item = held;
    if (!item)
        co_return failure(u"no such Flash"_s);
    if (op == "flashImage") {
        // Only the digest goes back, so the test compares 64 hex digits and not a whole picture in
        // one answer line.
        auto fetching = flashes.fetchStoryImage(*item);
        const std::optional<QByteArray> bytes = co_await std::move(fetching);
        if (!bytes)
            co_return failure(u"no image"_s);
        co_return Json { { "sha",
            QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex().toStdString() } };
    }
    if (op == "flashView") {
        auto viewing = flashes.markStoryViewed(*item);
        co_await std::move(viewing);
    } else if (op == "flashReact") {
        auto reacting = flashes.reactToStory(*item, qstr(request.value("emoji", "")));
        co_await std::move(reacting);
    } else if (op == "flashReply") {
        // Not awaited, unlike its neighbours: ok here tells only that the call returned.
        flashes.replyToStory(*item, qstr(request.value("text", "")));
    } else if (op == "flashRemove") {
        auto removing = flashes.removeMyStory(*item);
        co_await std::move(removing);
    } else {
        auto deleting = flashes.deleteMyStory(*item);
        co_await std::move(deleting);
    }
    co_return Json { { "ok", true } };
}

} // namespace velkani::test
