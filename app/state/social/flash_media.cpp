// The media of Flashes: images opened into a small cache of the last ones
// opened, video and audio opened into the private temporary folder for the
// player (which deletes its copy; the sweep takes what is left).

#include "app/crypto/media/media_seal.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/state_log.h"
#include "app/state/groups/outside_ids.h"
#include "app/state/social/flash_family.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// QSaveFile writes to a temporary file and renames it on commit, so a reader sees either the whole
// new content or what was there before. A failed open, a short write or a failed commit gives
// false.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A blob id and key to fetch with, and ids fit for file names.
bool fetchable(const StoryItem& item)
{
    // The optionals are tested before they are dereferenced; both fetch methods rely on this and
    // use blobId and blobKey without a test of their own.
    return item.blobId && item.blobKey && !item.blobKey->isEmpty() && isValidBlobId(*item.blobId)
        && isValidStoryId(item.id);
}

void logFetchFailure(const QString& why)
{
    logState(u"error", u"story_fetch_fail", Json { { "err", why } });
}

} // namespace

// An empty stored token is turned into none, so the callers need a single test.
QCoro::Task<std::optional<QString>> FlashFamily::relayToken() const
{
    auto reading = m_hooks.settings->readToken();
    std::optional<QString> token = co_await std::move(reading);
    if (token && token->isEmpty())
        token.reset();
    co_return token;
}

void FlashFamily::cacheImage(const QString& id, QByteArray bytes)
{
    // Erasing the old entry first keeps one entry per id and makes a repeated call move the image
    // to the front. The back is then the least recently opened: with 64 images held, a new id
    // pushes that one out.
    std::erase_if(m_images, [&](const auto& entry) { return entry.first == id; });
    m_images.emplace_front(id, std::move(bytes));
    while (m_images.size() > kImageCacheSize)
        m_images.pop_back();
}

QCoro::Task<std::optional<QByteArray>> FlashFamily::fetchStoryImage(StoryItem item)
{
    // The cache is searched before the item is checked, so a held image needs neither token nor
    // download.
    for (const auto& [id, bytes] : m_images) {
        if (id == item.id) {
            // The copy is needed because cacheImage erases the entry that `bytes` refers to.
            // Returning at once also ends the loop before its invalidated iterators are used
            // again.
            QByteArray opened = bytes;
            cacheImage(item.id, opened);
            co_return opened;
        }
    }
    if (!fetchable(item))
        co_return std::nullopt;
    // The family can go away during any co_await below, so the watch is asked after each one
    // before a member is touched.
    const LifeToken::Watch life = m_life.watch();
    try {
        auto reading = relayToken();
        const std::optional<QString> token = co_await std::move(reading);
        if (life.gone() || !token)
            co_return std::nullopt;
        auto downloading = RelayApi(m_hooks.relayBaseUrl()).downloadBlob(*token, *item.blobId);
        const BlobDownload blob = co_await std::move(downloading);
        if (life.gone())
            co_return std::nullopt;
        auto opening = MediaCrypto::open(blob.ciphertext, *item.blobKey);
        QByteArray opened = co_await std::move(opening);
        if (life.gone())
            co_return std::nullopt;
        cacheImage(item.id, opened);
        co_return opened;
    } catch (const std::exception& e) {
        logFetchFailure(QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> FlashFamily::fetchStoryMediaTmp(StoryItem item)
{
    if (!fetchable(item))
        co_return std::nullopt;
    const std::optional<QString> tmp = VelkaniStorage::instance().dirFor(u"tmp");
    if (!tmp)
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    try {
        auto reading = relayToken();
        const std::optional<QString> token = co_await std::move(reading);
        if (life.gone() || !token)
            co_return std::nullopt;
        // The sealed copy stays on disk under the story id, so opening the Flash again repeats the
        // decryption but not the download.
        const QString sealedPath = *tmp + u"/storyc_"_s + item.id + u".enc"_s;
        QByteArray sealed;
        if (QFile held(sealedPath); held.open(QIODevice::ReadOnly)) {
            sealed = held.readAll();
        } else {
            auto downloading = RelayApi(m_hooks.relayBaseUrl()).downloadBlob(*token, *item.blobId);
            const BlobDownload blob = co_await std::move(downloading);
            if (life.gone())
                co_return std::nullopt;
            sealed = blob.ciphertext;
            writeWhole(sealedPath, sealed); // without it the next open downloads again
        }
        auto opening = MediaCrypto::open(sealed, *item.blobKey);
        const QByteArray opened = co_await std::move(opening);
        if (life.gone())
            co_return std::nullopt;
        // The opened copy is written anew on each call, as the player deletes it. An audio Flash
        // with id "abc" gives story_abc.m4a beside storyc_abc.enc; other kinds get .mp4.
        const QString path = *tmp + u"/story_"_s + item.id + (item.kind == u"audio"_s ? u".m4a"_s : u".mp4"_s);
        // Unlike the sealed copy, this file is the result itself, so a failed write ends the call
        // with none.
        if (!writeWhole(path, opened)) {
            logFetchFailure(u"write"_s);
            co_return std::nullopt;
        }
        co_return path;
    } catch (const std::exception& e) {
        logFetchFailure(QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace velkani
