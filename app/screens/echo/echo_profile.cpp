/*
 * Gathers what the profile sheet shows of one Echo, private or public: its identity, counts,
 * facts, and the viewer's role and standing. Setting an id runs rebuild(), which clears the shared
 * results, fills them through the private or the public branch and emits changed() once. The
 * private branch computes from the loaded conversation, the public one from the stored or
 * directory entry. The share actions use the results of the last rebuild, so they do nothing until
 * an Echo has been found.
 */
#include "app/screens/echo/echo_profile.h"

#include "app/kit/labels/time_labels.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/platform/share_sheet.h"
#include "app/screens/echo/echo_avatar.h"
#include "app/screens/echo/echo_media.h"
#include "app/screens/echo/private_echo_view.h"
#include "app/screens/echo/public_echo_view.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"
#include "app/util/clock.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// An age by whole days, months of 30 days and years of 365 days; under a
// day by whole hours, "today" under an hour or in the future.
QString _age(qint64 timeMs, qint64 nowMs)
{
    // The largest unit is tried first and fractions are dropped: 400 days is "1 y", 364 days "12
    // mo", 59 days "1 mo". A time in the future makes `elapsed` negative, fails each day test and
    // ends at "today".
    const qint64 elapsed = nowMs - timeMs;
    const qint64 days = elapsed / 86'400'000;
    if (days >= 365)
        return QString::number(days / 365) + u" y"_s;
    if (days >= 30)
        return QString::number(days / 30) + u" mo"_s;
    if (days >= 1)
        return QString::number(days) + u" d"_s;
    const qint64 hours = elapsed / 3'600'000;
    return hours < 1 ? tx(u"today"_s) : QString::number(hours) + u" h"_s;
}

QString startedText(std::optional<qint64> started)
{
    if (!started)
        return u"\u2014"_s;
    const QString age = _age(*started, Clock::instance().nowMs());
    // _age() returns translated text, so the comparison translates too. "today" stands alone,
    // while "3 d" becomes "3 d ago".
    return age == tx(u"today"_s) ? age : age + tx(u" ago"_s);
}

QString standingText(const EchoStanding* standing)
{
    // Null means the standing has not arrived yet, which differs from a standing whose counts are
    // zero.
    if (!standing)
        return tx(u"Standing: reading…"_s);
    const QStringList counts {
        plural(standing->posts, u"1 live post"_s, QString::number(standing->posts) + tx(u" live posts"_s)),
        plural(standing->amps, u"1 Amplify received"_s, QString::number(standing->amps) + tx(u" Amplifies received"_s)),
        plural(standing->reverbs, u"1 Reverb"_s, QString::number(standing->reverbs) + tx(u" Reverbs"_s)),
    };
    QString line = counts.join(u" · "_s);
    // The hint shows only while no badge is held.
    if (!standing->badge)
        line += u" — "_s + tx(u"Bronze at three live posts"_s);
    return line;
}

QVariantMap countOf(qint64 value, const QString& label, const QString& prefix = {})
{
    // The value is stored as text so it can carry a prefix: 12 with "+" becomes "+12". Labels are
    // translated here, so callers pass the English.
    return QVariantMap { { u"value"_s, prefix + QString::number(value) }, { u"label"_s, tx(label) } };
}

} // namespace

QCoro::Task<> showEchoProfileSheet(QQuickItem* context, QString convoId, QString echoId)
{
    // Asked for before the sheet opens and not waited for; until it arrives, the sheet shows the
    // "reading" line. A private Echo has no echoId and skips this.
    if (AppState* state = AppScope::instance().state(); state && !echoId.isEmpty())
        state->publicEchoes().loadMyStanding(echoId);
    QObject* route = openRoute(
        context, echoRouteUrl(u"EchoProfileSheet.qml"_s), { { u"convoId"_s, convoId }, { u"echoId"_s, echoId } });
    if (!route)
        co_return;
    auto closing = routeClosed(route);
    co_await std::move(closing);
}

EchoProfileController::EchoProfileController(QObject* parent) : QObject(parent)
{
    // Labels and facts are stored translated, so a new language needs a full rebuild.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &EchoProfileController::rebuild);
}

void EchoProfileController::setConvoId(const QString& id)
{
    if (id == m_convoId)
        return;
    m_convoId = id;
    rebuild();
}

void EchoProfileController::setEchoId(const QString& id)
{
    if (id == m_echoId)
        return;
    m_echoId = id;
    rebuild();
}

