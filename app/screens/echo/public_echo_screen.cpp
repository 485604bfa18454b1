/*
 * Shows one attuned public Echo as sorted cards with a menu, and runs the posting, sharing and
 * moderation started from the page. A rebuild reads what the state has stored and does no
 * fetching; loading is a separate step, first started once the page is up. The attuned record is
 * looked up by id for each action, and without it the screen turns to unknown and most actions do
 * nothing. Calls that wait on a dialog or the service run as coroutines holding guarded pointers,
 * which are tested after the wait before the controller or page is used again. Failures come back
 * as a sentence that is shown as a notice.
 */
#include "app/screens/echo/public_echo_screen.h"

#include "app/kit/labels/think_twice.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/platform/share_sheet.h"
#include "app/screens/chats/root_navigator.h"
#include "app/screens/conversation/page_pop.h"
#include "app/screens/echo/echo_moderation.h"
#include "app/screens/echo/echo_post_card.h"
#include "app/screens/echo/echo_profile.h"
#include "app/screens/echo/echo_thread_sheet.h"
#include "app/screens/echo/public_echo_view.h"
#include "app/screens/echo/resonance_composer.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/social/public_echo_family.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Null both when there is no post list for this Echo and when the id is not in it. The pointer
// leads into the stored list, so callers use it at once and do not hold it over a wait.
const EchoPost* postIn(const PublicEchoFamily& echoes, const QString& echoId, const QString& postId)
{
    const std::vector<EchoPost>* posts = echoes.posts(echoId);
    if (!posts)
        return nullptr;
    const auto found = std::ranges::find(*posts, postId, &EchoPost::id);
    return found == posts->end() ? nullptr : &*found;
}

// Expects a label that is already translated, as some are put together from several parts.
QVariantMap menuItem(const QString& value, const QString& label)
{
    return QVariantMap { { u"value"_s, value }, { u"label"_s, label } };
}

} // namespace

PublicEchoScreenController::PublicEchoScreenController(QObject* parent) : QObject(parent)
{
    // The menu labels are stored as translated text, so they are built again when the language
    // changes.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &PublicEchoScreenController::rebuild);
}

PublicEchoScreenController::~PublicEchoScreenController()
{
    // Uses the state remembered by the last rebuild, so that no lookup with a rebuild callback is
    // made from an object that is being destroyed. Clearing the value undoes what open() set.
    if (m_state)
        m_state->publicEchoes().setEchoOnScreen(std::nullopt);
}

void PublicEchoScreenController::componentComplete()
{
    // Until this is set, a new Echo id is just stored; the rebuild below is the first one, with
    // the properties in place.
    m_completed = true;
    rebuild();
    // After the first frame, so the page shows before the first load.
    QTimer::singleShot(0, this, [this] { open(); });
}

void PublicEchoScreenController::setEchoId(const QString& echoId)
{
    if (echoId == m_echoId)
        return;
    m_echoId = echoId;
    // Draws from what is stored for the new id; no posts are fetched here.
    if (m_completed)
        rebuild();
}

void PublicEchoScreenController::setPage(QQuickItem* page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT changed();
}

AppState* PublicEchoScreenController::state()
{
    return AppScope::maybeOf(this, &PublicEchoScreenController::rebuild);
}

const PublicEcho* PublicEchoScreenController::echo()
{
    AppState* s = state();
    // Null when the state is missing or the Echo is not among the attuned ones. The pointer
    // belongs to the store, so it is asked for anew in each action.
    return s ? s->publicEchoes().stored().attuned.find(m_echoId) : nullptr;
}

