// Private Echoes over the send road's real parts: join requests as the
// session layer is given them, the Conductor's admission with its limits,
// cascades with and without consent or after fading, rotating the Acoustic
// Key and setting topics, fading, posts with the Echo tag and Amplify.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/state/groups/groups_family.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

const QString kEchoId = u"echo-1"_s;
// The chat id of a group is "g:" plus the group id; handlers get the chat id, while sealed
// payloads and the opt-out set use the bare id.
const QString kEchoChat = u"g:echo-1"_s;
const QString kKey = u"acoustic-key-1"_s;

// The user conducts one Echo with a single other member. Tests hand requests straight to the
// handlers and then read what was sealed for whom, which system lines appeared and what was
// logged.
class PrivateEchoTest : public SendRoadTest {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // An Echo the user conducts, with the peer in it.
        const Group echo(kEchoId, u"Night owls"_s, { me(), m_peer.id }, { me() }, 2, me(), QString(), std::nullopt,
            false, {}, 0, EchoMeta(u"night_owls"_s, kKey));
        // The Echo starts at epoch 2, so one admission or one key rotation is seen as epoch 3.
        state().conversations().prepend(
            Conversation(Contact(kEchoChat, u"Night owls"_s, QString()), {}, 0, true, echo));
        await(state().messageStore().upsertGroup(echo));
        // Drops whatever was sealed during set-up, so tests can expect an empty list or exact
        // counts.
        m_sealed.clear();
    }

    PrivateEchoFamily& echoes() { return state().privateEchoes(); }
    // Looks the group up afresh on each call. The chat has to exist and be a group, as the pointer
    // is not checked.
    Group& echoGroup() { return *chat(kEchoChat).group(); }

    // Keeps the payloads for one receiver that have the given key at the top level, in the order
    // they were sealed.
    std::vector<Json> sealedWithKey(const QString& to, const char* key) const
    {
        std::vector<Json> out;
        for (const Sealed& sealed : m_sealed)
            if (sealed.to == to && sealed.payload.contains(key))
                out.push_back(sealed.payload);
        return out;
    }

    std::vector<Json> attuneRequestsTo(const QString& to) const
    {
        std::vector<Json> out;
        // The filter on "ctl" is also what makes the lookup below valid, since indexing a const
        // Json by an absent key is undefined.
        for (const Json& payload : sealedWithKey(to, "ctl"))
            if (payload["ctl"].value("op", "") == "echo_attune")
                out.push_back(payload);
        return out;
    }

    // System lines only, so ordinary posts in the chat do not disturb the counts.
    QStringList lines(const QString& chatId)
    {
        QStringList out;
        for (const Message& m : chat(chatId).messages())
            if (m.system())
                out.append(m.text());
        return out;
    }

    // A complete cascade: "g" is the Echo's id, "c" its Conductor and "k" the key to ask with. The
    // heading "::Garden" is shown in the chat as ":::garden", so the expected lines differ from
    // what is sent here.
    static Json cascade(const QString& gid, const QString& conductor)
    {
        return Json { { "op", "echo_cascade" }, { "g", gid }, { "c", conductor }, { "k", "their-key" },
            { "hd", "::Garden" }, { "n", "Garden" } };
    }

    void consent() { await(state().publicEchoes().recordConsent()); }
};

