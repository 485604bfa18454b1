/*
 * Keeps chat circles and the chat-to-circle assignments in the state's stored collections and
 * writes them out after a change. The static lookups only read the collections handed to them. A
 * change checks its input, alters memory without suspending in between, then goes through saved(),
 * which awaits persist() before it logs and notifies. Memory is therefore ahead of the store while
 * a write runs. Code that resumes after a write checks the life watch before it touches the
 * sources again.
 */
#include "app/state/chats/circles.h"

#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The form in which names are compared, never the one stored: " Work " and "work" both become
// "work", so they count as the same name.
QString folded(const QString& name)
{
    return name.trimmed().toLower();
}

} // namespace

QCoro::Task<> Circles::persist()
{
    const LifeToken::Watch life = m_life.watch();
    // Holding the shared pointer in the coroutine keeps the store alive across both writes, even
    // if this object goes in between.
    const std::shared_ptr<SecureStore> store = m_sources.store;
    Json circles = Json::object();
    for (const auto& [id, circle] : m_sources.collections().circles)
        circles[id.toStdString()] = circle;
    auto writingCircles = saveQuietly(store->saveCircles(qstr(circles.dump())));
    co_await std::move(writingCircles);
    // The assignments are read through m_sources, which may be gone after the suspension. They are
    // fetched only now, so a change made during the first write is included in the second.
    if (life.gone())
        co_return;
    auto writingAssignments = saveQuietly(store->saveCircleOf(textMapText(m_sources.collections().circleOf)));
    co_await std::move(writingAssignments);
}

std::optional<CircleDef> Circles::named(const StoredCollections& collections, const QString& name)
{
    const QString wanted = folded(name);
    // The map is ordered by id, so when two circles share a folded name, which rename() permits,
    // the one with the lower id wins.
    for (const auto& [id, map] : collections.circles) {
        CircleDef circle = CircleDef::fromJson(id, map);
        if (folded(circle.name()) == wanted)
            return circle;
    }
    return std::nullopt;
}

QList<Conversation> Circles::members(
    const StoredCollections& collections, const QString& circleId, const QList<Conversation>& conversations)
{
    const std::map<QString, QString>& assigned = collections.circleOf;
    QList<Conversation> out;
    for (const Conversation& conversation : conversations) {
        const auto found = assigned.find(conversation.contact().id());
        if (found != assigned.end() && found->second == circleId)
            out.append(conversation);
    }
    return out;
}

QList<CircleDef> Circles::sorted(const StoredCollections& collections)
{
    QList<CircleDef> circles;
    for (const auto& [id, map] : collections.circles)
        circles.append(CircleDef::fromJson(id, map));
    // Stable, so circles whose lower-cased names are equal keep the id order in which the map
    // delivered them.
    std::stable_sort(circles.begin(), circles.end(),
        [](const CircleDef& a, const CircleDef& b) { return a.name().toLower() < b.name().toLower(); });
    return circles;
}

std::optional<CircleDef> Circles::forContact(const StoredCollections& collections, const QString& contactId)
{
    const auto assigned = collections.circleOf.find(contactId);
    if (assigned == collections.circleOf.end())
        return std::nullopt;
    const auto circle = collections.circles.find(assigned->second);
    // An assignment may name a circle that is not in the map; the chat then counts as having none.
    if (circle == collections.circles.end())
        return std::nullopt;
    return CircleDef::fromJson(circle->first, circle->second);
}

QString Circles::newId() const
{
    qint64 micros = Clock::instance().sinceEpoch().count();
    // Ids must be unique because upsert() replaces whatever is stored under the same one. With
    // c1000 and c1001 taken and the clock at 1000, the result is c1002.
    while (m_sources.collections().circles.contains(u"c"_s + QString::number(micros)))
        ++micros;
    return u"c"_s + QString::number(micros);
}