void PublicEchoScreenController::rebuild()
{
    AppState* s = state();
    // Kept for the destructor, and set even when the Echo is not found.
    m_state = s;
    const PublicEcho* e = s ? s->publicEchoes().stored().attuned.find(m_echoId) : nullptr;
    m_known = e != nullptr;
    m_cards.clear();
    m_menu.clear();
    // Just known, the cards and the menu are up to date on this path; title, handle and the rest
    // still hold their last values.
    if (!e) {
        Q_EMIT changed();
        return;
    }
    const PublicEchoFamily& echoes = s->publicEchoes();
    m_handle = e->handle;
    m_title = e->title;
    m_blurb = e->blurb;
    m_closed = e->closed;
    m_reviewMode = e->review;
    m_loading = echoes.loading();
    m_ownTag = ownPublicTag(echoes, m_echoId);
    // The same line serves two cases: an Echo without posts and one whose last load failed, where
    // it must not claim that nothing was posted.
    m_emptyLine
        = echoes.lastLoadError() ? u"Could not load — pull to retry."_s : u"The first Resonance will appear here."_s;

    const std::vector<ThreadNode> nodes = publicThreadNodes(echoes, m_echoId);
    const ThreadChildren children = threadChildren(nodes);
    // The roots are copies, so they can be sorted without disturbing the node list. Sorting has to
    // be done before the loop below, which passes pointers to the elements.
    std::vector<ThreadNode> roots = threadRoots(nodes);
    sortPublicRoots(roots, m_sortByNewest, e->halfLifeDays);
    const bool moderator = echoes.isModOf(*e);
    for (const ThreadNode& root : roots) {
        // The count covers replies at every depth, while the list filled in below holds the direct
        // ones. A root with one reply that has two of its own gets a count of 3 and a list of 1.
        EchoCardInput input { &root, {}, threadDescendants(children, root.id), root.source.views, !e->closed,
            root.source.pending(), moderator };
        if (const auto replies = children.find(root.id); replies != children.end())
            input.replies = replies->second;
        m_cards.append(echoCardOf(input));
    }

    const bool conductor = echoes.isConductorOf(*e);
    m_menu.append(menuItem(u"about"_s, tx(u"About this Echo"_s)));
    m_menu.append(menuItem(u"share"_s, tx(u"Share :::handle"_s)));
    m_menu.append(menuItem(u"refresh"_s, tx(u"Refresh"_s)));
    // The number appears from 1 upwards: 3 waiting posts give "Review queue (3)", none gives the
    // plain label.
    if (moderator)
        m_menu.append(menuItem(u"queue"_s,
            e->pending >= 1 ? tx(u"Review queue ("_s) + QString::number(e->pending) + u')' : tx(u"Review queue"_s)));
    // Narrower than the moderator test above: the review mode and closing or reopening belong to
    // the conductor. Just one of the last two is offered, depending on the current state.
    if (conductor) {
        m_menu.append(menuItem(u"review"_s, tx(u"Review: "_s) + tx(reviewLabel(e->review))));
        if (e->closed)
            m_menu.append(menuItem(u"reopen"_s, tx(u"Reopen Echo"_s)));
        else
            m_menu.append(menuItem(u"close"_s, tx(u"Close Echo"_s)));
    }
    m_menu.append(menuItem(u"fade"_s, tx(u"Fade"_s)));
    Q_EMIT changed();
}

QCoro::Task<> PublicEchoScreenController::open()
{
    QPointer<PublicEchoScreenController> self = this;
    QPointer<AppState> s = state();
    if (!s)
        co_return;
    s->publicEchoes().setEchoOnScreen(m_echoId);
    // Marked as seen twice: now for the posts already stored, and after the load for those it
    // brought in.
    s->publicEchoes().markPublicSeen(m_echoId);
    auto loading = s->publicEchoes().loadPublicPosts(m_echoId);
    co_await std::move(loading);
    // Reads the id through the guarded pointer after the wait, so it is the current one and not
    // that of a controller that has gone.
    if (self && s)
        s->publicEchoes().markPublicSeen(self->m_echoId);
}

QCoro::Task<> PublicEchoScreenController::load()
{
    QPointer<AppState> s = state();
    if (!s)
        co_return;
    // Nothing of the controller is used after the wait, so unlike open() this needs no guarded
    // pointer to it.
    auto loading = s->publicEchoes().loadPublicPosts(m_echoId);
    co_await std::move(loading);
}

void PublicEchoScreenController::toggleSort()
{
    m_sortByNewest = !m_sortByNewest;
    // Sorts the stored posts again; the service is not asked.
    rebuild();
}

void PublicEchoScreenController::refresh()
{
    // The returned task is dropped on purpose: a QCoro task starts running at once and goes on
    // without its handle.
    load();
}

void PublicEchoScreenController::amplify(const QString& postId)
{
    AppState* s = state();
    const PublicEcho* e = echo();
    if (!s || !e || e->closed)
        return;
    const EchoPost* post = postIn(s->publicEchoes(), m_echoId, postId);
    // Removed posts and those still waiting for review cannot be amplified, whatever the card on
    // screen still offers.
    if (!post || post->removed || post->pending())
        return;
    s->publicEchoes().amplifyPublic(m_echoId, *post);
}

void PublicEchoScreenController::share(const QString& postId)
{
    AppState* s = state();
    const PublicEcho* e = echo();
    const EchoPost* post = s && e ? postIn(s->publicEchoes(), m_echoId, postId) : nullptr;
    if (!post || post->removed)
        return;
    // The share text is built here, before any waiting, so the post pointer is not needed later.
    const EchoShareText text = publicPostShareText(e->handle, *post);
    shareText(text.text, text.subject);
}

