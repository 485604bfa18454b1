/*
 * Carries a moderator's choices from the sheets to the public Echo state and shows how they went.
 * The two sheet functions are coroutines: they open a route, wait for it to close, and in the case
 * of the moderation sheet send the chosen action on. Inside the queue sheet, ReviewQueueController
 * turns the stored queue into cards and texts and sends each approval or rejection. Pages, state
 * and the controller can go away during a wait, so they are held in QPointers and tested again
 * before later use.
 */
#include "app/screens/echo/echo_moderation.h"

#include "app/kit/labels/time_labels.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/echo/echo_media.h"
#include "app/screens/echo/public_echo_view.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/social/public_echo_family.h"

#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QVariantMap queueCardOf(const PublicEchoFamily& echoes, const QString& echoId, const EchoPost& post)
{
    // Absent optional values become empty strings, so the map has the same keys for every post.
    const std::optional<EchoClip> clip = publicClipOf(echoes, echoId, post);
    return QVariantMap {
        { u"id"_s, post.id },
        { u"tag"_s, post.tag() },
        { u"avatar"_s, post.pav.value_or(QString()) },
        { u"badge"_s, post.badge.value_or(QString()) },
        { u"kind"_s, post.parent ? u"Reverb"_s : u"Resonance"_s },
        { u"time"_s, formatTime(post.created) },
        { u"title"_s, post.title.value_or(QString()) },
        { u"body"_s, post.body.trimmed().isEmpty() ? QString() : post.body },
        { u"pictures"_s, publicPicturesOf(echoes, echoId, post) },
        { u"clipUrl"_s, clip ? clip->url : QString() },
        { u"posterUrl"_s, clip ? clip->poster : QString() },
        { u"hasLink"_s, post.hasLink },
    };
}

} // namespace

std::vector<PublicModRow> publicModRows(const PublicEchoFamily& echoes, const PublicEcho& echo, const EchoPost& post)
{
    // Rows depend on both roles. A conductor looking at a moderator's post gets remove, mute,
    // dismiss and unmute; a viewer who does not conduct gets remove and mute on that same post,
    // and only remove on the conductor's.
    const bool viewerConducts = echoes.isConductorOf(echo);
    const bool authorModerates = echo.mods.contains(post.pn);
    const bool authorConducts = post.pn == echo.conductor;
    std::vector<PublicModRow> rows { { u"remove"_s, u"Remove this post"_s,
        u"A signed action; readers see \u201cremoved by a moderator\u201d."_s, u"delete"_s, true } };
    if (!authorConducts)
        rows.push_back({ u"mute"_s, u"Mute this wave-mark"_s, u"Their posts are refused in this Echo until unmuted."_s,
            u"volume_off"_s });
    if (viewerConducts && !authorConducts && !authorModerates)
        rows.push_back({ u"appoint"_s, u"Appoint as moderator"_s, {}, u"shield"_s });
    if (viewerConducts && authorModerates)
        rows.push_back({ u"dismiss"_s, u"Dismiss as moderator"_s, {}, u"shield"_s });
    if (viewerConducts)
        rows.push_back({ u"unmute"_s, u"Unmute this wave-mark"_s, {}, u"volume_up"_s });
    return rows;
}

QCoro::Task<> showPublicModSheet(QQuickItem* context, QString echoId, EchoPost post)
{
    QPointer<QQuickItem> page = context;
    QPointer<AppState> state = AppScope::instance().state();
    // Points into the stored Echoes, so it is used only before the first wait, while the rows are
    // built.
    const PublicEcho* echo = state ? state->publicEchoes().stored().attuned.find(echoId) : nullptr;
    if (!echo)
        co_return;
    QVariantList rows;
    for (const PublicModRow& row : publicModRows(state->publicEchoes(), *echo, post))
        rows.append(QVariantMap { { u"action"_s, row.action }, { u"label"_s, row.label },
            { u"subtitle"_s, row.subtitle }, { u"icon"_s, row.icon }, { u"danger"_s, row.danger } });
    QObject* route = openRoute(context, echoRouteUrl(u"PublicModSheet.qml"_s), { { u"rows"_s, rows } });
    if (!route)
        co_return;
    auto closing = routeClosed(route);
    const QString action = (co_await std::move(closing)).toString();
    // An empty action means the sheet closed without a choice. The state is tested as well, since
    // it is about to be called.
    if (action.isEmpty() || !page || !state)
        co_return;
    // Removal is aimed at one post; the other actions are aimed at its author and take post.pn.
    const QString target = action == u"remove" ? post.id : post.pn;
    auto moderating = state->publicEchoes().moderatePublic(echoId, action, target);
    const std::optional<QString> failed = co_await std::move(moderating);
    // By now the action has been answered; without the page only the notice is dropped.
    if (!page)
        co_return;
    if (failed)
        showVelkaniSnack(page, { .text = *failed, .kind = u"error"_s });
    else
        showVelkaniSnack(page, { .text = tx(u"Done"_s), .kind = u"success"_s });
}

