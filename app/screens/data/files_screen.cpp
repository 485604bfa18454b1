/*
 * Backs the Data tab: gathers media, documents, voice notes, links and pings from all chats or
 * one, shapes them for QML, and acts on taps. Control runs through `rebuild`, which reads the
 * shared state, settles the scope and a jump to a ping, collects the lists, has `m_hub` group the
 * section's items and `m_rows` flatten them, builds the ping cards, then emits `changed`. Choices
 * made on the page are stored here or in `m_hub`, whose signal leads back to `rebuild`. Actions
 * that ask or load are coroutines, holding the screen through a QPointer and their item as a copy,
 * since either may be gone once the wait ends.
 */
#include "app/screens/data/files_screen.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/media/view/sealed_audio_row.h"
#include "app/screens/conversation/bodies/external_link.h"
#include "app/screens/data/data_row_facts.h"
#include "app/screens/data/ping_detail.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/document_actions.h"
#include "app/screens/media/forward_picker.h"
#include "app/screens/media/media_pager.h"
#include "app/screens/media/media_viewer.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/appearance/card_prefs.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"

#include <QDateTime>
#include <QScopedValueRollback>
#include <QTimer>

#include <array>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The fixed texts and icon of one section. `kSections` is indexed by the section number, so its
// entries must stay in the order of the section constants, which is also the order of the counts
// in `chips`.
struct SectionFace {
    const char16_t* chip;
    const char16_t* icon;
    // Handed to the hub by `rebuild` along with the section's list.
    const char16_t* noun;
    // Shown by `emptyText`, which returns before reading it in the Pings section; `pingsEmptyText`
    // words that case.
    const char16_t* empty;
};

// The kit's nearest line icons stand for the sections' glyphs.
constexpr std::array<SectionFace, 5> kSections { {
    { u"Media", u"videocam", u"Media", u"Photos and videos you send\nor receive will appear here." },
    { u"Docs", u"copy", u"Doc", u"Documents and files you share\nwill appear here." },
    { u"Voice", u"phone", u"Voice", u"Voice notes you exchange\nwill appear here." },
    { u"Links", u"share", u"Link", u"Links you send or receive\nwill appear here." },
    { u"Pings", u"notifications_off", u"Ping", u"" },
} };

// Gives the stored indexes the same item type as the lists the hub takes, in the order the store
// returned them.
QList<HubItem> withContacts(const QList<std::pair<Message, Contact>>& pairs)
{
    QList<HubItem> items;
    items.reserve(pairs.size());
    for (const auto& [message, contact] : pairs)
        items.append(HubItem { message, contact });
    return items;
}

// The key QML gets from `directions` and hands back to `setDirection`, which compares it with
// these same texts. Two directions must not share a name, or one choice would set both in turn.
QString directionName(HubDirection direction)
{
    switch (direction) {
    case HubDirection::sent:
        return u"sent"_s;
    case HubDirection::received:
        return u"received"_s;
    case HubDirection::all:
        return u"all"_s;
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new direction is left out.
    return {};
}

// Text for the reader only. The key sent to QML and back is `hubSortName`, so a label can be
// reworded without breaking `setSort` or `setPingOrder`.
QString sortLabel(HubSort sort)
{
    switch (sort) {
    case HubSort::date:
        return u"By Date"_s;
    case HubSort::week:
        return u"By Week"_s;
    case HubSort::month:
        return u"By Month"_s;
    case HubSort::year:
        return u"By Year"_s;
    case HubSort::handle:
        return u"By :Handles"_s;
    }
    return {};
}

} // namespace

// Both signals lead straight to `rebuild`, which does nothing until `componentComplete` has run,
// so a notice that arrives while QML is still making the object is harmless.
FilesScreenState::FilesScreenState(QObject* parent) : QObject(parent)
{
    connect(&m_hub, &DataHubController::changed, this, &FilesScreenState::rebuild);
    connect(static_cast<ChangeNotifier*>(&CardPrefs::instance()), &ChangeNotifier::changed, this,
        &FilesScreenState::rebuild);
    // Started but not awaited: the constructor cannot suspend, so the page may be built before the
    // card preferences are in.
    auto loading = CardPrefs::instance().ensureLoaded();
    Q_UNUSED(loading);
}

FilesScreenState::~FilesScreenState() = default;

// QML has set the initial properties by now. Setters called earlier stored their value and their
// `rebuild` returned at the `m_complete` check, so this one build takes them all in together.
void FilesScreenState::componentComplete()
{
    m_complete = true;
    rebuild();
}

// May be null, so callers check it. `rebuild` goes along as the callback for the scope's notices.
AppState* FilesScreenState::state()
{
    return AppScope::maybeOf(this, &FilesScreenState::rebuild);
}

