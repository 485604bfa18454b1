/*
 * Keeps the Circles page's list as ready-made maps and starts the page's flows. Each flow is a
 * coroutine that looks up the state, waits for a sheet and lets the state be changed there. None
 * edits the list itself: the rows change only when rebuild() runs again. After a wait the flows
 * use only their own copies and guarded pointers, never the controller's members.
 */
#include "app/screens/circles/circles_screen.h"

#include "app/l10n/lang.h"
#include "app/screens/circles/circle_flows.h"
#include "app/screens/circles/circle_texts.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"

namespace velkani {

namespace {

void pushMembers(QQuickItem* page, const QString& circleId)
{
    // The member picker receives only the id and reads the circle from the state itself.
    HomeRoutes::instance()->pushPage(
        page, QStringLiteral("CircleMembersScreen"), { { QStringLiteral("circleId"), circleId } });
}

} // namespace

CirclesController::CirclesController(QObject* parent) : QObject(parent)
{
    // The previews and count labels are stored already translated, so a language change has to
    // build them again; the signal alone would show the old words.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &CirclesController::rebuild);
    rebuild();
}

void CirclesController::rebuild()
{
    // Cleared before the lookup, so without a state the page gets an empty list rather than old
    // rows.
    m_circles.clear();
    if (AppState* state = AppScope::maybeOf(this, &CirclesController::rebuild)) {
        for (const CircleDef& circle : state->chats().circlesSorted()) {
            const qsizetype count = state->chats().circleMembers(circle.id()).size();
            m_circles.append(QVariantMap { { QStringLiteral("id"), circle.id() },
                { QStringLiteral("name"), circle.name() },
                { QStringLiteral("preview"), circlePreview(*state, circle.id()) },
                { QStringLiteral("count"), int(count) }, { QStringLiteral("countLabel"), circleCountLabel(count) } });
        }
    }
    Q_EMIT changed();
}

void CirclesController::newCircle(QQuickItem* page)
{
    create(page);
}

void CirclesController::act(QQuickItem* page, const QString& circleId, const QString& action)
{
    // Any other answer does nothing. The page and the id are copied into the coroutine's own
    // parameters, so they outlast this call.
    if (action == u"members")
        pushMembers(page, circleId);
    else if (action == u"rename")
        rename(page, circleId);
    else if (action == u"delete")
        remove(page, circleId);
}

QCoro::Task<> CirclesController::create(QPointer<QQuickItem> page)
{
    QPointer<AppState> state = AppScope::maybeOf(this, &CirclesController::rebuild);
    auto editing = editCircleName(page, state, std::nullopt);
    const std::optional<CircleDef> created = co_await std::move(editing);
    // The page may have closed while the name editor was open; the circle then stays made, but no
    // picker is pushed.
    if (created && page)
        pushMembers(page, created->id());
}

QCoro::Task<> CirclesController::rename(QPointer<QQuickItem> page, QString circleId)
{
    QPointer<AppState> state = AppScope::maybeOf(this, &CirclesController::rebuild);
    // Looked up afresh by id, since the list the user tapped may be older than the state; a circle
    // already gone ends the flow without a sheet.
    const std::optional<CircleDef> circle = state ? storedCircle(*state, circleId) : std::nullopt;
    if (!circle)
        co_return;
    auto editing = editCircleName(page, state, circle);
    co_await std::move(editing);
}

QCoro::Task<> CirclesController::remove(QPointer<QQuickItem> page, QString circleId)
{
    QPointer<AppState> state = AppScope::maybeOf(this, &CirclesController::rebuild);
    const std::optional<CircleDef> circle = state ? storedCircle(*state, circleId) : std::nullopt;
    if (!circle)
        co_return;
    auto asking = confirmDeleteCircle(page, state, *circle);
    // The answer is not needed here, as the question and the deletion both happen inside the
    // awaited flow.
    co_await std::move(asking);
}

} // namespace velkani
