/*
 * Turns a group conversation with Echo data into the cards, menu and status lines the QML page
 * binds to, and carries out the actions chosen there. Everything shown is computed in one rebuild
 * that ends with a single change signal; language changes, a new id and a finished post lead back
 * to it. Actions look the state and conversation up again and repeat the permission checks, since
 * the menu on screen may be older than the state. The coroutines do so once more after each
 * dialog, because the controller, the state or the conversation can go while the user decides.
 */
#include "app/screens/echo/private_echo_screen.h"

#include "app/kit/labels/think_twice.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/screens/chats/root_navigator.h"
#include "app/screens/conversation/page_pop.h"
#include "app/screens/echo/echo_avatar.h"
#include "app/screens/echo/echo_post_card.h"
#include "app/screens/echo/echo_profile.h"
#include "app/screens/echo/echo_thread_sheet.h"
#include "app/screens/echo/private_echo_view.h"
#include "app/screens/echo/public_echo_view.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/groups/groups_family.h"
#include "app/state/social/private_echo_family.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Translates the label itself, so callers pass the English text.
QVariantMap privateMenuItem(const QString& value, const QString& label)
{
    return QVariantMap { { u"value"_s, value }, { u"label"_s, tx(label) } };
}

// The pointer leads into the conversation's own list, so it must not be kept across a co_await. A
// message without a wire id does not match, even when the id asked for is empty.
const Message* messageOf(const Conversation& conversation, const QString& wireId)
{
    for (const Message& message : conversation.messages())
        if (message.wireId() == wireId)
            return &message;
    return nullptr;
}

} // namespace

// The cascaded wording leaves out attuning again with the key and says instead that the group
// cannot pull the user back in.
QString privateFadeBody(bool cascaded)
{
    return cascaded ? u"Your device stops receiving it and the group that attuned you cannot pull you back in. The "
                      u"other members\u2019 devices update their member list; the Echo itself shows nothing."_s
                    : u"Your device stops receiving it. The other members\u2019 devices update their member list; the "
                      u"Echo itself shows nothing. You can attune again with the key."_s;
}

PrivateEchoScreenController::PrivateEchoScreenController(QObject* parent) : QObject(parent)
{
    // Menu labels and the empty title are stored already translated, so a language change has to
    // build them again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &PrivateEchoScreenController::rebuild);
}

void PrivateEchoScreenController::componentComplete()
{
    // From here on a new contact id triggers a rebuild. Before this point the setter just stores
    // it, so QML can set its properties in any order without a rebuild for each.
    m_completed = true;
    rebuild();
    // After the first frame: the read mark and the user's tag in this Echo.
    QTimer::singleShot(0, this, [this] {
        AppState* s = state();
        const Conversation* conversation = find();
        if (!s || !conversation)
            return;
        s->markRead(*conversation);
        s->privateEchoes().echoTagFor(conversation->group()->id());
        rebuild();
    });
}

void PrivateEchoScreenController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    // No change signal is needed here: rebuild emits it on both of its paths, and before
    // completion the first rebuild is still to come.
    m_contactId = id;
    if (m_completed)
        rebuild();
}

void PrivateEchoScreenController::setPage(QQuickItem* page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT changed();
}

AppState* PrivateEchoScreenController::state()
{
    // Gives rebuild along with the lookup. The result can be null, so every caller checks it or
    // relies on a check made before.
    return AppScope::maybeOf(this, &PrivateEchoScreenController::rebuild);
}

// A result that is not null guarantees a state, a loaded conversation, a group and its Echo data.
// Callers dereference group() and echo() on the strength of this, so loosening the last test would
// break them.
const Conversation* PrivateEchoScreenController::find()
{
    AppState* s = state();
    const Conversation* conversation = s ? s->loadedConversation(m_contactId) : nullptr;
    return conversation && conversation->group() && conversation->group()->echo() ? conversation : nullptr;
}

QString PrivateEchoScreenController::ownId()
{
    // Empty both without a state and without an account.
    AppState* s = state();
    return s ? s->values().accountId.value_or(QString()) : QString();
}