// Out-of-range numbers are dropped, which keeps the `kSections.at(m_section)` lookups within the
// table. Choosing the current section again costs no rebuild.
void FilesScreenState::setSection(int section)
{
    if (section < media || section > pings || section == m_section)
        return;
    m_section = section;
    rebuild();
}

void FilesScreenState::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    rebuild();
}

// Recomputes everything the page shows, in an order that matters: the scope and a ping jump come
// first because they decide section, filter and picks, the hub is configured next, and the rows
// are made from the hub's groups after that. `changed` goes out last, so QML reads a finished set
// of values.
void FilesScreenState::rebuild()
{
    // `m_building` stops recursion: the hub's `changed` is connected to this method, and an index
    // load that finishes without suspending calls it too. Such inner calls return at once, and the
    // outer build goes on with the values they left.
    if (!m_complete || m_building)
        return;
    const QScopedValueRollback building(m_building, true);
    AppState* s = state();
    // Before the store has loaded the chats there is nothing to collect; the
    // state's notice once it has brings the next rebuild.
    if (!s || !s->loadedConversations()) {
        Q_EMIT changed();
        return;
    }
    // Comes before `collectData`, so an index that is ready immediately is already used by this
    // build.
    requestIndexes(*s);
    readScope(*s);
    takePingJump(*s);
    m_hub.setAcrossAllChats(!m_scope);
    // Display names by contact id, worked out afresh at each build so that a renamed chat reaches
    // the group headings.
    m_names.clear();
    for (const Conversation& conversation : s->conversations())
        m_names.insert(conversation.contact().id(), s->contacts().contactDisplay(conversation));
    m_lists = collectData(*s, m_scope, m_search, m_mediaIndex, m_linkIndex);
    // The chip counts open pings within the scope, whatever the ping filter, the picked chats or
    // the search say. With five pings, two of them done, and no scope, it shows 3.
    m_pingCount = std::count_if(s->chats().pings().begin(), s->chats().pings().end(),
        [this](const Ping& ping) { return !ping.done && (!m_scope || ping.conversationId == *m_scope); });
    const QPointer<FilesScreenState> self = this;
    // The Pings section gives the hub an empty list, because its cards come from `buildPings` and
    // not from the hub's groups. The callback holds a QPointer since it may be called after the
    // screen is gone.
    m_hub.configure(m_section == media, m_section == pings ? QList<HubItem>() : sectionList(),
        QString::fromUtf16(kSections.at(m_section).noun), [self] {
            // Deleted items leave the stored indexes too: read them again.
            if (self) {
                // Without this reset `requestIndexes` would return early and the old indexes would
                // go on listing the deleted items.
                self->m_indexesRequested = false;
                self->rebuild();
            }
        });
    // Must follow `configure`: the rows are laid out from the hub's groups, and `grid` asks the
    // hub which view is on.
    m_rows.rebuild(s, m_hub, m_names, grid(), m_section == links);
    buildPings(*s);
    Q_EMIT changed();
}

// Starts both loads once, not at every rebuild. The flag is set before the loads because each of
// them ends in a `rebuild`, which comes back here and would otherwise start them over without end.
void FilesScreenState::requestIndexes(AppState& s)
{
    if (m_indexesRequested)
        return;
    m_indexesRequested = true;
    loadMediaIndex(&s);
    loadLinkIndex(&s);
}

// Fills `m_mediaIndex` and rebuilds. If the read throws, the index keeps its former value, and
// `m_indexesRequested` stays set, so the load is not repeated until a bulk delete resets the flag.
QCoro::Task<> FilesScreenState::loadMediaIndex(QPointer<AppState> s)
{
    const QPointer<FilesScreenState> self = this;
    QList<std::pair<Message, Contact>> loaded;
    try {
        auto loading = s->messages().loadMediaIndex();
        loaded = co_await std::move(loading);
    } catch (const std::exception& error) {
        // The loaded chats' media still show.
        EventLog::instance().logError(u"media_index_fail"_s, error);
        // Shown once the page is on screen: the first build runs while it is made.
        if (self)
            QTimer::singleShot(0, self, [self] {
                if (self->m_page)
                    NoticeSlot::instance()->show(
                        self->m_page, u"Could not read all media stored on this device."_s, u"error"_s);
            });
        co_return;
    }
    // The screen can be closed during the read; from here on its members are reached only through
    // the guarded pointer.
    if (!self)
        co_return;
    self->m_mediaIndex = withContacts(loaded);
    self->rebuild();
}

// The counterpart of `loadMediaIndex` for links. The two run independently, and whichever finishes
// first rebuilds with what it has.
QCoro::Task<> FilesScreenState::loadLinkIndex(QPointer<AppState> s)
{
    const QPointer<FilesScreenState> self = this;
    auto loading = s->messages().loadLinkIndex();
    const QList<std::pair<Message, Contact>> loaded = co_await std::move(loading);
    if (!self)
        co_return;
    self->m_linkIndex = withContacts(loaded);
    self->rebuild();
}