TEST_F(PrivateEchoTest, attuning_refuses_the_own_key_and_otherwise_asks_the_conductor_leaving_the_opt_outs)
{
    EXPECT_EQ(await(echoes().attuneWithKey(*echoes().echoKeyFor(chat(kEchoChat)))),
        std::optional<QString>(u"That is your own Echo's key."_s));
    // The own key is refused before anything is sent.
    EXPECT_TRUE(m_sealed.empty());

    // An Echo a cascade brought, faded from: it is in the opt-out set.
    const Group brought(u"theirs-1"_s, u"Garden"_s, { me(), m_peer.id }, { m_peer.id }, 1, m_peer.id, QString(),
        std::nullopt, false, {}, 0, EchoMeta(u"garden"_s, u"k1"_s, {}, u"g1"_s));
    state().conversations().prepend(
        Conversation(Contact(u"g:theirs-1"_s, u"Garden"_s, QString()), {}, 0, true, brought));
    ASSERT_TRUE(await(echoes().fadeEcho(chat(u"g:theirs-1"_s))));
    ASSERT_TRUE(echoes().optOut().contains(u"theirs-1"_s));
    // Fading may have sealed messages of its own; only the join request should be left to count.
    m_sealed.clear();
    const EchoKey theirs { u"theirs-1"_s, m_peer.id, u"k1"_s, u"garden"_s, u"Garden"_s };
    // No sentence back means the request went out. It does not mean membership, which is up to the
    // Conductor.
    EXPECT_EQ(await(echoes().attuneWithKey(theirs)), std::nullopt);
    const std::vector<Json> asked = attuneRequestsTo(m_peer.id);
    ASSERT_EQ(asked.size(), 1u);
    // Compares the whole payload, so a field added to the request fails here too.
    EXPECT_EQ(asked.front(),
        (Json { { "grp", { { "id", "theirs-1" }, { "e", 0 } } },
            { "ctl", { { "op", "echo_attune" }, { "key", "k1" } } }, { "h", kHandle } }));
    EXPECT_FALSE(echoes().optOut().contains(u"theirs-1"_s));
    // The emptied set is written back as an empty list, so the id does not return with the next
    // start.
    EXPECT_EQ(stored(u"velkani.echo_optout"_s), std::optional<QString>(u"[]"_s));
    EXPECT_EQ(logged(u"echo"_s, u"attune_sent"), (std::vector<std::string> { R"({"ok":true,"via":false})" }));
}

TEST_F(PrivateEchoTest, the_conductor_admits_with_the_current_key_up_to_sixty_four_members)
{
    // The sender is not a member and brings a wrong key: the request is logged with its reason and
    // the group stays as it was.
    await(echoes()._onEchoAttune(m_other.id, kEchoChat, Json { { "op", "echo_attune" }, { "key", "old" } }));
    EXPECT_EQ(logged(u"echo"_s, u"attune_reject"), (std::vector<std::string> { R"({"why":"key"})" }));
    EXPECT_FALSE(echoGroup().isMember(m_other.id));

    const Json request { { "op", "echo_attune" }, { "key", kKey } };
    await(echoes()._onEchoAttune(m_other.id, kEchoChat, request));
    EXPECT_TRUE(echoGroup().isMember(m_other.id));
    EXPECT_EQ(echoGroup().epoch(), 3);
    EXPECT_EQ(lines(kEchoChat).size(), 1);
    EXPECT_TRUE(lines(kEchoChat).front().endsWith(u" attuned"_s)) << lines(kEchoChat).front().toStdString();
    // Counts the group descriptions with op "add" sealed for one account, which is how an admitted
    // member receives the group.
    const auto addFor = [&](const QString& to) {
        size_t n = 0;
        for (const Json& meta : sealedWithKey(to, "grp_meta"))
            n += meta["grp_meta"].value("op", "") == "add" ? 1 : 0;
        return n;
    };
    EXPECT_EQ(addFor(m_other.id), 1u);

    // A member asking again gets the group again, and no line.
    await(echoes()._onEchoAttune(m_other.id, kEchoChat, request));
    EXPECT_EQ(count(u"echo"_s, u"attune_restate"), 1u);
    EXPECT_EQ(lines(kEchoChat).size(), 1);
    EXPECT_EQ(addFor(m_other.id), 2u);

    // 63 members admit one more; the 65th is refused.
    QStringList members = echoGroup().members();
    // The group has three members here (the user, the peer and the one just admitted), so i runs
    // from 3 to 62 and adds 60, which makes 63. "acc-64" then fills the last place.
    for (int i = members.size(); i < 63; ++i)
        members.append(u"acc-member-"_s + QString::number(i));
    echoGroup().setMembers(members);
    await(echoes()._onEchoAttune(u"acc-64"_s, kEchoChat, request));
    EXPECT_EQ(echoGroup().members().size(), 64);
    await(echoes()._onEchoAttune(u"acc-65"_s, kEchoChat, request));
    EXPECT_EQ(echoGroup().members().size(), 64);
    // Only the last entry is compared, as the wrong key at the top has already logged a rejection.
    EXPECT_EQ(logged(u"echo"_s, u"attune_reject").back(), R"({"why":"full"})");
}