void PrivateEchoScreenController::rebuild()
{
    AppState* s = state();
    const Conversation* conversation = find();
    m_known = conversation != nullptr;
    m_cards.clear();
    m_menu.clear();
    // Known, the cards and the menu are reset by now; the other fields keep their last values. The
    // page therefore has to look at known before it uses them.
    if (!conversation) {
        Q_EMIT changed();
        return;
    }
    const Group& group = *conversation->group();
    const QString me = ownId();
    m_handle = group.echo()->handle();
    m_name = group.name();
    // Being able to post takes both membership and a group that has not ended. For someone who is
    // not a member of an ended group, the line below names the closing, as that is tested first.
    m_canPost = group.isMember(me) && !group.ended();
    m_conductor = group.isAdmin(me);
    m_readOnlyLine = m_canPost ? QString()
        : group.ended()        ? u"This Echo is closed — read-only now."_s
                               : u"You are no longer attuned."_s;
    // The state needs no null check here, because a found conversation implies one.
    m_ownTag = s->privateEchoes().echoTagFor(group.id());
    // Put off to the event loop so that rebuild does not change the state while it is reading it.
    // By then the state or the conversation may have gone, so both are looked up again.
    if (conversation->unread() > 0)
        QTimer::singleShot(0, this, [this] {
            if (AppState* later = state(); later && find())
                later->markRead(*find());
        });

    const std::vector<ThreadNode> nodes = privateThreadNodes(*conversation, me, m_ownTag);
    const ThreadChildren children = threadChildren(nodes);
    // These pointers lead into the node list above, which must not change until the cards are
    // built.
    std::vector<const ThreadNode*> roots;
    for (const ThreadNode& node : nodes)
        if (!node.parent)
            roots.push_back(&node);
    // Nodes come in message order, so walking backwards puts the latest message's card on top.
    for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
        // The fixed values stand where the public screen passes views, pending and moderator: a
        // private post has no view count, does not wait for review and offers no moderation.
        EchoCardInput input { *root, {}, threadDescendants(children, (*root)->id), 0, m_canPost, false, false };
        if (const auto replies = children.find((*root)->id); replies != children.end())
            input.replies = replies->second;
        m_cards.append(echoCardOf(input));
    }
    // The group's description stands in for the title when there is one, and is shown as written,
    // untranslated.
    m_emptyTitle = group.description().isEmpty() ? tx(u"Quiet so far."_s) : group.description();
    m_emptyLine = m_conductor ? u"Share the Acoustic Key so people can attune, then send the first Resonance."_s
                              : u"The first Resonance will appear here."_s;

    m_menu.append(privateMenuItem(u"about"_s, u"About this Echo"_s));
    if (m_canPost)
        m_menu.append(privateMenuItem(u"key"_s, u"Share Acoustic Key"_s));
    // An ended group can neither rotate its key nor be closed again, so both entries go, while
    // fading stays open to everybody.
    if (m_conductor && !group.ended()) {
        m_menu.append(privateMenuItem(u"rotate"_s, u"Rotate Acoustic Key"_s));
        m_menu.append(privateMenuItem(u"close"_s, u"Close Echo"_s));
    }
    m_menu.append(privateMenuItem(u"fade"_s, u"Fade"_s));
    Q_EMIT changed();
}

void PrivateEchoScreenController::send(const QString& text)
{
    const QString trimmed = text.trimmed();
    AppState* s = state();
    const Conversation* conversation = find();
    // The coroutine started below dereferences the state and the page without checks of its own,
    // so they are settled here.
    if (trimmed.isEmpty() || m_sending || !m_canPost || !s || !conversation || !m_page)
        return;
    posting(trimmed);
}

// Takes the text by value: the coroutine outlives the caller, and a reference could dangle after
// the first co_await.
QCoro::Task<> PrivateEchoScreenController::posting(QString text)
{
    QPointer<PrivateEchoScreenController> self = this;
    QPointer<AppState> s = state();
    auto asking = thinkTwice(m_page, *s, text, u"echo_post"_s);
    const bool go = co_await std::move(asking);
    // The controller is tested first, through the guarded pointer, because calling find() on a
    // destroyed object would be invalid. A conversation found here also proves that the controller
    // is still alive for the member accesses below.
    const Conversation* conversation = self ? self->find() : nullptr;
    if (!go || !s || !conversation)
        co_return;
    m_sending = true;
    Q_EMIT changed();
    // Not awaited, so sending is true just for the length of this call. The posted signal follows
    // before the rebuild, and both run without a failure path.
    s->privateEchoes().sendResonance(*conversation, text);
    m_sending = false;
    Q_EMIT posted();
    rebuild();
}

void PrivateEchoScreenController::amplify(const QString& postId)
{
    AppState* s = state();
    const Conversation* conversation = find();
    const Message* message = conversation ? messageOf(*conversation, postId) : nullptr;
    // Repeats the checks for posting and deletion, as the tapped card may show an older state.
    if (s && message && m_canPost && !message->deleted())
        s->privateEchoes().amplify(*conversation, *message);
}

