/*
 * Builds the call log's rows, chip counts and empty line, and carries out the actions on a row. A
 * setter that accepts a new value ends in rebuild, which copies the stored log, applies a waiting
 * spotlight, filters by search, counts per bucket, fills the rows and emits changed. m_rows and
 * m_shown are filled in step, so a row index from the view finds its entry. Removing and clearing
 * are coroutines that ask first, then check that the controller still exists.
 */
#include "app/screens/calls/calls_controller.h"

#include "app/calls/call_engine.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/l10n_table.h"
#include "app/l10n/lang.h"
#include "app/screens/calls/calls_export.h"
#include "app/screens/calls/calls_log_rules.h"
#include "app/screens/calls/calls_names.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"

#include <QScopedValueRollback>
#include <QVariantMap>

#include <array>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

struct CallChipFace {
    const char16_t* label;
    const char16_t* icon;
};

// The position in this array is the bucket number. 0 stands for every entry, and the others must
// match the values of CallsLogRules::bucketOf, or counts and filtering would land on the wrong
// chip.
constexpr std::array<CallChipFace, 5> kCallChips { {
    { u"All", u"phone" },
    { u"Incoming", u"arrow_back" },
    { u"Outgoing", u"arrow_forward" },
    { u"Missed", u"error" },
    { u"Cancelled", u"close" },
} };

QString callToneName(CallTone tone)
{
    switch (tone) {
    case CallTone::danger:
        return u"danger"_s;
    case CallTone::brand:
        return u"brand"_s;
    case CallTone::violet:
        return u"violet"_s;
    }
    return {};
}

// Time is part of the key because one peer can have many calls: peer "ann" at 1700 gives
// "ann|1700".
QString spotlightKeyOf(const CallLogEntry& entry)
{
    return entry.peer + u'|' + QString::number(entry.ts);
}

} // namespace

CallsController::CallsController(QObject* parent) : QObject(parent)
{
}

CallsController::~CallsController() = default;

void CallsController::componentComplete()
{
    m_complete = true;
    rebuild();
}

AppState* CallsController::state()
{
    return AppScope::maybeOf(this, &CallsController::rebuild);
}

void CallsController::setBucket(int bucket)
{
    // With five chips only 0 to 4 pass; anything else leaves the current bucket in place.
    if (bucket < 0 || bucket >= int(kCallChips.size()) || bucket == m_bucket)
        return;
    m_bucket = bucket;
    rebuild();
}

void CallsController::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    rebuild();
}

void CallsController::setRecords(bool records)
{
    if (records == m_records)
        return;
    m_records = records;
    rebuild();
}

QString CallsController::title() const
{
    return L10n::t(m_records ? u"calls_title_records"_s : u"calls_title_logs"_s);
}

QString CallsController::exportLabel() const
{
    return tx(m_records ? u"Export call records"_s : u"Export call logs"_s);
}

QString CallsController::_nameOf(const CallLogEntry& entry)
{
    AppState* s = state();
    return s ? callNameOf(*s, entry) : QString();
}

