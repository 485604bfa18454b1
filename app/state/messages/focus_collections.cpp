/*
 * Creates Focus conversations and files messages and albums into them. add sends an album of two
 * or more to addAlbum; otherwise it asks m_entries for a reference first and for a copy only when
 * no reference can be made. Both paths then ask m_refs whether the Focus already holds that
 * reference, and end in file, which places the entry in the live list and writes it to the store.
 * These coroutines suspend during file and store work, so they test the life watch afterwards and
 * look the Focus up by id instead of keeping a pointer.
 */
#include "app/state/messages/focus_collections.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/velkani_storage.h"
#include "app/models/media_album.h"
#include "app/state/common/state_log.h"
#include "app/state/media_send/media_announce.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/messages/forwarding.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Shared by the single and the album path. The forwarding permission is left out on purpose here
// and tested by the callers, because a refusal of that kind is logged.
bool fileable(const Message& message)
{
    return !message.deleted() && !message.viewOnce() && !message.mediaGone() && message.mediaKind() != MediaKind::poll;
}

} // namespace

FocusCollections::FocusCollections(const MessageSources& sources)
    : m_sources(sources), m_entries(sources), m_refs(sources)
{
}

QCoro::Task<std::optional<Conversation>> FocusCollections::create(QString name)
{
    const QString trimmed = name.trimmed();
    if (OfficialAccount::isReservedName(trimmed))
        co_return std::nullopt;
    // A null list means the conversations are not loaded, so there is nowhere to put the new Focus
    // and no contact row is written.
    QList<Conversation>* conversations = m_sources.conversations();
    if (!conversations)
        co_return std::nullopt;
    // The "f:" prefix is what makes the contact a Focus for the rest of the code. A name of "
    // Trip " is stored as "Trip", and a blank one becomes kDefaultName.
    const Contact contact(u"f:"_s + m_sources.newWireId(), trimmed.isEmpty() ? kDefaultName : trimmed, kHandle, false,
        std::nullopt, false);
    const Conversation focus(contact, {}, 0, true, std::nullopt, Clock::instance().nowMs());
    // Goes into the list before the write is awaited; the local value stays behind for the return,
    // so no pointer into the list is needed after the suspension.
    conversations->prepend(focus);
    const LifeToken::Watch life = m_life.watch();
    try {
        auto writing = m_sources.messageStore().upsertContact(contact, 0, 0);
        co_await std::move(writing);
        // Throws StateGone when the state ended during the write; the handler below then returns
        // none without logging or notifying.
        life.check();
        logState(u"msg", u"focus_created");
        m_sources.notify();
    } catch (const StateGone&) {
        co_return std::nullopt;
    }
    co_return focus;
}

// The argument must be a reference: filedFromChat is dereferenced, and an empty refWire would
// match every reference to that chat instead of one source.
bool FocusCollections::holdsSource(const QString& focusId, const Message& ref)
{
    for (const auto& [focus, entry] : m_refs.refsTo(*ref.filedFromChat(), ref.refWire())) {
        if (focus->contact().id() == focusId)
            return true;
    }
    return false;
}

QCoro::Task<bool> FocusCollections::add(Message message, QString focusId, FiledFrom from)
{
    if (MediaAlbum::renders(message) && !m_sources.mediaSend().singleMediaItemMode()) {
        const QList<Message> members = m_sources.mediaSend()._albumOf(message);
        // With fewer than two members there is no album to keep together, and the message goes on
        // as a single one.
        if (members.size() >= 2) {
            auto filing = addAlbum(members, std::move(focusId), std::move(from));
            co_return co_await std::move(filing);
        }
    }
    if (!fileable(message))
        co_return false;
    if (!Forwarding::canForward(message)) {
        logState(u"trust", u"focus_add_blocked", Json { { "wire", message.wireId().value_or(QString()) } });
        co_return false;
    }
    // An early test that saves making a copy for an unknown Focus. file looks it up again, since
    // the Focus can go while a copy is being made.
    if (!m_sources.conversation(focusId))
        co_return false;
    const LifeToken::Watch life = m_life.watch();
    try {
        std::optional<Message> entry = m_entries.refFor(message, from, std::nullopt);
        const bool isRef = entry.has_value();
        // Already being there counts as success. The test covers references only, as a copy has no
        // source key to compare.
        if (entry && holdsSource(focusId, *entry))
            co_return true;
        if (!entry) {
            auto copying = m_entries.copyFor(message, from, std::nullopt);
            entry = co_await std::move(copying);
            life.check();
        }
        if (!entry)
            co_return false;
        // Read now because the entry is moved away on the next line and the log still needs its
        // kind.
        const MediaKind kind = entry->mediaKind();
        auto filing = file(focusId, std::move(*entry), message);
        const bool filed = co_await std::move(filing);
        if (!filed)
            co_return false;
        life.check();
        logState(u"msg", u"focus_add", Json { { "kind", MediaAnnounce::kindName(kind) }, { "ref", isRef } });
        m_sources.notify();
        co_return true;
    } catch (const StateGone&) {
        co_return false;
    }
}

