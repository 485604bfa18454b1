/*
 * Makes the entries a Focus holds. refFor builds a reference at once, and its empty result tells
 * the caller to try copyFor, which trims and keeps a text or goes through mediaCopy to unseal the
 * file and seal it again. Both kinds start from filedEntry, so they share the filed-from and album
 * fields and differ in refWire, which only a reference has. mirrorIntoRef is the separate step
 * that gives a reference its source's content; it runs on entries in memory.
 */
#include "app/state/messages/focus_entries.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/velkani_storage.h"
#include "app/models/contact.h"
#include "app/state/common/state_log.h"
#include "app/state/messages/focus_refs.h"
#include "app/util/clock.h"
#include "app/util/optional_text.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Builds a throwaway contact from the bare id, so the rule for what counts as a Focus stays in
// Contact alone.
bool isFocusChat(const QString& chat)
{
    return Contact(chat, QString(), QString()).isFocus();
}

} // namespace

FocusEntries::FocusEntries(const MessageSources& sources) : m_sources(sources)
{
}

// Decides the road in copyFor. Kinds that fall to the default are copied by their text, so a new
// kind with a sealed file must be listed here or its file would not be copied.
bool FocusEntries::hasMediaFile(MediaKind kind)
{
    switch (kind) {
    case MediaKind::image:
    case MediaKind::file:
    case MediaKind::voice:
    case MediaKind::video:
    case MediaKind::sticker:
        return true;
    default:
        return false;
    }
}

// Flattens chains of references. A message with wire id "w1" in chat A gives A and "w1"; filing
// the resulting reference into a second Focus gives A and "w1" again, so both follow the original.
std::pair<std::optional<QString>, QString> FocusEntries::sourceOf(const Message& message, const QString& sourceChat)
{
    // A reference filed again points at the same source, never at itself.
    if (message.refWire())
        return { message.filedFromChat(), *message.refWire() };
    // An empty chat id becomes none, which refFor takes as having no source to point at.
    return { sourceChat.isEmpty() ? std::nullopt : std::optional<QString>(sourceChat), FocusRefs::refKey(message) };
}

// The entry gets a local id of its own, so removing it by id leaves the source alone. The source's
// own album fields are not carried over: without an album given here, the entry is a lone item.
Message FocusEntries::filedEntry(
    const Message& message, qint64 t, const FiledFrom& from, const std::optional<FiledAlbum>& album)
{
    Message entry(m_sources.nextLocalId(), true, QString(), t);
    entry.setStatus(MessageStatus::read);
    entry.setMediaKind(message.mediaKind());
    entry.setFiledFromLabel(from.label);
    entry.setFiledFromAccount(from.account);
    entry.setFiledFromChat(from.chat);
    if (album) {
        entry.setAlbumId(album->id);
        entry.setAlbumIdx(album->index);
        entry.setAlbumN(album->count);
    }
    return entry;
}

std::optional<Message> FocusEntries::refFor(
    const Message& message, const FiledFrom& from, const std::optional<FiledAlbum>& album)
{
    const auto [chat, key] = sourceOf(message, from.chat);
    // Notes and copies inside a Focus have no source elsewhere: they are copied.
    if (!chat || isFocusChat(*chat) || message.mediaKind() == MediaKind::poll)
        return std::nullopt;
    FiledFrom pointing = from;
    // The caller's chat may be the Focus the reference was picked from; the entry must name the
    // source's chat, or refsTo would not find it when that source changes.
    pointing.chat = *chat;
    // A reference keeps the source's times, whereas the copies below are stamped with the present
    // time.
    Message ref = filedEntry(message, message.t(), pointing, album);
    ref.setSentAt(message.sentAt());
    ref.setRefWire(key);
    // Path and key are taken over as they are, so no file is duplicated. The text is left unset
    // for mirrorIntoRef.
    ref.setMediaPath(message.mediaPath());
    ref.setMediaKey(message.mediaKey());
    ref.setMediaName(message.mediaName());
    ref.setMediaSize(message.mediaSize());
    ref.setContentType(message.contentType());
    return ref;
}

QCoro::Task<std::optional<Message>> FocusEntries::copyFor(
    Message message, FiledFrom from, std::optional<FiledAlbum> album)
{
    if (message.mediaKind() == MediaKind::poll)
        co_return std::nullopt;
    if (hasMediaFile(message.mediaKind())) {
        auto copying = mediaCopy(std::move(message), std::move(from), std::move(album));
        co_return co_await std::move(copying);
    }
    // The trimmed text is what the copy keeps, unlike the caption of a media copy, which is taken
    // over unchanged.
    const QString text = message.text().trimmed();
    if (text.isEmpty())
        co_return std::nullopt;
    const qint64 now = Clock::instance().nowMs();
    Message copy = filedEntry(message, now, from, album);
    copy.setSentAt(now);
    copy.setText(text);
    co_return copy;
}

