#include "app/state/chats/circles.h"

#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

QString folded(const QString& name)
{
    return name.trimmed().toLower();
}

} // namespace

Circles::Circles(AppState& state) : m_state(&state)
{
}

QCoro::Task<> Circles::persist()
{
    const QPointer<AppState> state = m_state;
    Json circles = Json::object();
    for (const auto& [id, circle] : m_state->m_collections.circles)
        circles[id.toStdString()] = circle;
    auto writingCircles = saveQuietly(m_state->m_store->saveCircles(qstr(circles.dump())));
    co_await std::move(writingCircles);
    if (!state)
        co_return;
    auto writingAssignments = saveQuietly(state->m_store->saveCircleOf(textMapText(state->m_collections.circleOf)));
    co_await std::move(writingAssignments);
}

std::optional<CircleDef> Circles::named(const StoredCollections& collections, const QString& name)
{
    const QString wanted = folded(name);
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

QString Circles::newId() const
{
    qint64 micros = Clock::instance().sinceEpoch().count();
    while (m_state->m_collections.circles.contains(u"c"_s + QString::number(micros)))
        ++micros;
    return u"c"_s + QString::number(micros);
}

QCoro::Task<std::optional<CircleDef>> Circles::create(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || named(m_state->m_collections, trimmed) || OfficialAccount::isReservedName(trimmed))
        co_return std::nullopt;
    auto storing = upsert(CircleDef(newId(), trimmed));
    CircleDef circle = co_await std::move(storing);
    co_return circle;
}

QCoro::Task<CircleDef> Circles::upsert(CircleDef circle)
{
    m_state->m_collections.circles[circle.id()] = circle.toJson();
    const qint64 count = qint64(m_state->m_collections.circles.size());
    auto saving = saved(u"circle_upsert"_s, Json { { "circles", count } });
    co_await std::move(saving);
    co_return circle;
}

QCoro::Task<> Circles::rename(QString circleId, QString name)
{
    std::map<QString, Json>& circles = m_state->m_collections.circles;
    const auto found = circles.find(circleId);
    const QString trimmed = name.trimmed();
    if (found == circles.end() || trimmed.isEmpty() || OfficialAccount::isReservedName(trimmed))
        co_return;
    const CircleDef current = CircleDef::fromJson(found->first, found->second);
    if (current.name() == trimmed)
        co_return;
    found->second = CircleDef(current.id(), trimmed, current.ds(), current.pr(), current.mu()).toJson();
    auto saving = saved(u"circle_rename"_s, nullptr);
    co_await std::move(saving);
}

QCoro::Task<> Circles::assign(QString chatId, std::optional<QString> circleId)
{
    StoredCollections& c = m_state->m_collections;
    if (!circleId) {
        if (c.circleOf.erase(chatId) == 0)
            co_return;
        auto saving = saved(u"circle_clear"_s, nullptr);
        co_await std::move(saving);
        co_return;
    }
    if (!c.circles.contains(*circleId))
        co_return;
    c.circleOf[chatId] = *circleId;
    auto saving = saved(u"circle_assign"_s, nullptr);
    co_await std::move(saving);
}

QCoro::Task<> Circles::setMembers(QString circleId, QSet<QString> chatIds)
{
    StoredCollections& c = m_state->m_collections;
    if (!c.circles.contains(circleId))
        co_return;
    std::erase_if(
        c.circleOf, [&](const auto& entry) { return entry.second == circleId && !chatIds.contains(entry.first); });
    for (const QString& chatId : std::as_const(chatIds))
        c.circleOf[chatId] = circleId;
    auto saving = saved(u"circle_members"_s, Json { { "n", chatIds.size() } });
    co_await std::move(saving);
}

QCoro::Task<> Circles::remove(QString circleId)
{
    StoredCollections& c = m_state->m_collections;
    if (c.circles.erase(circleId) == 0)
        co_return;
    std::erase_if(c.circleOf, [&circleId](const auto& entry) { return entry.second == circleId; });
    const qint64 left = qint64(c.circles.size());
    auto saving = saved(u"circle_delete"_s, Json { { "circles", left } });
    co_await std::move(saving);
}

QCoro::Task<> Circles::saved(QString action, Json data)
{
    const QPointer<AppState> state = m_state;
    auto persisting = persist();
    co_await std::move(persisting);
    if (!state)
        co_return;
    state->_log(u"ui"_s, action, data);
    state->notifyListeners();
}

} // namespace velkani