void CallsController::rebuild()
{
    // Before componentComplete the setters only store their values. m_building stops a rebuild
    // started from inside this one, for example when a scrollTo handler sets the search.
    if (!m_complete || m_building)
        return;
    const QScopedValueRollback building(m_building, true);
    AppState* s = state();
    const std::vector<CallLogEntry> log = s ? s->storeBacked().callLog : std::vector<CallLogEntry>();
    m_logEmpty = log.empty();
    // A missed-call tap while the recordings show brings the log back.
    if (s && m_records) {
        if (std::optional<QString> peer = s->chats().takeNavToCallPeer()) {
            m_records = false;
            // Held in a member so that takeSpotlight finds it below. If the log is empty now, it
            // waits there for a later rebuild.
            m_pendingSpotlight = std::move(peer);
        }
    }
    m_rows.clear();
    m_chips.clear();
    m_shown.clear();
    if (!s || m_records || log.empty()) {
        Q_EMIT changed();
        return;
    }
    // Must come before the search and bucket are read, since a spotlight resets both.
    takeSpotlight(log);
    const QString query = m_search.trimmed().toLower();
    std::vector<std::pair<CallLogEntry, QString>> kept;
    for (const CallLogEntry& entry : log) {
        const QString name = callNameOf(*s, entry);
        // The search looks at the chat's name, not at the fallback name a row may show, so an
        // entry without a name appears only while the search is blank.
        if (query.isEmpty() || (!name.isEmpty() && name.toLower().contains(query)))
            kept.emplace_back(entry, name);
    }
    std::array<int, 5> counts {};
    // Counts follow the search but not the chosen bucket: with five kept entries, two of them in
    // bucket 3, chip 0 shows 5 and chip 3 shows 2 whichever chip is selected.
    counts[0] = int(kept.size());
    for (const auto& [entry, name] : kept)
        ++counts[size_t(CallsLogRules::bucketOf(entry))];
    for (size_t i = 0; i < kCallChips.size(); ++i)
        m_chips.append(QVariantMap { { u"label"_s, QString::fromUtf16(kCallChips[i].label) },
            { u"icon"_s, QString::fromUtf16(kCallChips[i].icon) }, { u"count"_s, counts[i] } });
    const QDateTime now = Clock::instance().nowLocal();
    for (const auto& [entry, name] : kept) {
        if (m_bucket != 0 && int(CallsLogRules::bucketOf(entry)) != m_bucket)
            continue;
        const std::optional<Conversation> chat = callChatOf(*s, entry.peer);
        const CallVisual visual = CallsLogRules::visualOf(entry);
        QVariantMap row {
            { u"key"_s, spotlightKeyOf(entry) },
            { u"name"_s, chat ? name : tx(CallsLogRules::fallbackName(entry.peer)) },
            { u"missed"_s, entry.missed() },
            { u"icon"_s, visual.icon },
            { u"tone"_s, callToneName(visual.tone) },
            { u"line"_s, tx(visual.label) + u" · "_s + tx(CallsLogRules::kindOf(entry)) },
            { u"outcome"_s, entry.connected ? CallsLogRules::durOrOutcome(entry) : tx(visual.label) },
            { u"connected"_s, entry.connected },
            { u"when"_s, CallsLogRules::whenText(entry.ts, now) },
            { u"hasContact"_s, chat.has_value() },
            { u"initials"_s, chat ? chat->contact().nickname() : QString() },
            { u"avatar"_s,
                chat ? s->chats().peerAvatarPathFor(chat->contact().accountId()).value_or(QString()) : QString() },
            { u"highlighted"_s, spotlightKeyOf(entry) == m_spotlightKey },
        };
        m_rows.append(row);
        // Appended together with the row, after the same filters; entryAt relies on the two lists
        // having equal indexes.
        m_shown.push_back(entry);
    }
    m_emptyLine = m_rows.isEmpty() ? tx(query.isEmpty() ? u"No calls here yet."_s : u"No calls match."_s) : QString();
    Q_EMIT changed();
}

void CallsController::takeSpotlight(const std::vector<CallLogEntry>& log)
{
    // Emptying the member makes a spotlight happen once; otherwise each later rebuild would reset
    // the filters and scroll again.
    std::optional<QString> target = std::exchange(m_pendingSpotlight, std::nullopt);
    if (!target)
        target = state()->chats().takeNavToCallPeer();
    if (!target)
        return;
    const auto found
        = std::find_if(log.begin(), log.end(), [&](const CallLogEntry& entry) { return entry.peer == *target; });
    // A peer without an entry leaves the filters and any lit row as they were.
    if (found == log.end())
        return;
    // With both filters cleared, an entry's row index equals its log index, which the scroll
    // distance depends on: an entry at index 4 gives 4 * 74 = 296.
    m_bucket = 0;
    m_search.clear();
    m_spotlightKey = spotlightKeyOf(*found);
    // The timer can fire after the controller is gone, hence the guarded pointer. The highlight is
    // stored in each row's map, so clearing the key needs a rebuild to show.
    const QPointer<CallsController> self = this;
    m_spotlightTimer = Clock::instance().schedule(kSpotlightFor, [self] {
        if (!self)
            return;
        self->m_spotlightKey.clear();
        self->rebuild();
    });
    // The list lays the rows out first: the view scrolls on its next turn.
    Q_EMIT scrollTo(qreal(std::distance(log.begin(), found)) * kRowHeight);
}