// Settles which chat the tab is limited to. A scope naming a chat that cannot be found counts as
// no scope, so the page falls back to all chats and does not stay limited to a missing one.
void FilesScreenState::readScope(AppState& s)
{
    const std::optional<QString>& asked = s.chats().dataScope();
    const Conversation* chat = asked ? s.messages().focusConvoFor(*asked) : nullptr;
    m_scope = chat ? asked : std::nullopt;
    // Picks made under the former scope could name items the new one does not list, so they are
    // dropped. Comparing with `m_lastScope` keeps them through ordinary rebuilds.
    if (m_scope != m_lastScope) {
        m_lastScope = m_scope;
        if (m_hub.selecting())
            m_hub.dropPicksQuietly();
    }
    m_scopeName = chat ? s.contacts().contactDisplay(*chat) : QString();
    m_scopeNickname = chat ? chat->contact().nickname() : QString();
    m_scopeAvatar = chat ? s.chats().peerAvatarPathFor(chat->contact().accountId()).value_or(QString()) : QString();
}

// Turns to the Pings section when a jump to a ping has been asked for. It runs early in `rebuild`
// because the rest of the build reads the section, filter and highlight set here. If the ping no
// longer exists, the section still changes but nothing is highlighted.
void FilesScreenState::takePingJump(AppState& s)
{
    const std::optional<QString> id = s.chats().takeNavToPing();
    if (!id)
        return;
    m_section = pings;
    const std::optional<Ping> ping = s.chats().pingById(*id);
    if (!ping)
        return;
    m_highlightedPing = *id;
    // A done ping does not belong among the upcoming ones, so the filter is widened to make its
    // card appear.
    if (ping->done)
        m_pingFilter = PingFilter::all;
    // Put off to the next turn of the event loop: the cards are not built yet, and QML learns of
    // them from the `changed` at the end of this rebuild.
    QTimer::singleShot(0, this, [this] { Q_EMIT scrollToPing(highlightKey()); });
    // The id is captured by value and compared when the time is up. If a jump to ping B followed
    // one to ping A, the end of A's time leaves B's highlight alone.
    m_highlightEnd = Clock::instance().schedule(kHighlightFor, [this, id = *id] {
        if (m_highlightedPing != id)
            return;
        m_highlightedPing.clear();
        rebuild();
    });
}

// The collected list behind the current section. Media is the default case and Pings would land
// there too, so callers test for Pings first.
const QList<HubItem>& FilesScreenState::sectionList() const
{
    switch (m_section) {
    case docs:
        return m_lists.docs;
    case voice:
        return m_lists.voice;
    case links:
        return m_lists.links;
    default:
        return m_lists.media;
    }
}

// Follows the order of `kSections`; the counts array has to be kept in step by hand when a section
// is added or moved.
QVariantList FilesScreenState::chips() const
{
    const std::array<qsizetype, 5> counts { m_lists.media.size(), m_lists.docs.size(), m_lists.voice.size(),
        m_lists.links.size(), m_pingCount };
    QVariantList chips;
    for (size_t i = 0; i < kSections.size(); ++i)
        chips.append(QVariantMap { { u"label"_s, QString::fromUtf16(kSections[i].chip) },
            { u"icon"_s, QString::fromUtf16(kSections[i].icon) }, { u"count"_s, int(counts[i]) } });
    return chips;
}

QString FilesScreenState::sectionName() const
{
    return QString::fromUtf16(kSections.at(m_section).chip);
}

QString FilesScreenState::selectedTitle() const
{
    return QString::number(m_hub.picked().size()) + tx(u" selected"_s);
}

// Judged by the collected list, before the hub applies its own choices such as the direction.
QString FilesScreenState::emptyText() const
{
    if (m_section == pings || !sectionList().isEmpty())
        return {};
    return QString::fromUtf16(kSections.at(m_section).empty);
}

bool FilesScreenState::grid() const
{
    return m_section == media && m_hub.view() == HubView::grid;
}

QString FilesScreenState::viewTooltip() const
{
    return grid() ? u"Switch to list"_s : u"Switch to grid"_s;
}

// One entry per direction, each with its own count, so the menu can show what a choice would leave
// before it is made.
QVariantList FilesScreenState::directions() const
{
    QVariantList entries;
    for (const HubDirection direction : { HubDirection::sent, HubDirection::received, HubDirection::all })
        entries.append(QVariantMap { { u"name"_s, directionName(direction) }, { u"label"_s, m_hub.dirLabel(direction) },
            { u"count"_s, int(m_hub.countFor(direction)) }, { u"current"_s, direction == m_hub.direction() } });
    return entries;
}

QVariantList FilesScreenState::sorts() const
{
    // The hub decides which sorts are on offer. `current` compares with the effective sort, so the
    // mark shows what is applied.
    QVariantList entries;
    for (const HubSort sort : m_hub.sorts())
        entries.append(QVariantMap { { u"name"_s, hubSortName(sort) }, { u"label"_s, sortLabel(sort) },
            { u"current"_s, sort == m_hub.effectiveSort() } });
    return entries;
}