TEST_F(PrivateEchoTest, a_cascade_attunes_only_with_consent_and_not_after_fading_from_it)
{
    const QString garden = u"garden-1"_s;
    const QString intro = u" attuned this group to :::garden"_s;
    // Without consent the cascade still leaves a line in the group that carried it, but no join
    // request goes to the Conductor.
    await(echoes()._onEchoCascade(m_peer.id, kGroupChat, cascade(garden, m_peer.id)));
    ASSERT_EQ(lines(kGroupChat).size(), 1);
    EXPECT_TRUE(
        lines(kGroupChat)
            .back()
            .endsWith(intro
                + u" — you have not agreed to Echoes yet, so nothing changed for you. Open the Echoes tab to read how it works."_s));
    EXPECT_TRUE(attuneRequestsTo(m_peer.id).empty());

    consent();
    await(echoes()._onEchoCascade(m_peer.id, kGroupChat, cascade(garden, m_peer.id)));
    EXPECT_TRUE(
        lines(kGroupChat)
            .back()
            .endsWith(intro + u" · it is attuning on your device too. Open Echoes to fade from it any time."_s));
    EXPECT_EQ(attuneRequestsTo(m_peer.id).size(), 1u);
    // Remembers which group the cascade came through, by the Echo's id, until the Conductor's
    // answer arrives.
    EXPECT_EQ(state().groups().echoLinks().pendingAttune.at(garden), u"g1"_s);

    // Fading from an Echo a cascade brought puts it in the opt-out set.
    const Group joined(garden, u"Garden"_s, { me(), m_peer.id }, { m_peer.id }, 1, m_peer.id, QString(), std::nullopt,
        false, {}, 0, EchoMeta(u"garden"_s, u"their-key"_s, {}, u"g1"_s));
    // Stands for that answer: the joined Echo is put in by hand. The "g1" in its EchoMeta marks it
    // as brought by a cascade, which is why fading logs "via" as true and fills the opt-out set.
    state().conversations().prepend(
        Conversation(Contact(u"g:garden-1"_s, u"Garden"_s, QString()), {}, 0, true, joined));
    EXPECT_TRUE(await(echoes().fadeEcho(chat(u"g:garden-1"_s))));
    EXPECT_TRUE(echoes().optOut().contains(garden));
    EXPECT_EQ(stored(u"velkani.echo_optout"_s), std::optional<QString>(u"[\"garden-1\"]"_s));
    EXPECT_TRUE(state().groups().echoLinks().faded.contains(garden));
    EXPECT_EQ(logged(u"echo"_s, u"faded"), (std::vector<std::string> { R"({"via":true})" }));
    for (const Conversation& c : state().conversations())
        EXPECT_NE(c.contact().id(), u"g:garden-1"_s);

    // One request was already sent above, so the test checks that the number does not grow.
    const size_t asked = attuneRequestsTo(m_peer.id).size();
    // Consent still stands at this point, so it is the opt-out that keeps this cascade from
    // attuning.
    await(echoes()._onEchoCascade(m_peer.id, kGroupChat, cascade(garden, m_peer.id)));
    EXPECT_TRUE(lines(kGroupChat).back().endsWith(intro + u" — you had faded from it, so nothing changed for you."_s));
    EXPECT_EQ(attuneRequestsTo(m_peer.id).size(), asked);

    // A cascade with a field missing changes nothing.
    const qsizetype before = lines(kGroupChat).size();
    // Uses an id that was not faded from, so the silence comes from the absent key and not from
    // the opt-out set.
    Json incomplete = cascade(u"other-1"_s, m_peer.id);
    incomplete.erase("k");
    await(echoes()._onEchoCascade(m_peer.id, kGroupChat, incomplete));
    EXPECT_EQ(lines(kGroupChat).size(), before);
}