QCoro::Task<std::optional<CircleDef>> Circles::create(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || named(m_sources.collections(), trimmed) || OfficialAccount::isReservedName(trimmed))
        co_return std::nullopt;
    // A QCoro task starts at once, so upsert() puts the circle in the map before anything
    // suspends. A second create() therefore already sees this name and this id.
    auto storing = upsert(CircleDef(newId(), trimmed));
    CircleDef circle = co_await std::move(storing);
    co_return circle;
}

QCoro::Task<CircleDef> Circles::upsert(CircleDef circle)
{
    m_sources.collections().circles[circle.id()] = circle.toJson();
    // Counted before the suspension, so the log gives the size right after this change, not after
    // later ones made while the write ran.
    const qint64 count = qint64(m_sources.collections().circles.size());
    auto saving = saved(u"circle_upsert"_s, Json { { "circles", count } });
    co_await std::move(saving);
    co_return circle;
}

QCoro::Task<> Circles::rename(QString circleId, QString name)
{
    std::map<QString, Json>& circles = m_sources.collections().circles;
    const auto found = circles.find(circleId);
    const QString trimmed = name.trimmed();
    if (found == circles.end() || trimmed.isEmpty() || OfficialAccount::isReservedName(trimmed))
        co_return;
    const CircleDef current = CircleDef::fromJson(found->first, found->second);
    // The comparison is exact, so changing "work" to "Work" is still a rename and gets saved.
    if (current.name() == trimmed)
        co_return;
    // The id and the other values of the circle are carried over, which keeps its assignments
    // valid; `found` is not used after the suspension below.
    found->second = CircleDef(current.id(), trimmed, current.ds(), current.pr(), current.mu()).toJson();
    auto saving = saved(u"circle_rename"_s, nullptr);
    co_await std::move(saving);
}

QCoro::Task<> Circles::assign(QString chatId, std::optional<QString> circleId)
{
    StoredCollections& c = m_sources.collections();
    if (!circleId) {
        // Nothing erased means the chat had no circle, so there is nothing to save or announce.
        if (c.circleOf.erase(chatId) == 0)
            co_return;
        auto saving = saved(u"circle_clear"_s, nullptr);
        co_await std::move(saving);
        co_return;
    }
    if (!c.circles.contains(*circleId))
        co_return;
    // The map holds one entry per chat, so this write also takes the chat out of its former
    // circle.
    c.circleOf[chatId] = *circleId;
    auto saving = saved(u"circle_assign"_s, nullptr);
    co_await std::move(saving);
}

QCoro::Task<> Circles::setMembers(QString circleId, QSet<QString> chatIds)
{
    StoredCollections& c = m_sources.collections();
    if (!c.circles.contains(circleId))
        co_return;
    // Former members left out of the set are dropped first, then the given ones are written. If
    // the circle holds chats 1 and 2 and the set is 2 and 3, chat 1 is erased, 2 stays and 3 moves
    // in from wherever it was. An empty set empties the circle but keeps it.
    std::erase_if(
        c.circleOf, [&](const auto& entry) { return entry.second == circleId && !chatIds.contains(entry.first); });
    for (const QString& chatId : std::as_const(chatIds))
        c.circleOf[chatId] = circleId;
    auto saving = saved(u"circle_members"_s, Json { { "n", chatIds.size() } });
    co_await std::move(saving);
}

QCoro::Task<> Circles::remove(QString circleId)
{
    StoredCollections& c = m_sources.collections();
    if (c.circles.erase(circleId) == 0)
        co_return;
    std::erase_if(c.circleOf, [&circleId](const auto& entry) { return entry.second == circleId; });
    const qint64 left = qint64(c.circles.size());
    auto saving = saved(u"circle_delete"_s, Json { { "circles", left } });
    co_await std::move(saving);
}

QCoro::Task<> Circles::saved(QString action, Json data)
{
    // Taken before the first suspension, so that the check after persist() can tell whether the
    // log and the listeners may still be reached.
    const LifeToken::Watch life = m_life.watch();
    auto persisting = persist();
    co_await std::move(persisting);
    if (life.gone())
        co_return;
    logState(u"ui", action, data);
    m_sources.notify();
}

} // namespace velkani