QCoro::Task<> showReviewQueueSheet(QQuickItem* context, QString echoId)
{
    QPointer<QQuickItem> page = context;
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    auto loading = state->publicEchoes().loadPendingPublic(echoId);
    const std::optional<QString> failed = co_await std::move(loading);
    if (!page)
        co_return;
    if (failed) {
        showVelkaniSnack(page, { .text = *failed, .kind = u"error"_s });
        co_return;
    }
    // Opens over the guarded page, not `context`, which may have been destroyed while the queue
    // loaded.
    QObject* route = openRoute(page, echoRouteUrl(u"ReviewQueueSheet.qml"_s), { { u"echoId"_s, echoId } });
    if (!route)
        co_return;
    auto closing = routeClosed(route);
    co_await std::move(closing);
}

ReviewQueueController::ReviewQueueController(QObject* parent) : QObject(parent)
{
    // The header and explanation are stored already translated, so a language change has to build
    // them again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &ReviewQueueController::rebuild);
}

void ReviewQueueController::setEchoId(const QString& echoId)
{
    if (echoId == m_echoId)
        return;
    m_echoId = echoId;
    // rebuild() also emits changed(), which announces the new echoId.
    rebuild();
}

void ReviewQueueController::setPage(QQuickItem* page)
{
    if (page == m_page)
        return;
    m_page = page;
    // The page only serves notices, so the cards need no rebuild.
    Q_EMIT changed();
}

void ReviewQueueController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &ReviewQueueController::rebuild);
    m_cards.clear();
    const PublicEchoFamily* echoes = state ? &state->publicEchoes() : nullptr;
    const PublicEcho* echo = echoes ? echoes->stored().attuned.find(m_echoId) : nullptr;
    // No state or no queue for this Echo leaves the cards empty, and the header then counts 0.
    if (echoes)
        if (const std::vector<EchoPost>* queue = echoes->reviewQueue(m_echoId))
            for (const EchoPost& post : *queue)
                m_cards.append(queueCardOf(*echoes, m_echoId, post));
    // Built after the cards because it counts them. With three cards and no attuned Echo found,
    // the English text is "Echo · 3 waiting".
    m_header = (echo ? echoHandleText(echo->handle) : tx(u"Echo"_s)) + u" · "_s + QString::number(m_cards.size())
        + tx(u" waiting"_s);
    // An Echo that is not found is described by the "new_voices" rule.
    m_explanation = tx(u"Review: "_s) + tx(reviewLabel(echo ? echo->review : u"new_voices"_s))
        + tx(u". Approve publishes and counts it; Reject keeps it out. Either is a signed action."_s);
    Q_EMIT changed();
}

QCoro::Task<> ReviewQueueController::review(QString postId, bool approve)
{
    // The controller lives in the sheet's QML and may be gone when the answer arrives, so `self`
    // is tested before m_page is read. Success shows no notice and changes no card here.
    QPointer<ReviewQueueController> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    auto reviewing = state->publicEchoes().reviewPublic(m_echoId, postId, approve);
    const std::optional<QString> failed = co_await std::move(reviewing);
    if (failed && self && self->m_page)
        showVelkaniSnack(self->m_page, { .text = *failed, .kind = u"error"_s });
}

} // namespace velkani