QCoro::Task<bool> FocusCollections::addAlbum(QList<Message> members, QString focusId, FiledFrom from)
{
    if (!m_sources.conversation(focusId))
        co_return false;
    QList<Message> eligible;
    for (const Message& m : members) {
        // Stricter than the single path: an album item must also have a media path, so one without
        // it is left out while the others are filed.
        const bool hasFile = m.mediaPath() && !m.mediaPath()->isEmpty();
        if (fileable(m) && hasFile && Forwarding::canForward(m))
            eligible.append(m);
    }
    if (eligible.isEmpty()) {
        const std::optional<QString> wire = members.isEmpty() ? std::nullopt : members.first().wireId();
        logState(u"trust", u"focus_add_blocked", Json { { "wire", wire.value_or(QString()) } });
        co_return false;
    }
    const qint64 n = eligible.size();
    // The album is numbered anew over the eligible items. With five members, one of them view-once
    // and one without a path, n is 3 and the indexes run 0 to 2; with one left there is no album
    // id, and it is filed as a lone item.
    const std::optional<QString> albumId = n >= 2 ? std::optional<QString>(MediaAlbum::newId()) : std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    try {
        int count = 0;
        // Items this Focus already holds count as filed, as a single message does.
        bool held = false;
        for (qint64 j = 0; j < n; ++j) {
            const Message& item = eligible.at(j);
            std::optional<FiledAlbum> album;
            if (albumId)
                album = FiledAlbum { *albumId, j, n };
            std::optional<Message> entry = m_entries.refFor(item, from, album);
            if (!entry) {
                auto copying = m_entries.copyFor(item, from, album);
                entry = co_await std::move(copying);
                life.check();
            }
            // An item that could not be copied is skipped; the rest of the album still goes in.
            if (!entry)
                continue;
            if (entry->refWire() && holdsSource(focusId, *entry)) {
                held = true;
                continue;
            }
            auto filing = file(focusId, std::move(*entry), item);
            const bool filed = co_await std::move(filing);
            life.check();
            count += filed ? 1 : 0;
        }
        logState(u"msg", u"focus_add", Json { { "kind", "album" }, { "n", count } });
        m_sources.notify();
        co_return count > 0 || held;
    } catch (const StateGone&) {
        co_return false;
    }
}

// Shows the entry first and stores it second, then takes it out again if the store refuses it.
QCoro::Task<bool> FocusCollections::file(QString focusId, Message entry, Message source)
{
    // Must be taken before mirrorIntoRef runs: this version goes to the store and keeps a
    // reference's text empty, while the placed one shows the source's content.
    const Message stored = entry;
    // A copy that is not filed leaves no sealed file behind.
    const auto dropCopy = [&stored] {
        // A reference shares its source's sealed file, so deleting that path would take the file
        // from the source message. Only a copy owns what it points at.
        if (!stored.refWire())
            VelkaniStorage::instance().deleteSealed(stored.mediaPath());
    };
    Conversation* focus = m_sources.conversation(focusId);
    if (!focus) {
        dropCopy();
        co_return false;
    }
    const LifeToken::Watch life = m_life.watch();
    if (entry.refWire())
        FocusEntries::mirrorIntoRef(entry, source);
    // Kept because the entry is moved into the list, and the id is needed to take it out after a
    // failed write.
    const QString entryId = entry.id();
    m_sources.placeMessage(*focus, std::move(entry));
    auto writing = m_sources.messageStore().insertMessage(focusId, stored);
    const bool written = co_await std::move(writing);
    if (written)
        co_return true;
    // An entry the store did not take would vanish at the next start: it is
    // not shown as filed.
    life.check();
    // The earlier pointer is not used after the suspension, since the conversation list may have
    // changed meanwhile. Matching by id leaves other entries alone.
    if (Conversation* now = m_sources.conversation(focusId))
        now->messages().removeIf([&](const Message& m) { return m.id() == entryId; });
    dropCopy();
    logState(u"error", u"focus_add_fail", Json { { "ref", stored.refWire().has_value() } });
    co_return false;
}

} // namespace velkani