// The keys are the action names `voiceAction` accepts, so a button can pass its key straight back;
// `remove` goes by "delete" there.
QVariantMap FilesScreenState::voiceActions() const
{
    const CardPrefs& prefs = CardPrefs::instance();
    return { { u"rename"_s, prefs.shows(VoiceCardAction::rename) },
        { u"forward"_s, prefs.shows(VoiceCardAction::forward) }, { u"share"_s, prefs.shows(VoiceCardAction::share) },
        { u"delete"_s, prefs.shows(VoiceCardAction::remove) } };
}

// Transparent stands for "no colour chosen", which lets QML bind to a plain colour without a
// separate test.
QColor FilesScreenState::colourOf(int kind) const
{
    const std::optional<Argb> colour = CardPrefs::instance().colour(DataCardKind(kind));
    return colour ? QColor::fromRgba(*colour) : QColor(Qt::transparent);
}

QColor FilesScreenState::voiceColour() const
{
    return colourOf(int(DataCardKind::voice));
}

QColor FilesScreenState::linksColour() const
{
    return colourOf(int(DataCardKind::links));
}

QColor FilesScreenState::pingsColour() const
{
    return colourOf(int(DataCardKind::pings));
}

// ---- items ------------------------------------------------------------------

const HubItem* FilesScreenState::itemOf(const QString& messageId) const
{
    return m_rows.find(messageId);
}

// Returns a copy, which a coroutine can keep while it waits, where a pointer into the state's list
// might not last. A value also tells the caller that `state()` was not null at that moment.
std::optional<Conversation> FilesScreenState::chatOf(const HubItem& item)
{
    AppState* s = state();
    const Conversation* chat = s ? s->messages().focusConvoFor(item.contact.id()) : nullptr;
    return chat ? std::optional<Conversation>(*chat) : std::nullopt;
}

// While items are being picked a tap changes the picks; otherwise it opens the item. An id no
// longer among the rows is ignored.
void FilesScreenState::tap(const QString& messageId)
{
    if (m_hub.selecting()) {
        m_hub.toggle(messageId);
        return;
    }
    if (const HubItem* item = itemOf(messageId))
        open(*item);
}

// Begins a selection with this item. Once one is under way it does nothing, so a long press cannot
// undo a pick.
void FilesScreenState::longPress(const QString& messageId)
{
    if (!m_hub.selecting())
        m_hub.toggle(messageId);
}

// Picks the whole group unless all of it is picked already, in which case it clears the group.
// With two of three items picked, `all` is false and the third is added; the next call finds all
// three picked and unpicks them.
void FilesScreenState::pickGroup(int group)
{
    const QStringList ids = m_rows.groupIds(group);
    const bool all = std::all_of(ids.begin(), ids.end(), [this](const QString& id) { return m_hub.isPicked(id); });
    m_hub.setPicked(ids, !all);
}

// What opens depends on the section as well as the kind of media: a photo listed under Links falls
// through the switch and opens its first link, not the pager. In the Voice section a tap opens
// nothing, as those cards have their own actions.
void FilesScreenState::open(const HubItem& item)
{
    switch (item.message.mediaKind()) {
    case MediaKind::image:
    case MediaKind::video:
        if (m_section == media) {
            openPager(item);
            return;
        }
        break;
    case MediaKind::file:
        if (m_section == docs) {
            openDocumentAsking(m_page, state(), item.message);
            return;
        }
        break;
    default:
        break;
    }
    if (m_section == links)
        openLink(linkCardFacts(item.message).firstLink);
}

// Opens the full-screen pager on the tapped item, with the rest of the list to swipe through.
void FilesScreenState::openPager(const HubItem& tapped)
{
    // The pager's items are the ones shown, in the order shown.
    PagerItems pager;
    for (const HubGroup& group : m_hub.groups())
        for (const HubItem& item : group.items)
            if (isPagerMedia(item.message))
                pager.items.append({ item.contact.id(), item.message });
    // The start is a position in the filtered list, not in the groups. If the groups hold A, B and
    // C, B is not pager media and C is tapped, the pager gets A and C with start 1.
    const auto at = std::find_if(pager.items.cbegin(), pager.items.cend(),
        [&tapped](const PagerItem& item) { return item.message.id() == tapped.message.id(); });
    // The tapped item may be missing from the hub's groups; the pager then opens with that item
    // alone.
    if (at == pager.items.cend())
        pager.items = { { tapped.contact.id(), tapped.message } };
    else
        pager.start = int(at - pager.items.cbegin());
    const QPointer<FilesScreenState> self = this;
    // The pager is a page of its own and may call back after this screen has gone, hence the
    // QPointer and the page passed in for the question.
    pager.onDelete = [self](QQuickItem* page, PagerItem item) { return deleteFromViewer(self, page, std::move(item)); };
    HomeRoutes::instance()->pushPage(m_page, u"MediaPagerScreen"_s, { { u"itemList"_s, QVariant::fromValue(pager) } });
}

