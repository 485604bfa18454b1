/*
 * Carries out private-Echo requests against the app's state. Starting an Echo and attuning by a
 * link come first, as they need no chat to exist; the remaining requests name a group id, and most
 * of them need its loaded conversation. Starting builds the group and its conversation directly in
 * memory and stores the group, while the other actions go through the state and its Echo family.
 * Rotating and fading are awaited and can answer an error.
 */
#include "tests/e2e/peer_private_echo_ops.h"

#include "app/data/message_store.h"
#include "app/state/app_state.h"
#include "app/state/groups/group_metadata.h"
#include "app/state/groups/groups_family.h"
#include "app/state/social/private_echo_family.h"
#include "tests/e2e/peer_json.h"

#include <set>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Null when no loaded conversation belongs to the group id; callers check for it.
Conversation* echoChat(AppState& state, const QString& gid)
{
    return GroupMetadata::groupConvo(state.conversations(), gid);
}

} // namespace

// Must stay in step with answer, whose last branch fades the Echo for an op it does not name.
bool PeerPrivateEchoOps::handles(const std::string& op)
{
    static const std::set<std::string> ops { "pechoStart", "pechoLink", "pechoAttune", "pechoChat", "pechoPost",
        "pechoAmplify", "pechoRotate", "pechoFade", "pechoTag" };
    return ops.contains(op);
}

QCoro::Task<Json> PeerPrivateEchoOps::answer(Json request)
{
    const QPointer<AppState> state = m_state;
    PrivateEchoFamily& echoes = state->privateEchoes();
    const std::string op = request.value("op", "");
    if (op == "pechoStart") {
        // The Echo as the Conductor's device holds it before anyone attunes.
        const QString me = state->values().accountId.value_or(QString());
        const QString handle = qstr(request.value("handle", ""));
        // Two separate ids are drawn: the first is the group id answered to the test, the second
        // goes into the Echo's metadata.
        const Group echo(GroupsFamily::_newGid(), handle, { me }, { me }, 1, me, QString(), std::nullopt, false, {}, 0,
            EchoMeta(handle, GroupsFamily::_newGid()));
        // Goes into the loaded conversations before the group is stored, so requests arriving
        // during the await already find the chat.
        state->conversations().prepend(Conversation(GroupMetadata::groupContact(echo), {}, 0, true, echo));
        auto storing = state->messageStore().upsertGroup(echo);
        co_await std::move(storing);
        co_return Json { { "group", echo.id() } };
    }
    if (op == "pechoAttune") {
        const std::optional<EchoKey> key = EchoKey::tryParse(qstr(request.value("link", "")));
        if (!key)
            co_return failure(u"no Echo link"_s);
        auto attuning = state->attuneWithKey(*key);
        // Holds the reason when attuning was refused and is empty when it succeeded.
        const std::optional<QString> refusal = co_await std::move(attuning);
        co_return refusal ? failure(*refusal) : Json { { "ok", true } };
    }
    const QString gid = qstr(request.value("group", ""));
    // Answered before the chat is looked up, as the tag is asked for by the group id alone.
    if (op == "pechoTag")
        co_return Json { { "tag", echoes.echoTagFor(gid) } };
    Conversation* chat = echoChat(*state, gid);
    if (op == "pechoChat") {
        // A missing chat is a normal answer here, not an error, so a test can check that an Echo
        // is gone or not there yet.
        if (!chat)
            co_return Json { { "exists", false } };
        Json messages = Json::array();
        const QString me = state->values().accountId.value_or(QString());
        for (const Message& m : chat->messages()) {
            // System lines are left out, so the list holds just what members posted.
            if (m.system())
                continue;
            // "amplified" is true when the amplify mark is among the message's reactions, whoever
            // gave it.
            messages.push_back(Json { { "text", m.text() }, { "tag", optionalText(m.echoTag()) }, { "mine", m.mine() },
                { "amplified", m.reactionsBy().values().contains(PrivateEchoFamily::kAmplify) },
                { "wire", optionalText(m.wireId()) }, { "parent", optionalText(m.parentWire()) } });
        }
        co_return Json { { "exists", true }, { "members", chat->group()->members().size() },
            { "picture", chat->group()->avatarPath().has_value() }, { "messages", std::move(messages) } };
    }
    // The requests below act on the conversation itself, so they stop here without one.
    if (!chat)
        co_return failure(u"no such Echo"_s);
    if (op == "pechoLink") {
        const std::optional<EchoKey> key = echoes.echoKeyFor(*chat);
        co_return key ? Json { { "link", key->toUri() } } : failure(u"no key"_s);
    }
    if (op == "pechoPost") {
        echoes.sendResonance(*chat, qstr(request.value("text", "")));
    } else if (op == "pechoAmplify") {
        const QString text = qstr(request.value("text", ""));
        for (const Message& m : chat->messages())
            if (m.text() == text) {
                // Takes the first message with exactly this text: of two equal posts the earlier
                // in the list is amplified. Leaving the loop at once also means the list is not
                // walked further after a call that may change it.
                echoes.amplify(*chat, m);
                break;
            }
    } else if (op == "pechoRotate") {
        auto rotating = echoes.echoRotateKey(*chat);
        if (!co_await std::move(rotating))
            co_return failure(u"not rotated"_s);
    } else {
        // Reached by "pechoFade" and by an op not named above, so handles has to be asked before
        // answer.
        auto fading = echoes.fadeEcho(*chat);
        if (!co_await std::move(fading))
            co_return failure(u"not faded"_s);
    }
    co_return Json { { "ok", true } };
}

} // namespace velkani::test
