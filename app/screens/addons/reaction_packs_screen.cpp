/*
 * Backs the reaction packs page: it turns the installed packs and the fetched index into row maps
 * for QML, and runs refreshing, getting and removing as coroutines. refresh() fills m_index,
 * getting() keeps a download's share in m_progress and its failure sentence in m_messages, and
 * published() merges the three into rows when QML reads them. Nothing is cached for the view, so a
 * change to these members shows only after rebuild() emits changed(). The page can be destroyed
 * while a coroutine waits, so the coroutines hold a QPointer to the controller and test it before
 * touching members again.
 */
#include "app/screens/addons/reaction_packs_screen.h"

#include "app/data/sticker_packs.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/addons/addons_texts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/social/pack_family.h"

#include <QQuickItem>

#include <chrono>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Null while the app has no state. Callers ask again after a wait instead of keeping the pointer,
// since the state may have changed meanwhile.
PackFamily* packFamily()
{
    AppState* state = AppScope::instance().state();
    return state ? &state->media().packs() : nullptr;
}

} // namespace

ReactionPacksScreenController::ReactionPacksScreenController(QObject* parent) : QObject(parent)
{
    // Only the hook-up matters here: the returned state is dropped, and the readers look the
    // family up through packFamily().
    AppScope::maybeOf(this, &ReactionPacksScreenController::rebuild);
}

QString ReactionPacksScreenController::intro() const
{
    return u"Reaction loops and stickers drawn with a character's face. Packs are signed by Velkani and fetched from "_s
        + webOriginHost()
        + u" the way an app update is \u2014 no account, no token. What you send is sealed to the chat; what you "
          u"search and browse never leaves this phone."_s;
}

QString ReactionPacksScreenController::fromHeading() const
{
    return u"From "_s + webOriginHost();
}

QVariantList ReactionPacksScreenController::loaded() const
{
    QVariantList rows;
    if (const PackFamily* family = packFamily()) {
        for (const MmPack& pack : family->mmPacks())
            rows.append(QVariantMap { { u"id"_s, pack.id }, { u"name"_s, pack.name },
                { u"subtitle"_s, loadedPackSubtitle(pack, PackFamily::mmPackBytes(pack.id)) } });
    }
    return rows;
}

// The error is tested first, so a failed refresh hides an index fetched earlier. refresh() clears
// the error but leaves m_index, so the older rows come back while a new index is on its way.
QString ReactionPacksScreenController::publishedNote() const
{
    if (m_error)
        return *m_error;
    if (!m_index)
        return u"Checking\u2026"_s;
    if (m_index->empty())
        return u"No packs are published yet."_s;
    return {};
}

QVariantList ReactionPacksScreenController::published() const
{
    QVariantList rows;
    const PackFamily* family = packFamily();
    // Matches publishedNote(): rows appear only with an index and no error, so the note and the
    // rows never show together.
    if (m_error || !m_index || !family)
        return rows;
    for (const MmPackIndexEntry& entry : *m_index) {
        const auto progress = m_progress.find(entry.id);
        const auto message = m_messages.find(entry.id);
        // No entry in m_progress means no download, which differs from a share of 0: getting()
        // stores 0 at once, so the button changes before the first bytes arrive.
        const PackButton button
            = publishedPackButton(progress == m_progress.end() ? std::nullopt : std::optional<double>(progress->second),
                family->mmInstalledVersion(entry.id), entry.version);
        // A failure sentence takes the subtitle's place on its own row, and the other packs keep
        // theirs.
        rows.append(QVariantMap { { u"id"_s, entry.id }, { u"name"_s, entry.name },
            { u"subtitle"_s, message == m_messages.end() ? publishedPackSubtitle(entry) : message->second },
            { u"label"_s, button.label }, { u"pressable"_s, button.pressable } });
    }
    return rows;
}

void ReactionPacksScreenController::start(QQuickItem* context)
{
    // An empty packId becomes nullopt, so nothing is fetched beyond the index. The returned task
    // is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    refresh(
        NoticeSlot::messengerOf(context), false, m_packId.isEmpty() ? std::nullopt : std::optional<QString>(m_packId));
}

void ReactionPacksScreenController::refreshNow(QQuickItem* context)
{
    refresh(NoticeSlot::messengerOf(context), true, std::nullopt);
}

// Gives a copy, not a pointer into m_index, because a refresh may replace the vector while a
// download still needs the entry. Also nullopt before the first index has arrived.
std::optional<MmPackIndexEntry> ReactionPacksScreenController::entryOf(const QString& id) const
{
    if (m_index) {
        for (const MmPackIndexEntry& entry : *m_index) {
            if (entry.id == id)
                return entry;
        }
    }
    return std::nullopt;
}