// Asks, then deletes, and answers true only when the delete was carried out. A refusal, a missing
// page, state or chat gives false. It works without the screen: `self` is needed just to tidy the
// list behind the pager.
QCoro::Task<bool> FilesScreenState::deleteFromViewer(
    QPointer<FilesScreenState> self, QPointer<QQuickItem> page, PagerItem item)
{
    if (!page)
        co_return false;
    auto confirming = velkaniConfirm(page,
        { .title = item.message.mediaKind() == MediaKind::video ? u"Delete this video?"_s : u"Delete this photo?"_s,
            .body = DataHubController::removedHereOnlyText(),
            .confirmLabel = u"Delete"_s,
            .icon = u"delete"_s,
            .danger = true });
    const bool confirmed = co_await std::move(confirming);
    // Taken from the scope's instance and not from `self->state()`, because the screen may be gone
    // by now. State and chat are both looked up after the answer, so nothing found before the wait
    // is relied on.
    AppState* s = AppScope::instance().state();
    const Conversation* chat = confirmed && s ? s->messages().focusConvoFor(item.contactId) : nullptr;
    if (!chat)
        co_return false;
    // The message may be known only from the stored index: the delete takes
    // its row and file all the same.
    s->messages().deleteForMe(*chat, item.message);
    // Out of the stored index too, so it does not come back from there.
    if (self && self->m_mediaIndex) {
        self->m_mediaIndex->removeIf(
            [&item](const HubItem& listed) { return listed.message.id() == item.message.id(); });
        self->rebuild();
    }
    co_return true;
}

// The reverse of `directionName`. A name that matches none leaves the direction as it was.
void FilesScreenState::setDirection(const QString& name)
{
    for (const HubDirection direction : { HubDirection::all, HubDirection::sent, HubDirection::received })
        if (directionName(direction) == name)
            m_hub.setDirExact(direction);
}

// An unknown name changes nothing. There is no `rebuild` call here, since the hub's `changed`
// signal is connected to it.
void FilesScreenState::setSort(const QString& name)
{
    if (const std::optional<HubSort> sort = hubSortNamed(name))
        m_hub.setSort(*sort);
}

void FilesScreenState::openLink(const QString& url)
{
    if (!url.isEmpty())
        ExternalLink::openExternalLink(m_page, QUrl(url));
}

void FilesScreenState::resetScope()
{
    confirmResetScope();
}

// Asks before widening the tab to all chats. The scope lives in the shared chats state, not in
// this screen, so it is cleared there and `readScope` picks up the result at the next build.
QCoro::Task<> FilesScreenState::confirmResetScope()
{
    const QPointer<FilesScreenState> self = this;
    const QPointer<QQuickItem> page = m_page;
    auto confirming = velkaniConfirm(page,
        { .title = u"Show all data?"_s,
            .body = u"Data Tab will now render all the data on this device."_s,
            .confirmLabel = u"Confirm"_s,
            .icon = u"search"_s });
    const bool confirmed = co_await std::move(confirming);
    if (!confirmed || !self || !page)
        co_return;
    // Fetched after the answer, as the state may have gone while the question was open.
    if (AppState* s = self->state())
        s->chats().clearDataScope();
}

// ---- bulk actions -------------------------------------------------------------

void FilesScreenState::run(const QString& action)
{
    m_hub.run(m_page, state(), action);
}

// ---- cards --------------------------------------------------------------------

void FilesScreenState::buildPreview(const QString& messageId)
{
    if (const HubItem* item = itemOf(messageId))
        runBuildPreview(*item);
}

// Takes the item by value: `itemOf` points into the rows' groups, and a rebuild during the wait
// replaces those. The same holds for the other coroutines here that take a `HubItem`.
QCoro::Task<> FilesScreenState::runBuildPreview(HubItem item)
{
    const QPointer<FilesScreenState> self = this;
    QPointer<AppState> s = state();
    const std::optional<Conversation> chat = chatOf(item);
    if (!s || !chat)
        co_return;
    auto building = s->media().buildCardForSent(*chat, item.message);
    const bool built = co_await std::move(building);
    if (!self)
        co_return;
    // The rebuild makes the rows work out their facts again, so the new card can appear in place.
    if (built)
        self->rebuild();
    else if (self->m_page)
        NoticeSlot::instance()->show(self->m_page, u"No preview could be built for this link."_s, u"error"_s);
}