void PrivateEchoScreenController::openThread(const QString& postId)
{
    if (find() && m_page)
        openPrivateThread(m_page, m_contactId, postId);
}

void PrivateEchoScreenController::share(const QString& postId)
{
    const Conversation* conversation = find();
    const Message* message = conversation ? messageOf(*conversation, postId) : nullptr;
    if (!message || message->deleted())
        return;
    // The copy is made even without a page; just the notice needs one.
    QGuiApplication::clipboard()->setText(message->text());
    if (m_page)
        showVelkaniSnack(m_page, { .text = u"Copied"_s, .kind = u"success"_s });
}

void PrivateEchoScreenController::chooseMenu(const QString& value)
{
    // Checked once for all branches, since the coroutines below open their dialogs on the page.
    // Permissions are tested per entry, so a value from an outdated menu does nothing.
    if (!find() || !m_page)
        return;
    if (value == u"about")
        showEchoProfileSheet(m_page, m_contactId, {});
    else if (value == u"key" && m_canPost)
        shareEchoKey(m_page, m_contactId);
    else if (value == u"rotate" && m_conductor)
        rotate();
    else if (value == u"close" && m_conductor)
        close();
    else if (value == u"fade")
        fade();
}

QCoro::Task<> PrivateEchoScreenController::rotate()
{
    QPointer<PrivateEchoScreenController> self = this;
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = tx(u"Rotate the Acoustic Key?"_s),
            .body = u"Every copy of the current key stops working. People already attuned keep listening; new people "
                    u"need the new key."_s,
            .confirmLabel = u"Rotate"_s,
            .icon = u"key"_s });
    const bool confirmed = co_await std::move(asking);
    // The order matters: find() and state() are members, so the controller is tested before either
    // is called.
    const Conversation* conversation = self ? self->find() : nullptr;
    QPointer<AppState> s = self ? self->state() : nullptr;
    if (!confirmed || !conversation || !s)
        co_return;
    auto rotating = s->privateEchoes().echoRotateKey(*conversation);
    const bool rotated = co_await std::move(rotating);
    // The call reports just success or failure, so the text comes from the groups' last error. If
    // that is empty, a failed rotation shows no notice.
    if (!rotated && self && s && self->m_page && !s->groups().groupOpError().isEmpty())
        showVelkaniSnack(self->m_page, { .text = s->groups().groupOpError(), .kind = u"error"_s });
}

QCoro::Task<> PrivateEchoScreenController::close()
{
    QPointer<PrivateEchoScreenController> self = this;
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = tx(u"Close "_s) + echoHandleText(m_handle) + u'?',
            .body = u"It becomes read-only for everyone attuned. Nobody can post again."_s,
            .confirmLabel = u"Close Echo"_s,
            .icon = u"cancel"_s,
            .danger = true });
    const bool confirmed = co_await std::move(asking);
    const Conversation* conversation = self ? self->find() : nullptr;
    QPointer<AppState> s = self ? self->state() : nullptr;
    // Refusing the dialog and losing the controller, conversation or state in the meantime all end
    // here without a message.
    if (!confirmed || !conversation || !s)
        co_return;
    auto dissolving = s->groups().groupDissolve(*conversation);
    co_await std::move(dissolving);
}

QCoro::Task<> PrivateEchoScreenController::fade()
{
    QPointer<PrivateEchoScreenController> self = this;
    const Conversation* shown = find();
    // Read before the dialog, as the wording depends on it. The conversation pointer is not used
    // after the wait; it is looked up again instead.
    const bool cascaded = shown && shown->group()->echo()->via().has_value();
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = tx(u"Fade from "_s) + echoHandleText(m_handle) + u'?',
            .body = privateFadeBody(cascaded),
            .confirmLabel = u"Fade"_s,
            .icon = u"volume_off"_s });
    const bool confirmed = co_await std::move(asking);
    const Conversation* conversation = self ? self->find() : nullptr;
    QPointer<AppState> s = self ? self->state() : nullptr;
    if (!confirmed || !conversation || !s)
        co_return;
    auto fading = s->privateEchoes().fadeEcho(*conversation);
    co_await std::move(fading);
    // The page leaves after the fade has finished, and just if it still exists: the user may have
    // gone back during the wait.
    if (self && self->m_page)
        popRootPage(rootNavigatorOf(self->m_page));
}

} // namespace velkani