// Fetches the index, then gets `thenGet` if the index lists it and it is not installed. The
// arguments are taken by value because they must outlive the caller's frame across the waits.
QCoro::Task<> ReactionPacksScreenController::refresh(
    QPointer<QQuickItem> messenger, bool force, std::optional<QString> thenGet)
{
    const QPointer<ReactionPacksScreenController> self = this;
    PackFamily* family = packFamily();
    if (!family)
        co_return;
    m_busy = true;
    m_error.reset();
    rebuild();
    try {
        // An age of 0 accepts no stored index, however recent; otherwise one up to kIndexAge old
        // will do.
        const std::chrono::milliseconds age = force ? std::chrono::milliseconds(0) : PackFamily::kIndexAge;
        auto fetching = family->mmFetchIndex(age);
        std::vector<MmPackIndexEntry> index = co_await std::move(fetching);
        if (!self)
            co_return;
        m_index = std::move(index);
        // Shows the new rows before the pack's download begins, which may take much longer than
        // the index.
        rebuild();
        const std::optional<MmPackIndexEntry> wanted = thenGet ? entryOf(*thenGet) : std::nullopt;
        if (wanted && packFamily() && !packFamily()->mmInstalledVersion(wanted->id)) {
            auto getting = this->getting(messenger, *wanted);
            // Awaited, unlike in get(), so m_busy stays true until this download has ended too.
            co_await std::move(getting);
        }
    } catch (const MmPackStoreException& error) {
        if (self)
            m_error = error.sentence();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"packs_refresh"_s, error);
    }
    // Reached after success and failure alike, so busy is cleared in both cases. The second test
    // is needed because the page may have closed during the download.
    if (!self)
        co_return;
    m_busy = false;
    rebuild();
}

void ReactionPacksScreenController::get(QQuickItem* context, const QString& id)
{
    const std::optional<MmPackIndexEntry> entry = entryOf(id);
    // The m_progress entry doubles as the mark of a running download. getting() sets it before its
    // first wait, so a second tap on the same pack already finds it and is ignored.
    if (!entry || m_progress.contains(id))
        return;
    getting(NoticeSlot::messengerOf(context), *entry);
}

// Downloads and installs one pack, reporting through m_progress and m_messages under its id. It
// handles its own failures, so a failed pack does not become the page's error in refresh().
QCoro::Task<> ReactionPacksScreenController::getting(QPointer<QQuickItem> messenger, MmPackIndexEntry entry)
{
    const QPointer<ReactionPacksScreenController> self = this;
    PackFamily* family = packFamily();
    if (!family)
        co_return;
    const QString id = entry.id;
    m_progress[id] = 0;
    // Drops the sentence of an earlier failed try, so the row has its normal subtitle again.
    m_messages.erase(id);
    rebuild();
    try {
        // Captures the QPointer rather than `this`, as the store may report progress after the
        // page has closed.
        MmPackStore::Progress progress = [self, id](qint64 received, qint64 expected) {
            if (!self)
                return;
            self->m_progress[id] = downloadShare(received, expected);
            self->rebuild();
        };
        auto fetching = family->mmGetPack(entry, std::move(progress));
        const QString name = co_await std::move(fetching);
        if (!self)
            co_return;
        NoticeSlot::instance()->messengerBrandSnack(
            messenger, name + u" is ready in the reaction tray"_s, u"success"_s);
    } catch (const MmPackStoreException& error) {
        if (self)
            m_messages[id] = error.sentence();
    } catch (const StickerPackError& error) {
        if (self)
            m_messages[id] = error.sentence();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"packs_get"_s, error);
        if (self)
            m_messages[id] = u"Could not install "_s + entry.name;
    }
    if (!self)
        co_return;
    // Ends the running state after success or failure; without it the row would stay in progress
    // and get() would refuse the pack from then on.
    m_progress.erase(id);
    rebuild();
}

void ReactionPacksScreenController::remove(QQuickItem* context, const QString& id)
{
    const PackFamily* family = packFamily();
    const MmPack* pack = family ? family->mmPack(id) : nullptr;
    // Passes the name by value: the pack belongs to the family and may be gone by the time the
    // dialog is answered.
    if (pack)
        removing(context, id, pack->name);
}

QCoro::Task<> ReactionPacksScreenController::removing(QPointer<QQuickItem> context, QString id, QString name)
{
    const QPointer<ReactionPacksScreenController> self = this;
    try {
        // Found before the dialog opens, because `context` may no longer exist when the final
        // notice is due.
        const QPointer<QQuickItem> messenger = NoticeSlot::messengerOf(context);
        auto asking = velkaniConfirm(context,
            ConfirmArgs { .title = u"Remove "_s + name + u'?',
                .body = u"Reactions from this pack that are already in your chats show a \"get the pack\" tile until "
                        u"it is back. You can get it again here any time."_s,
                .confirmLabel = u"Remove"_s,
                .icon = u"delete"_s,
                .danger = true });
        const bool confirmed = co_await std::move(asking);
        // Looked up only after the answer, since the state can change while the dialog is open.
        PackFamily* family = packFamily();
        if (!confirmed || !self || !family)
            co_return;
        auto removal = family->removeStickerPack(id);
        co_await std::move(removal);
        if (!self)
            co_return;
        rebuild();
        NoticeSlot::instance()->messengerBrandSnack(messenger, name + u" removed"_s, u"success"_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"packs_remove"_s, error);
    }
}

} // namespace velkani