// Maps the keys from `voiceActions` to their handlers. An unknown action or an id no longer listed
// does nothing.
void FilesScreenState::voiceAction(const QString& messageId, const QString& action)
{
    const HubItem* item = itemOf(messageId);
    if (!item)
        return;
    if (action == u"rename")
        renameVoice(*item);
    else if (action == u"forward")
        showForwardPickerMulti(m_page, item->contact.id(), { item->message.id() });
    else if (action == u"share")
        shareVoice(*item);
    else if (action == u"delete")
        deleteVoice(*item);
}

QCoro::Task<> FilesScreenState::renameVoice(HubItem item)
{
    const QPointer<FilesScreenState> self = this;
    auto prompting = velkaniPrompt(m_page,
        { .title = u"Rename voice note"_s,
            .icon = u"edit"_s,
            .hint = u"e.g. Directions to the venue"_s,
            .initial = item.message.mediaName().value_or(QString()),
            .maxLength = 60 });
    const std::optional<QString> name = co_await std::move(prompting);
    // Only a missing answer stops the rename; an empty text is an answer and is passed on.
    if (!name || !self)
        co_return;
    if (AppState* s = self->state())
        s->media().renameMedia(item.contact.id(), item.message, *name);
    self->rebuild();
}

QCoro::Task<> FilesScreenState::deleteVoice(HubItem item)
{
    const QPointer<FilesScreenState> self = this;
    auto confirming = velkaniConfirm(m_page,
        { .title = u"Delete voice note?"_s,
            .body = u"Removes it from this device only."_s,
            .confirmLabel = u"Delete"_s,
            .icon = u"delete"_s,
            .danger = true });
    const bool confirmed = co_await std::move(confirming);
    if (!confirmed || !self)
        co_return;
    // `chatOf` gives a value only when `state()` is not null, and nothing waits in between, so the
    // state can be used on the next line without another check.
    if (const std::optional<Conversation> chat = self->chatOf(item))
        self->state()->messages().deleteForMe(*chat, item.message);
    self->rebuild();
}

// Makes the player for one voice note, with `owner` as its parent, or returns null when the owner,
// item or state is missing. Its callbacks capture the message by value and the state by QPointer,
// because the row may outlive both the list item and the state.
QObject* FilesScreenState::voiceRow(QQuickItem* owner, const QString& messageId)
{
    const HubItem* item = itemOf(messageId);
    AppState* s = state();
    if (!owner || !item || !s)
        return nullptr;
    auto* row = new SealedAudioRow(owner);
    const QPointer<AppState> guard = s;
    const Message message = item->message;
    // Yields the path of a temporary plain copy of the note; `release` below hands that same path
    // back for disposal, so the two must be kept as a pair.
    row->load = [guard, message]() -> QCoro::Task<std::optional<QString>> {
        if (!guard)
            co_return std::nullopt;
        auto copying = guard->media().mediaTmpPlain(message, false);
        const std::optional<QString> path = co_await std::move(copying);
        co_return path;
    };
    row->release = [guard](const QString& path) {
        if (guard)
            guard->media().disposeTmpCopy(path);
    };
    row->headerBytes = [guard, message]() -> QCoro::Task<std::optional<QByteArray>> {
        if (!guard)
            co_return std::nullopt;
        auto reading = guard->media().mediaBytes(message);
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        co_return bytes;
    };
    row->setTitle(message.mediaName().value_or(tx(u"Voice note"_s)));
    row->setKnownDurationMs(-1);
    row->setProbeKey(message.id());
    row->setPlaybackKind(u"voice"_s);
    // Comes last, so that the callbacks, title and keys are all in place before the row begins its
    // work.
    row->start();
    return row;
}

// The item stays in the coroutine's frame until the sharing ends, so the message outlasts a
// rebuild of the list.
QCoro::Task<> FilesScreenState::shareVoice(HubItem item)
{
    QPointer<AppState> s = state();
    if (!s)
        co_return;
    auto sharing = shareSealedMedia(m_page, s, item.message);
    co_await std::move(sharing);
}

// ---- Pings --------------------------------------------------------------------