void EchoProfileController::setPage(QQuickItem* page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT changed();
}

QString EchoProfileController::fact(const QString& key) const
{
    // A linear search by key; a row that was not added, such as "waiting" without pending posts,
    // reads as empty.
    for (const QVariant& row : m_facts)
        if (row.toMap().value(u"key"_s) == key)
            return row.toMap().value(u"value"_s).toString();
    return {};
}

void EchoProfileController::addFact(const QString& key, const QString& icon, const QString& label, const QString& value)
{
    // Only the label is translated here. The value goes in as given, because it may be a number or
    // a date, so callers translate it where needed.
    m_facts.append(
        QVariantMap { { u"key"_s, key }, { u"icon"_s, icon }, { u"label"_s, tx(label) }, { u"value"_s, value } });
}

void EchoProfileController::rebuild()
{
    // Both branches return early when they find nothing, so whatever the last Echo left must be
    // cleared first. The handle, name, blurb and topics are not cleared; they count only while
    // m_found is true.
    m_found = false;
    m_counts.clear();
    m_facts.clear();
    m_ownTag.clear();
    m_role.clear();
    m_standingLine.clear();
    m_standingBadge.clear();
    m_ownAvatar.clear();
    m_standingAvatar.reset();
    m_canShareKey = false;
    m_conductor = false;
    m_closed = false;
    m_attuned = false;
    if (isPublic())
        rebuildPublic();
    else
        rebuildPrivate();
    Q_EMIT changed();
}

AppState* EchoProfileController::state()
{
    // May be null, in which case both branches return with m_found still false.
    return AppScope::maybeOf(this, &EchoProfileController::rebuild);
}

void EchoProfileController::rebuildPrivate()
{
    AppState* state = this->state();
    const Conversation* conversation = state ? state->loadedConversation(m_convoId) : nullptr;
    // The order matters: each test makes the next call possible, and a group without an Echo is
    // treated as not found.
    if (!conversation || !conversation->group() || !conversation->group()->echo())
        return;
    const Group& group = *conversation->group();
    // Without an account the id is empty and is passed to the role checks below as such.
    const QString me = state->values().accountId.value_or(QString());
    m_found = true;
    m_handle = echoHandleText(group.echo()->handle());
    m_name = group.name();
    m_blurb = group.description();
    m_topics = group.echo()->topics();
    const PrivateEchoStats stats = privateEchoStats(*conversation, Clock::instance().nowMs());
    m_counts = { countOf(stats.resonances, u"Resonances"_s), countOf(stats.reverbs, u"Reverbs"_s),
        countOf(stats.amplifies, u"Amplifies"_s), countOf(group.members().size(), u"attuned"_s),
        countOf(stats.lastDay, u"today"_s, u"+"_s) };
    std::optional<qint64> first;
    std::optional<qint64> last;
    // One pass finds the earliest and latest time without relying on message order: 30, 10, 20
    // gives 10 and 30. System messages are skipped, so a conversation holding nothing else has
    // neither, and shows a dash and "none yet".
    for (const Message& message : conversation->messages()) {
        if (message.system())
            continue;
        first = std::min(first.value_or(message.t()), message.t());
        last = std::max(last.value_or(message.t()), message.t());
    }
    addFact(u"started"_s, u"cake"_s, u"Started"_s, startedText(first));
    addFact(u"last"_s, u"schedule"_s, u"Last Resonance"_s, last ? formatTime(*last) : tx(u"none yet"_s));
    addFact(u"kind"_s, u"lock"_s, u"Kind"_s, tx(u"Private — sealed to its members; the Acoustic Key lets you in"_s));
    addFact(u"state"_s, u"info"_s, u"State"_s, group.ended() ? tx(u"Closed — read-only"_s) : tx(u"Open"_s));
    m_ownTag = state->privateEchoes().echoTagFor(group.id());
    m_conductor = group.isAdmin(me);
    m_closed = group.ended();
    m_role = m_conductor ? u"Conductor"_s : QString();
    // The key can be shared only by a member and only while the Echo is open, as a closed one is
    // read-only.
    m_canShareKey = group.isMember(me) && !group.ended();
}