// Takes both strings by value, since they must last until the share sheet has answered.
QCoro::Task<> PublicEchoScreenController::shareText(QString text, QString subject)
{
    QPointer<PublicEchoScreenController> self = this;
    auto sharing = shareThroughSheet(m_page, ShareRequest { text, subject, {} });
    const bool shown = co_await std::move(sharing);
    // A false result means no share sheet was shown, and the text goes to the clipboard instead.
    // That works even if the controller has gone, as the text lives in the coroutine; just the
    // notice needs the page.
    if (shown)
        co_return;
    QGuiApplication::clipboard()->setText(text);
    if (self && self->m_page)
        showVelkaniSnack(self->m_page, { .text = u"Copied"_s, .kind = u"success"_s });
}

void PublicEchoScreenController::openThread(const QString& rootId)
{
    if (m_page)
        openPublicThread(m_page, m_echoId, rootId);
}

void PublicEchoScreenController::moderate(const QString& postId)
{
    const PublicEcho* e = echo();
    AppState* s = state();
    // The right to moderate is tested again here, as it may have changed since the cards were
    // built.
    if (!e || !s || !s->publicEchoes().isModOf(*e) || !m_page)
        return;
    const EchoPost* post = postIn(s->publicEchoes(), m_echoId, postId);
    // Pending posts are left out, as they are handled in the review queue.
    if (post && !post->removed && !post->pending())
        showPublicModSheet(m_page, m_echoId, *post);
}

void PublicEchoScreenController::send(const QString& text)
{
    const QString trimmed = text.trimmed();
    // A second tap while a post is on its way is ignored. The page is required because the check
    // of the text is shown on it.
    if (trimmed.isEmpty() || m_sending || !m_page)
        return;
    post(trimmed);
}

QCoro::Task<> PublicEchoScreenController::post(QString text)
{
    QPointer<PublicEchoScreenController> self = this;
    QPointer<AppState> s = state();
    if (!s)
        co_return;
    auto asking = thinkTwice(m_page, *s, text, u"echo_post"_s);
    const bool go = co_await std::move(asking);
    // From here to the next co_await the members can be used directly, because the controller is
    // known to be alive. The same test is needed again after that wait.
    if (!go || !self || !s)
        co_return;
    // Set after the user has agreed, so the page does not show a post as being sent while the
    // question is still open.
    m_sending = true;
    Q_EMIT changed();
    auto posting = s->publicEchoes().postPublic(m_echoId, text);
    const std::optional<QString> failed = co_await std::move(posting);
    if (!self)
        co_return;
    // Reset before the result is looked at, so that a failed post does not leave the screen
    // locked.
    m_sending = false;
    Q_EMIT changed();
    // Returns without the posted signal, so the page is not told to clear the field and the text
    // can be sent again.
    if (failed) {
        if (m_page)
            showVelkaniSnack(m_page, { .text = *failed, .kind = u"error"_s });
        co_return;
    }
    Q_EMIT posted();
    // The state is tested separately: it can go during the wait while the controller stays.
    if (s)
        afterPost(*s);
}

void PublicEchoScreenController::afterPost(AppState& s)
{
    // The notice is fetched before the page is tested, so without a page it is fetched and not
    // shown.
    if (const std::optional<QString> notice = s.publicEchoes().takePostNotice(); notice && m_page)
        showVelkaniSnack(m_page, { .text = *notice, .kind = u"success"_s });
}

void PublicEchoScreenController::openRich(const QString& text)
{
    if (m_sending || !m_page)
        return;
    composeRich(text);
}

QCoro::Task<> PublicEchoScreenController::composeRich(QString text)
{
    QPointer<PublicEchoScreenController> self = this;
    auto composing = showResonanceComposer(m_page, m_echoId, text);
    const bool made = co_await std::move(composing);
    QPointer<AppState> s = self ? self->state() : nullptr;
    // False from the composer means there is no new post; the field then keeps its text, as posted
    // is not emitted.
    if (!made || !self || !s)
        co_return;
    Q_EMIT posted();
    afterPost(*s);
}

void PublicEchoScreenController::openProfile()
{
    if (m_page)
        showEchoProfileSheet(m_page, {}, m_echoId);
}