void FilesScreenState::buildPings(AppState& s)
{
    // Picked chats do not count while the tab is limited to one chat, yet `m_pingPicked` itself is
    // kept, so the choice is back once the scope is cleared.
    const QSet<QString> picked = m_scope ? QSet<QString>() : m_pingPicked;
    // The grouping in use is worked out anew from the stored one, so a scope can alter it without
    // overwriting what was chosen.
    const HubSort grouping = effectiveSort(m_pingGrouping, !m_scope);
    // One reading of the clock for every card, so its pill and its colours agree.
    const qint64 now = Clock::instance().nowMs();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Taken before any filter, so that `pingsEmptyText` can tell "none match" from "none at all".
    m_anyPings = !s.chats().pings().isEmpty();
    m_pingGroups.clear();
    const QList<Ping> shown = pingsShown(s.chats().pings(), m_pingFilter, m_pingSort, m_search, picked, m_scope);
    for (const PingGroup& group : velkani::pingGroups(shown, grouping, now, zone)) {
        QVariantList cards;
        for (const Ping& ping : group.pings)
            cards.append(pingCard(s, ping, now, zone));
        QVariantMap heading { { u"key"_s, group.key }, { u"label"_s, group.label }, { u"avatar"_s, false },
            { u"pings"_s, cards } };
        // A group that carries a chat id gets that chat's current name as its heading. If the chat
        // is gone, a fixed text takes its place and `avatar` stays false, so QML must not expect
        // the initials or photo keys.
        if (group.chatId) {
            const Conversation* chat = s.messages().focusConvoFor(*group.chatId);
            heading.insert(u"label"_s, chat ? s.contacts().contactDisplay(*chat) : tx(u"A chat no longer here"_s));
            if (chat) {
                heading.insert(u"avatar"_s, true);
                heading.insert(u"initials"_s, Contact::initialsOf(chat->contact().nickname()));
                heading.insert(
                    u"avatarPath"_s, s.chats().peerAvatarPathFor(chat->contact().accountId()).value_or(QString()));
                // The id's prefix tells the kind of chat: "g:" sets the group mark and "f:" the
                // focus mark.
                heading.insert(u"group"_s, group.chatId->startsWith(u"g:"_s));
                heading.insert(u"focus"_s, group.chatId->startsWith(u"f:"_s));
            }
        }
        m_pingGroups.append(heading);
    }
    m_pingHandlesLine.clear();
    if (m_scope || m_pingPicked.isEmpty())
        return;
    QStringList names;
    for (const QString& id : m_pingPicked)
        if (const Conversation* chat = s.messages().focusConvoFor(id))
            names.append(s.contacts().contactDisplay(*chat));
    // A QSet has no dependable order; sorting keeps the line from changing between rebuilds.
    names.sort();
    // Picked chats that can no longer be found are left out of the names. If that leaves none, a
    // general wording is used, so the line still tells that a choice is limiting the list.
    m_pingHandlesLine = tx(u"Pings from "_s) + (names.isEmpty() ? tx(u"the picked :Handles"_s) : names.join(u", "_s));
}

// All the facts of one card, worked out at build time from the caller's single reading of the
// clock. The highlighted ping gets the key that `scrollToPing` names, in place of its usual one,
// so QML can find the card to scroll to.
QVariantMap FilesScreenState::pingCard(AppState& s, const Ping& ping, qint64 now, const QTimeZone& zone) const
{
    const Conversation* chat = s.messages().focusConvoFor(ping.conversationId);
    return { { u"id"_s, ping.id },
        { u"key"_s, ping.id == m_highlightedPing ? highlightKey() : u"ping-card-"_s + ping.id },
        { u"title"_s, pingTitle(ping) }, { u"action"_s, ping.action }, { u"when"_s, pingWhen(ping.at, now, zone) },
        { u"pill"_s, ping.done ? tx(u"Done"_s) : pingDistance(ping.at, now) },
        { u"status"_s,
            ping.done               ? u"done"_s
                : ping.overdue(now) ? u"overdue"_s
                                    : u"ahead"_s },
        { u"chat"_s, chat ? s.contacts().contactDisplay(*chat) : QString() },
        { u"focus"_s, ping.conversationId.startsWith(u"f:"_s) }, { u"highlighted"_s, ping.id == m_highlightedPing } };
}

// Entries for the filter menu. Each count is made by the same `pingsShown` call as the list, with
// the same chats and scope but without the search text, so typing a search does not change the
// menu's numbers.
QVariantList FilesScreenState::pingFilters() const
{
    QVariantList entries;
    // `state()` is not const and this getter is, so the state is read from the scope directly.
    AppState* s = AppScope::instance().state();
    if (!s)
        return entries;
    static constexpr std::array<std::pair<PingFilter, const char16_t*>, 3> kFilters {
        { { PingFilter::upcoming, u"Upcoming" }, { PingFilter::done, u"Done" }, { PingFilter::all, u"All Pings" } }
    };
    const QSet<QString> picked = m_scope ? QSet<QString>() : m_pingPicked;
    for (const auto& [filter, label] : kFilters)
        entries.append(QVariantMap { { u"name"_s, pingFilterName(filter) }, { u"label"_s, QString::fromUtf16(label) },
            { u"count"_s,
                QString::number(
                    pingsShown(s->chats().pings(), filter, m_pingSort, QString(), picked, m_scope).size()) },
            { u"current"_s, filter == m_pingFilter } });
    // Choosing chats makes no sense inside a single one, so the entry is left out under a scope.
    // Its count is the number of chats picked, or "All" when there is no pick.
    if (!m_scope)
        entries.append(QVariantMap { { u"name"_s, u"handles"_s }, { u"label"_s, u"By :Handles…"_s },
            { u"count"_s, m_pingPicked.isEmpty() ? tx(u"All"_s) : QString::number(m_pingPicked.size()) },
            { u"current"_s, !m_pingPicked.isEmpty() } });
    return entries;
}