QCoro::Task<std::optional<Message>> FocusEntries::mediaCopy(
    Message message, FiledFrom from, std::optional<FiledAlbum> album)
{
    if (!hasText(message.mediaPath()))
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    try {
        VelkaniStorage& files = VelkaniStorage::instance();
        const QString sourcePath = m_sources.resolveMedia(*message.mediaPath());
        auto reading = files.readSealed(sourcePath, message.mediaKey());
        std::optional<QByteArray> plain = co_await std::move(reading);
        // Thrown so that an unreadable source and a failed write reach the one handler below,
        // which logs them and returns none.
        if (!plain)
            throw std::runtime_error("source unreadable");
        life.check();
        // A new id in the name gives two copies of one source separate files, so dropping one
        // leaves the other readable.
        const QString name = u"focus_"_s + m_sources.newWireId() + u".enc"_s;
        auto sealing = files.sealAndWrite(u"media"_s, name, std::move(*plain));
        const std::optional<SealedFile> sealed = co_await std::move(sealing);
        if (!sealed)
            throw std::runtime_error("copy not written");
        // Done before the entry exists, so a video copy is handed out after the poster attempt.
        // copyPoster swallows its own failures, and the copy goes on without one.
        if (message.mediaKind() == MediaKind::video) {
            auto posting = copyPoster(sourcePath, message.mediaKey(), sealed->path, sealed->keyB64);
            co_await std::move(posting);
        }
        life.check();
        const qint64 now = Clock::instance().nowMs();
        Message copy = filedEntry(message, now, from, album);
        copy.setSentAt(now);
        copy.setText(message.text());
        copy.setMediaPath(sealed->path);
        copy.setMediaKey(sealed->keyB64);
        copy.setContentType(message.contentType());
        copy.setMediaName(message.mediaName());
        copy.setMediaSize(message.mediaSize());
        co_return copy;
    } catch (const StateGone&) {
        co_return std::nullopt;
    } catch (const std::exception& error) {
        // A failure that arrives after the state ended is not logged. The error text is cut to 120
        // characters.
        if (!life.gone())
            logState(u"error", u"focus_copy_fail", Json { { "err", QString::fromUtf8(error.what()).left(120) } });
    }
    co_return std::nullopt;
}

QCoro::Task<> FocusEntries::copyPoster(
    QString sourcePath, std::optional<QString> sourceKey, QString copyPath, QString copyKey)
{
    const QString poster = VelkaniStorage::posterPathFor(sourcePath);
    if (!hasText(sourceKey) || !QFileInfo::exists(poster))
        co_return;
    try {
        auto reading = VelkaniStorage::instance().readSealed(poster, sourceKey);
        std::optional<QByteArray> plain = co_await std::move(reading);
        if (!plain)
            co_return;
        // Uses the copy's own key rather than a fresh one, because the entry has a single media
        // key and the poster must open with it.
        auto sealing = MediaCrypto::sealWithKey(std::move(*plain), std::move(copyKey));
        const QByteArray sealed = co_await std::move(sealing);
        // The name comes from the copy's path through posterPathFor, the same function that finds
        // the source's poster above. Only the file name is passed on, since the folder is given
        // separately.
        const QString posterName = QFileInfo(VelkaniStorage::posterPathFor(copyPath)).fileName();
        VelkaniStorage::instance().writeSealedBlob(u"media", posterName, sealed);
    } catch (const std::exception&) {
        // A copy without its poster still plays; the poster is made again on demand.
    }
}

// Leaves the entry's id, times, filed-from fields, source key and album fields alone: they belong
// to the entry. A new content field on Message has to be added here, or references would go on
// showing its old value.
void FocusEntries::mirrorIntoRef(Message& ref, const Message& source)
{
    ref.setText(source.text());
    ref.setEdited(source.edited());
    ref.setMediaKind(source.mediaKind());
    ref.setMediaPath(source.mediaPath());
    ref.setMediaKey(source.mediaKey());
    ref.setMediaName(source.mediaName());
    ref.setMediaSize(source.mediaSize());
    ref.setContentType(source.contentType());
    ref.setMediaGone(source.mediaGone());
    ref.setBlobId(source.blobId());
    ref.setPerms(source.perms());
    ref.setLinkPreview(source.linkPreview());
}

} // namespace velkani