void PublicEchoScreenController::chooseMenu(const QString& value)
{
    const PublicEcho* e = echo();
    // Without the attuned record no entry works, not even fading.
    if (!e)
        return;
    if (value == u"about")
        openProfile();
    else if (value == u"share") {
        const EchoShareText text = publicEchoShareText(e->handle);
        shareText(text.text, text.subject);
    } else if (value == u"refresh")
        load();
    else if (value == u"queue" && m_page)
        showReviewQueueSheet(m_page, m_echoId);
    else if (value == u"review")
        Q_EMIT reviewSheetRequested();
    else if (value == u"close" || value == u"reopen")
        confirmOpenness(value == u"close");
    else if (value == u"fade")
        confirmFade();
}

QVariantList PublicEchoScreenController::reviewOptions() const
{
    QVariantList out;
    // The list order is the order on screen. The mode strings are the values compared with the
    // stored review mode and sent to the service, so they are not translated.
    for (const QString& mode : { u"open"_s, u"new_voices"_s, u"all"_s })
        out.append(QVariantMap {
            { u"mode"_s, mode }, { u"label"_s, tx(reviewLabel(mode)) }, { u"blurb"_s, tx(reviewBlurb(mode)) } });
    return out;
}

void PublicEchoScreenController::chooseReviewMode(const QString& mode)
{
    const PublicEcho* e = echo();
    // Choosing the mode that is already set sends no request and shows no notice.
    if (!e || mode == e->review)
        return;
    setMode(mode);
}

QCoro::Task<> PublicEchoScreenController::setMode(QString mode)
{
    QPointer<PublicEchoScreenController> self = this;
    QPointer<AppState> s = state();
    if (!s)
        co_return;
    auto setting = s->publicEchoes().setReviewMode(m_echoId, mode);
    const std::optional<QString> failed = co_await std::move(setting);
    // Without a page there is nowhere to show either outcome, so both are dropped; the request
    // itself has been made by then.
    if (!self || !self->m_page)
        co_return;
    if (failed)
        showVelkaniSnack(m_page, { .text = *failed, .kind = u"error"_s });
    else
        showVelkaniSnack(m_page, { .text = tx(u"Review set to "_s) + tx(reviewLabel(mode)), .kind = u"success"_s });
}

QCoro::Task<> PublicEchoScreenController::confirmOpenness(bool close)
{
    QPointer<PublicEchoScreenController> self = this;
    // The title is built from the handle before the dialog opens, so a rebuild during the wait
    // does not affect it.
    const QString h = echoHandleText(m_handle);
    // One path serves both directions, and the flag picks the wording here and the action sent
    // below. Just closing is styled as dangerous.
    ConfirmArgs args = close ? ConfirmArgs { .title = tx(u"Close "_s) + h + u'?',
        .body = u"It becomes read-only for everyone attuned. You can reopen it later."_s,
        .confirmLabel = u"Close Echo"_s,
        .icon = u"cancel"_s,
        .danger = true }
                             : ConfirmArgs { .title = tx(u"Reopen "_s) + h + u'?',
                                   .body = u"People attuned can post again."_s,
                                   .confirmLabel = u"Reopen"_s,
                                   .icon = u"play_arrow"_s };
    auto asking = velkaniConfirm(m_page, std::move(args));
    const bool confirmed = co_await std::move(asking);
    QPointer<AppState> s = self ? self->state() : nullptr;
    if (!confirmed || !self || !s)
        co_return;
    auto moderating = s->publicEchoes().moderatePublic(m_echoId, close ? u"close"_s : u"reopen"_s);
    const std::optional<QString> failed = co_await std::move(moderating);
    // Success shows no notice of its own; just a failure is reported.
    if (failed && self && self->m_page)
        showVelkaniSnack(self->m_page, { .text = *failed, .kind = u"error"_s });
}

QCoro::Task<> PublicEchoScreenController::confirmFade()
{
    QPointer<PublicEchoScreenController> self = this;
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = tx(u"Fade from "_s) + echoHandleText(m_handle) + u'?',
            .body = u"Your device stops fetching it. Nothing is told to anyone. Attune again from Discover any time."_s,
            .confirmLabel = u"Fade"_s,
            .icon = u"volume_off"_s });
    const bool confirmed = co_await std::move(asking);
    QPointer<AppState> s = self ? self->state() : nullptr;
    // Nothing has been changed up to this point, so cancelling leaves the Echo attuned.
    if (!confirmed || !self || !s)
        co_return;
    auto fading = s->publicEchoes().fadePublic(m_echoId);
    co_await std::move(fading);
    // Closes the page once the fade is done. The user may have left during the wait, hence the
    // second test of controller and page.
    if (self && self->m_page)
        popRootPage(rootNavigatorOf(self->m_page));
}

} // namespace velkani
