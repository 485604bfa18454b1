/*
 * Feeds a reply-thread sheet from one of two places behind the same interface: the stored public
 * Echoes, or the messages of a group conversation. Each source holds just an id and looks its Echo
 * up in the state on every call, so an Echo that has gone shows up as missing data instead of a
 * dangling pointer. Reading gives a snapshot of nodes, title and permissions; amplifying, sending
 * and moderating then go back to the state with the node or parent id the sheet hands in.
 */
#include "app/screens/echo/echo_thread_source.h"

#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/screens/echo/echo_moderation.h"
#include "app/screens/echo/private_echo_view.h"
#include "app/screens/echo/public_echo_view.h"
#include "app/state/app_state.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Shared by both sources, so a closed public Echo and an ended group show the same sentence.
const QString kClosedLine = u"This Echo is closed — read-only now."_s;

class PublicThreadSource final : public ThreadSource {
public:
    explicit PublicThreadSource(QString echoId) : m_echoId(std::move(echoId)) { }

    ThreadFacts read(AppState& state) const override
    {
        // A missing Echo is an expected case here: the title falls back to the translated "Echo",
        // the thread becomes read-only and the moderator flag stays false. The short-circuits on
        // the pointer are what keep the later dereferences valid.
        const PublicEchoFamily& echoes = state.publicEchoes();
        const PublicEcho* echo = echoes.stored().attuned.find(m_echoId);
        return ThreadFacts {
            .nodes = publicThreadNodes(echoes, m_echoId),
            .title = echo ? echoHandleText(echo->handle) : tx(u"Echo"_s),
            .ownTag = ownPublicTag(echoes, m_echoId),
            .readOnly = !echo || echo->closed,
            .readOnlyLine = kClosedLine,
            .moderator = echo && echoes.isModOf(*echo),
        };
    }

    void amplify(AppState& state, const ThreadNode& node) const override
    {
        state.publicEchoes().amplifyPublic(m_echoId, node.source);
    }

    QCoro::Task<std::optional<QString>> send(QPointer<AppState> state, QString parent, QString text) const override
    {
        // The state may be gone by the time the sheet sends, hence the check before the first
        // dereference. After the await nothing of the state is touched, so it needs no second
        // check.
        if (!state)
            co_return std::nullopt;
        auto posting = state->publicEchoes().postPublic(m_echoId, text, {}, parent);
        co_return co_await std::move(posting);
    }

    void moderate(QQuickItem* page, AppState& state, const ThreadNode& node) const override
    {
        // Looks up the moderator right again at the moment of the action, because the flag from
        // the last read may be stale by then.
        const PublicEcho* echo = state.publicEchoes().stored().attuned.find(m_echoId);
        if (echo && state.publicEchoes().isModOf(*echo))
            showPublicModSheet(page, m_echoId, node.source);
    }

private:
    const QString m_echoId;
};

// The posts are the group conversation's messages, found by their wire ids.
class PrivateThreadSource final : public ThreadSource {
public:
    explicit PrivateThreadSource(QString conversationId) : m_conversationId(std::move(conversationId)) { }

    ThreadFacts read(AppState& state) const override
    {
        const Conversation* conversation = state.loadedConversation(m_conversationId);
        // Points at the optional instead of copying the group. Two things can be missing, the
        // conversation and the group inside it, so the next test checks both.
        const std::optional<Group>* group = conversation ? &conversation->group() : nullptr;
        // Leaves the read-only flag at its default of true and the nodes empty.
        if (!group || !*group)
            return ThreadFacts { .title = tx(u"Echo"_s), .readOnlyLine = u"You are no longer attuned."_s };
        const QString me = state.values().accountId.value_or(QString());
        const QString ownTag = state.privateEchoes().echoTagFor((*group)->id());
        // Membership alone is not enough: a member of an ended group can read but not post. The
        // read-only line below follows the same split, with the ended case taking priority.
        const bool canPost = (*group)->isMember(me) && !(*group)->ended();
        return ThreadFacts {
            .nodes = privateThreadNodes(*conversation, me, ownTag),
            .title = (*group)->echo() ? echoHandleText((*group)->echo()->handle()) : tx(u"Echo"_s),
            .ownTag = ownTag,
            .readOnly = !canPost,
            .readOnlyLine = (*group)->ended() ? kClosedLine : u"You are no longer attuned."_s,
        };
    }

    void amplify(AppState& state, const ThreadNode& node) const override
    {
        const Conversation* conversation = state.loadedConversation(m_conversationId);
        if (!conversation)
            return;
        // A node is a copy without a link to its message, so the message is found again by wire
        // id. If it has gone since the last read, the loop ends and nothing happens.
        for (const Message& message : conversation->messages())
            if (message.wireId() == node.id) {
                state.privateEchoes().amplify(*conversation, message);
                return;
            }
    }

    QCoro::Task<std::optional<QString>> send(QPointer<AppState> state, QString parent, QString text) const override
    {
        const Conversation* conversation = state ? state->loadedConversation(m_conversationId) : nullptr;
        if (!conversation)
            co_return tx(u"This Echo has faded from this device."_s);
        // The call is not awaited, so the empty result that follows means the post was handed
        // over.
        state->privateEchoes().sendResonance(*conversation, text, parent);
        co_return std::nullopt;
    }

private:
    const QString m_conversationId;
};

} // namespace

// The default does nothing; the private source keeps it, which goes with its moderator flag
// staying false.
void ThreadSource::moderate(QQuickItem*, AppState&, const ThreadNode&) const
{
}

std::unique_ptr<ThreadSource> publicThreadSource(QString echoId)
{
    return std::make_unique<PublicThreadSource>(std::move(echoId));
}

std::unique_ptr<ThreadSource> privateThreadSource(QString conversationId)
{
    return std::make_unique<PrivateThreadSource>(std::move(conversationId));
}

} // namespace velkani