// Returns a copy, so the entry stays usable after a rebuild has replaced m_shown. An index outside
// the shown rows gives none.
std::optional<CallLogEntry> CallsController::entryAt(int row) const
{
    if (row < 0 || row >= int(m_shown.size()))
        return std::nullopt;
    return m_shown[size_t(row)];
}

void CallsController::openPeer(int row)
{
    const std::optional<CallLogEntry> entry = entryAt(row);
    AppState* s = state();
    if (!entry || !s)
        return;
    const std::optional<Conversation> chat = callChatOf(*s, entry->peer);
    if (!chat)
        return;
    // A peer starting with "g:" is a group, whose chat is opened instead of being called.
    if (entry->peer.startsWith(u"g:")) {
        HomeRoutes::instance()->openConversation(m_page, chat->contact().id());
        return;
    }
    if (const std::optional<QString>& account = chat->contact().accountId()) {
        // A QCoro task starts at once and keeps running when its handle is dropped, so the call
        // goes on without being awaited. The other actions here start their tasks the same way.
        auto calling = s->callEngine().startCall(*account, entry->video);
        Q_UNUSED(calling);
    }
}

void CallsController::removeEntry(int row)
{
    if (const std::optional<CallLogEntry> entry = entryAt(row)) {
        auto removing = runRemove(*entry);
        Q_UNUSED(removing);
    }
}

// Takes the entry by value because the row it came from may be rebuilt while the dialog is open.
QCoro::Task<> CallsController::runRemove(CallLogEntry entry)
{
    const QPointer<CallsController> self = this;
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = u"Remove this call?"_s,
            .body = u"Removes this entry from your call history on this device."_s,
            .confirmLabel = u"Remove"_s,
            .icon = u"delete"_s,
            .danger = true });
    const bool sure = co_await std::move(asking);
    // The controller may have been destroyed during the question, so self is tested before any
    // member is used.
    if (!self || !sure)
        co_return;
    AppState* s = self->state();
    if (!s)
        co_return;
    // The row id may have come from the database since the row was drawn.
    const std::vector<CallLogEntry>& log = s->storeBacked().callLog;
    // Compares everything except the id, by giving the copy the drawn entry's id first. An entry
    // drawn with one id and since stored with another is still found, and the stored one, with its
    // current id, is what gets deleted.
    const auto stored = std::find_if(log.begin(), log.end(), [&](const CallLogEntry& kept) {
        CallLogEntry same = kept;
        same.id = entry.id;
        return same == entry;
    });
    if (stored == log.end())
        co_return;
    auto deleting = s->calls().log().deleteCallLogEntry(*stored);
    co_await std::move(deleting);
}

void CallsController::confirmClear()
{
    auto clearing = runClear();
    Q_UNUSED(clearing);
}

QCoro::Task<> CallsController::runClear()
{
    const QPointer<CallsController> self = this;
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = u"Clear call history?"_s,
            .body = u"Removes every entry from this device. This only affects your own log."_s,
            .confirmLabel = u"Clear"_s,
            .icon = u"delete_forever"_s,
            .danger = true });
    const bool sure = co_await std::move(asking);
    if (!self || !sure)
        co_return;
    // The state is fetched only after the answer, as it may have gone while the dialog was open.
    if (AppState* s = self->state()) {
        auto clearing = s->calls().log().clearCallLog();
        co_await std::move(clearing);
    }
}

void CallsController::exportShown()
{
    AppState* s = state();
    if (m_records) {
        // Records are exported under the current search, while the log export below ignores both
        // search and bucket. The state may be null here; both exports return early on that.
        auto exporting = CallsExport::exportCallRecords(m_page, s, m_search);
        Q_UNUSED(exporting);
    } else {
        auto exporting = CallsExport::exportCallLog(m_page, s);
        Q_UNUSED(exporting);
    }
}

} // namespace velkani