TEST_F(PrivateEchoTest, only_the_conductor_rotates_the_key_or_sets_topics_and_each_raises_the_epoch)
{
    EXPECT_TRUE(await(echoes().echoRotateKey(chat(kEchoChat))));
    EXPECT_NE(echoGroup().echo()->key(), kKey);
    // A rotated key has 22 characters, unlike the 14 of the fixture's own key.
    EXPECT_EQ(echoGroup().echo()->key().size(), 22);
    EXPECT_EQ(echoGroup().epoch(), 3);
    EXPECT_EQ(lines(kEchoChat).back(), u"You rotated the Acoustic Key — older links no longer work"_s);
    await(echoes()._onEchoAttune(m_other.id, kEchoChat, Json { { "op", "echo_attune" }, { "key", kKey } }));
    EXPECT_FALSE(echoGroup().isMember(m_other.id)) << "the old key admits nobody";

    // The user still conducts the Echo here, so the refusal is about the topic: an unknown name
    // counts as none picked.
    EXPECT_FALSE(await(echoes().setEchoTopics(chat(kEchoChat), { u"nonsense"_s })));
    EXPECT_EQ(state().groups().groupOpError(), u"Pick at least one topic."_s);

    // Not the Conductor: refused with the sentence, nothing changes.
    echoGroup().setAdmins({ m_peer.id });
    EXPECT_FALSE(await(echoes().echoRotateKey(chat(kEchoChat))));
    EXPECT_EQ(state().groups().groupOpError(), u"Only the Conductor can rotate the Acoustic Key."_s);
    EXPECT_EQ(echoGroup().epoch(), 3);
}

TEST_F(PrivateEchoTest, a_resonance_carries_the_echo_tag_and_amplify_reacts_with_the_speaker)
{
    // The tag is derived from the user's own echo key and the Echo's id, so it is stable within
    // one Echo and differs between two.
    const QString tag = echoes().echoTagFor(kEchoId);
    EXPECT_EQ(tag, VelkaniIdentity::echoTag(state().identity()->echoKey(), kEchoId));
    EXPECT_NE(tag, echoes().echoTagFor(u"another-echo"_s));

    // A post of blanks is dropped; the single "resonance" log line below proves that only the
    // second call sent something.
    echoes().sendResonance(chat(kEchoChat), u"   "_s);
    echoes().sendResonance(chat(kEchoChat), u"  first light  "_s);
    const Message post = last(kEchoChat);
    EXPECT_EQ(post.text(), u"first light"_s);
    EXPECT_EQ(post.echoTag(), std::optional<QString>(tag));
    EXPECT_EQ(count(u"echo"_s, u"resonance"), 1u);
    // sendResonance() returns before the post is sealed for the members, so the test has to wait
    // for the payload.
    VELKANI_WAIT_TRUE(!sealedWithKey(m_peer.id, "en").empty());
    EXPECT_EQ(sealedWithKey(m_peer.id, "en").front()["en"], tag.toStdString());

    echoes().amplify(chat(kEchoChat), post);
    // Reads the message again, because `post` is a copy from before the reaction. The reaction is
    // kept under the account that gave it.
    EXPECT_EQ(last(kEchoChat).reactionsBy().value(me()), u"🔊"_s);
}

} // namespace

} // namespace velkani::test