void EchoProfileController::rebuildPublic()
{
    AppState* state = this->state();
    const PublicEchoFamily* echoes = state ? &state->publicEchoes() : nullptr;
    const PublicEcho* echo = echoes ? echoes->stored().attuned.find(m_echoId) : nullptr;
    // Set before the directory lookup below, so an Echo found only there is shown but does not
    // count as attuned.
    m_attuned = echo != nullptr;
    if (!echo && echoes)
        echo = directoryEcho(*echoes, m_echoId);
    if (!echo)
        return;
    m_found = true;
    m_closed = echo->closed;
    m_handle = echoHandleText(echo->handle);
    m_name = echo->title;
    m_blurb = echo->blurb;
    m_topics = echo->topics;
    const PublicEchoStats stats = publicEchoStats(*echoes, *echo);
    m_counts = { countOf(stats.resonances, u"Resonances"_s), countOf(stats.reverbs, u"Reverbs"_s),
        countOf(stats.amplifies, u"Amplifies"_s), countOf(echo->reach, u"attuned · yday"_s),
        countOf(stats.lastDay, u"today"_s, u"+"_s) };
    const std::optional<QDateTime> created = echo->createdAt();
    const std::optional<QDateTime> last = echo->lastPostAt();
    addFact(u"started"_s, u"cake"_s, u"Started"_s,
        startedText(created ? std::optional<qint64>(created->toMSecsSinceEpoch()) : std::nullopt));
    addFact(u"last"_s, u"schedule"_s, u"Last Resonance"_s,
        last ? formatTime(last->toMSecsSinceEpoch()) : tx(u"none yet"_s));
    addFact(u"kind"_s, u"public"_s, u"Kind"_s, tx(u"Public — readable by anyone, including us; who is never stored"_s));
    addFact(u"state"_s, u"info"_s, u"State"_s, echo->closed ? tx(u"Closed — read-only"_s) : tx(u"Open"_s));
    // A review value other than "open" and "all" falls to the last text, "New voices wait".
    addFact(u"review"_s, u"rule"_s, u"Review"_s,
        echo->review == u"open"      ? tx(u"Open — every post is live at once"_s)
            : echo->review == u"all" ? tx(u"Everyone waits"_s)
                                     : tx(u"New voices wait"_s));
    m_conductor = echoes->isConductorOf(*echo);
    const bool moderator = echoes->isModOf(*echo);
    // Only moderators see how many posts wait, and a count of zero adds no row.
    if (moderator && echo->pending > 0)
        addFact(u"waiting"_s, u"hourglass_empty"_s, u"Waiting for review"_s, QString::number(echo->pending));
    m_ownTag = ownPublicTag(*echoes, m_echoId);
    // Conducting wins over moderating when both hold; other viewers get an empty role.
    m_role = m_conductor ? u"Conductor"_s : moderator ? u"moderator"_s : QString();
    // Without a tag of their own here the viewer has no standing to show, so those fields stay as
    // rebuild() cleared them.
    if (m_ownTag.isEmpty())
        return;
    const EchoStanding* standing = echoes->standing(m_echoId);
    m_standingLine = standingText(standing);
    if (standing) {
        m_standingBadge = standing->badge.value_or(QString());
        // The optional keeps "no avatar" apart from an empty one; m_ownAvatar flattens both to an
        // empty string.
        m_standingAvatar = standing->avatar;
        m_ownAvatar = standing->avatar.value_or(QString());
    }
}

void EchoProfileController::shareKey()
{
    // Tested again here because QML can call this whatever the sheet shows, and the key goes out
    // over a page that must still exist.
    if (m_canShareKey && m_page)
        shareEchoKey(m_page, m_convoId);
}

void EchoProfileController::share()
{
    if (m_found && isPublic())
        sharing();
}

QCoro::Task<> EchoProfileController::sharing()
{
    // The sheet may close while the share is open. The text is built before the wait and kept by
    // the coroutine, so it stays usable after that.
    QPointer<EchoProfileController> self = this;
    const QString text
        = tx(u"Attune to "_s) + m_handle + tx(u" on Velkani — Echoes tab → Discover → search "_s) + m_handle;
    auto shown = shareThroughSheet(m_page, ShareRequest { text, m_handle + tx(u" on Velkani"_s), {} });
    const bool handed = co_await std::move(shown);
    if (handed)
        co_return;
    // When the share sheet did not take the text, it is copied instead, even if the controller has
    // gone; only the notice needs the controller and its page.
    QGuiApplication::clipboard()->setText(text);
    if (self && self->m_page)
        showVelkaniSnack(self->m_page, { .text = u"Copied"_s, .kind = u"success"_s });
}

} // namespace velkani
