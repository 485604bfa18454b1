#include "app/state/messages/focus_collections.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/velkani_storage.h"
#include "app/models/media_album.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_announce.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

bool fileable(const Message& message)
{
    return !message.deleted() && !message.viewOnce() && !message.mediaGone() && message.mediaKind() != MediaKind::poll;
}

} // namespace

FocusCollections::FocusCollections(AppState& state)
    : m_state(state), m_entries(state), m_refs(state, [&state] { state.notifyListeners(); })
{
}

QCoro::Task<std::optional<Conversation>> FocusCollections::create(QString name)
{
    const QString trimmed = name.trimmed();
    if (OfficialAccount::isReservedName(trimmed))
        co_return std::nullopt;
    QList<Conversation>* conversations = m_state.loadedConversations();
    if (!conversations)
        co_return std::nullopt;
    const Contact contact(u"f:"_s + m_state._newWireId(), trimmed.isEmpty() ? kDefaultName : trimmed, kHandle, false,
        std::nullopt, false);
    const Conversation focus(contact, {}, 0, true, std::nullopt, Clock::instance().nowMs());
    conversations->prepend(focus);
    const QPointer<AppState> state(&m_state);
    try {
        auto writing = m_state.messageStore().upsertContact(contact, 0, 0);
        co_await std::move(writing);
        alive(state)._log(u"msg"_s, u"focus_created"_s);
        m_state.notifyListeners();
    } catch (const StateGone&) {
        co_return std::nullopt;
    }
    co_return focus;
}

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
    if (MediaAlbum::renders(message) && !m_state.mediaSend().singleMediaItemMode()) {
        const QList<Message> members = m_state.mediaSend()._albumOf(message);
        if (members.size() >= 2) {
            auto filing = addAlbum(members, std::move(focusId), std::move(from));
            co_return co_await std::move(filing);
        }
    }
    if (!fileable(message))
        co_return false;
    if (!m_state.canForward(message)) {
        m_state._log(u"trust"_s, u"focus_add_blocked"_s, Json { { "wire", message.wireId().value_or(QString()) } });
        co_return false;
    }
    if (!m_state.loadedConversation(focusId))
        co_return false;
    const QPointer<AppState> state(&m_state);
    try {
        std::optional<Message> entry = m_entries.refFor(message, from, std::nullopt);
        const bool isRef = entry.has_value();
        if (entry && holdsSource(focusId, *entry))
            co_return true;
        if (!entry) {
            auto copying = m_entries.copyFor(message, from, std::nullopt);
            entry = co_await std::move(copying);
            alive(state);
        }
        if (!entry)
            co_return false;
        const MediaKind kind = entry->mediaKind();
        auto filing = file(focusId, std::move(*entry), message);
        const bool filed = co_await std::move(filing);
        if (!filed)
            co_return false;
        alive(state)._log(
            u"msg"_s, u"focus_add"_s, Json { { "kind", MediaAnnounce::kindName(kind) }, { "ref", isRef } });
        m_state.notifyListeners();
        co_return true;
    } catch (const StateGone&) {
        co_return false;
    }
}

QCoro::Task<bool> FocusCollections::addAlbum(QList<Message> members, QString focusId, FiledFrom from)
{
    if (!m_state.loadedConversation(focusId))
        co_return false;
    QList<Message> eligible;
    for (const Message& m : members) {
        const bool hasFile = m.mediaPath() && !m.mediaPath()->isEmpty();
        if (fileable(m) && hasFile && m_state.canForward(m))
            eligible.append(m);
    }
    if (eligible.isEmpty()) {
        const std::optional<QString> wire = members.isEmpty() ? std::nullopt : members.first().wireId();
        m_state._log(u"trust"_s, u"focus_add_blocked"_s, Json { { "wire", wire.value_or(QString()) } });
        co_return false;
    }
    const qint64 n = eligible.size();
    const std::optional<QString> albumId = n >= 2 ? std::optional<QString>(MediaAlbum::newId()) : std::nullopt;
    const QPointer<AppState> state(&m_state);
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
                alive(state);
            }
            if (!entry)
                continue;
            if (entry->refWire() && holdsSource(focusId, *entry)) {
                held = true;
                continue;
            }
            auto filing = file(focusId, std::move(*entry), item);
            const bool filed = co_await std::move(filing);
            alive(state);
            count += filed ? 1 : 0;
        }
        m_state._log(u"msg"_s, u"focus_add"_s, Json { { "kind", "album" }, { "n", count } });
        m_state.notifyListeners();
        co_return count > 0 || held;
    } catch (const StateGone&) {
        co_return false;
    }
}

QCoro::Task<bool> FocusCollections::file(QString focusId, Message entry, Message source)
{
    const Message stored = entry;
    // A copy that is not filed leaves no sealed file behind.
    const auto dropCopy = [&stored] {
        if (!stored.refWire())
            VelkaniStorage::instance().deleteSealed(stored.mediaPath());
    };
    Conversation* focus = m_state.loadedConversation(focusId);
    if (!focus) {
        dropCopy();
        co_return false;
    }
    const QPointer<AppState> state(&m_state);
    if (entry.refWire())
        FocusEntries::mirrorIntoRef(entry, source);
    const QString entryId = entry.id();
    m_state.placement().placeMessage(*focus, std::move(entry));
    auto writing = m_state.messageStore().insertMessage(focusId, stored);
    const bool written = co_await std::move(writing);
    if (written)
        co_return true;
    // An entry the store did not take would vanish at the next start: it is
    // not shown as filed.
    if (Conversation* now = alive(state).loadedConversation(focusId))
        now->messages().removeIf([&](const Message& m) { return m.id() == entryId; });
    dropCopy();
    m_state._log(u"error"_s, u"focus_add_fail"_s, Json { { "ref", stored.refWire().has_value() } });
    co_return false;
}

} // namespace velkani