// One menu for two independent choices, how to group and which way to sort, so two entries can be
// current at once, such as by date and soonest first. `setPingOrder` tells them apart by name.
QVariantList FilesScreenState::pingOrders() const
{
    QVariantList entries;
    const HubSort grouping = effectiveSort(m_pingGrouping, !m_scope);
    for (const HubSort sort : { HubSort::date, HubSort::week, HubSort::month, HubSort::year, HubSort::handle }) {
        // Within one chat there would be a single group, so grouping by chat is not offered.
        if (sort == HubSort::handle && m_scope)
            continue;
        entries.append(
            QVariantMap { { u"name"_s, hubSortName(sort) }, { u"key"_s, u"ping-group-"_s + hubSortName(sort) },
                { u"label"_s, sortLabel(sort) }, { u"current"_s, sort == grouping } });
    }
    for (const PingSort order : { PingSort::soonest, PingSort::latest })
        entries.append(
            QVariantMap { { u"name"_s, pingSortName(order) }, { u"key"_s, u"ping-sort-"_s + pingSortName(order) },
                { u"label"_s, order == PingSort::soonest ? u"Soonest first"_s : u"Latest first"_s },
                { u"current"_s, order == m_pingSort } });
    return entries;
}

// Marks the filter button when the list is narrowed or widened from its usual state. Picked chats
// count only where `buildPings` applies them, that is, without a scope.
bool FilesScreenState::pingFilterHighlighted() const
{
    return m_pingFilter != PingFilter::upcoming || (!m_scope && !m_pingPicked.isEmpty());
}

// Compares the grouping in effect, not the stored one, so the button is not marked for a choice
// the scope has set aside.
bool FilesScreenState::pingSortHighlighted() const
{
    return effectiveSort(m_pingGrouping, !m_scope) != HubSort::date || m_pingSort != PingSort::soonest;
}

// Blank while there are groups to show. Otherwise `m_anyPings` chooses between a short note that
// nothing matches and the hint on how to make a first ping.
QString FilesScreenState::pingsEmptyText() const
{
    if (!m_pingGroups.isEmpty())
        return {};
    return m_anyPings ? u"No Pings here."_s
                      : u"No Pings yet.\nLong-press a message and choose Ping to be reminded to act on it."_s;
}

void FilesScreenState::setPingFilter(const QString& name)
{
    for (const PingFilter filter : { PingFilter::upcoming, PingFilter::done, PingFilter::all })
        if (pingFilterName(filter) == name)
            m_pingFilter = filter;
    rebuild();
}

// Tries the name as a grouping first and as a sort order second, so the names of the two kinds
// must not overlap. An unknown name changes neither.
void FilesScreenState::setPingOrder(const QString& name)
{
    if (const std::optional<HubSort> grouping = hubSortNamed(name))
        m_pingGrouping = *grouping;
    else if (name == pingSortName(PingSort::soonest) || name == pingSortName(PingSort::latest))
        m_pingSort = name == pingSortName(PingSort::soonest) ? PingSort::soonest : PingSort::latest;
    rebuild();
}

// Replaces the whole choice; repeated ids collapse in the set, and an empty list shows as "All" in
// the filter menu.
void FilesScreenState::setPingHandles(const QStringList& chatIds)
{
    m_pingPicked = QSet<QString>(chatIds.begin(), chatIds.end());
    rebuild();
}

void FilesScreenState::clearPingHandles()
{
    m_pingPicked.clear();
    rebuild();
}

void FilesScreenState::showPingDetail(const QString& pingId)
{
    AppState* s = state();
    const std::optional<Ping> ping = s ? s->chats().pingById(pingId) : std::nullopt;
    if (!ping || !m_page)
        return;
    const QPointer<FilesScreenState> self = this;
    // The qualifier is needed: inside this method the plain name would find the member function
    // and not the free one that opens the detail.
    velkani::showPingDetail(m_page, *ping, [self](const Ping& opened) {
        if (self)
            self->openPing(opened.id);
    });
}

// Reads the ping again by id, since it may have been removed while its detail was open. When its
// chat is gone a notice is shown, so no empty chat page opens.
void FilesScreenState::openPing(const QString& pingId)
{
    AppState* s = state();
    const std::optional<Ping> ping = s ? s->chats().pingById(pingId) : std::nullopt;
    if (!ping)
        return;
    if (!s->messages().focusConvoFor(ping->conversationId)) {
        NoticeSlot::instance()->show(m_page, u"That chat is no longer on this device."_s, u"info"_s);
        return;
    }
    // A ping without a message id opens the chat with an empty `jumpTo`.
    HomeRoutes::instance()->pushPage(m_page, u"ChatDetailScreen"_s,
        { { u"contactId"_s, ping->conversationId }, { u"jumpTo"_s, ping->messageId.value_or(QString()) } });
}

} // namespace velkani
