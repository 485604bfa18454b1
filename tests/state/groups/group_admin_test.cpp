// Group administration by a booted account joined to the local relay, over
// the real encrypted database: each change applied, stored, noted in the
// chat and sent as signed metadata to every member's devices, refusals
// with their sentences (or silent), leaving and the linked Echoes, pins,
// the member limit and the group photo.
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/groups/group_admin.h"
#include "app/state/groups/group_creation.h"
#include "app/state/groups/group_metadata.h"
#include "app/state/groups/groups_family.h"
#include "app/state/peers/peers_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>

#include <functional>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Twenty seconds for what has to travel through the relay, where the default wait might be too
// short on a slow machine.
constexpr int kRelayWaitMs = 20000;

// The tests work on the group g1, which starts at epoch 3 with the user, m_peer and m_other as
// members, in that order, and the user as its only admin. The helpers look at one change from four
// sides: the group in memory, its stored copy, the chat's system lines and the payloads sealed for
// each member.
class GroupAdminTest : public SendRoadTest {
protected:
    // Looked up anew at each use, because appending a conversation may move the others in memory.
    Conversation& team() { return chat(kGroupChat); }
    Group& teamGroup() { return *team().group(); }

    // The group metadata sealed for `to`, in order.
    std::vector<Json> metaFor(const QString& to) const
    {
        std::vector<Json> out;
        for (const Sealed& sealed : m_sealed) {
            // The whole payload is kept, since tests need both its parts: "grp" with the epoch and
            // "grp_meta" with the operation and its lists.
            if (sealed.to == to && sealed.payload.contains("grp_meta"))
                out.push_back(sealed.payload);
        }
        return out;
    }

    QStringList systemLines(const QString& chatId)
    {
        QStringList out;
        for (const Message& message : chat(chatId).messages()) {
            if (message.system())
                out.append(message.text());
        }
        return out;
    }

    std::optional<Group> storedGroup(const QString& gid)
    {
        // Loaded from the database on each call, so a test can wait on it until a change has been
        // written. An unknown group gives nullopt.
        const QMap<QString, Group> groups = await(state().messageStore().loadGroups());
        const auto it = groups.find(gid);
        return it == groups.end() ? std::nullopt : std::optional<Group>(*it);
    }

    bool run(QCoro::Task<bool> operation) { return await(std::move(operation)); }

    // The test ends only once the broadcast of each change it made went out.
    void TearDown() override
    {
        size_t changes = 0;
        // These are the words the changes are logged under, which may differ from the operation
        // that is sent: a photo logs "avatar_set" but sends "avatar". Each such line is matched by
        // one "meta_sent". A new kind of change needs its word here, or the two counts no longer
        // agree once the broadcasts are out.
        for (const char16_t* action : { u"created", u"rename", u"leave", u"dissolve", u"polls", u"remove", u"demote",
                 u"promote", u"add", u"desc", u"avatar_set", u"pin", u"unpin" })
            changes += count(u"group"_s, action);
        VELKANI_WAIT_EQ_FOR(count(u"group"_s, u"meta_sent"), changes, kRelayWaitMs);
    }
};

TEST_F(GroupAdminTest, creation_takes_up_to_sixty_three_others_and_needs_one)
{
    // Makes 64 other accounts, one too many, as the user counts as a member too.
    QStringList others;
    for (int i = 0; i < GroupCreation::kMaxMembers; ++i)
        others.append(u"a%1b2c3d4"_s.arg(i));
    const QStringList sixtyThree = others.mid(0, GroupCreation::kMaxMembers - 1);

    // The only names given are the user's own, once with spaces around it. After trimming and
    // leaving out the user nobody remains, so the sentence asks for a contact.
    EXPECT_EQ(await(state().groups().createGroup(u"Team"_s, { u" "_s + me() + u" "_s, me() })), std::nullopt);
    EXPECT_EQ(state().groups().groupOpError(), u"Pick at least one contact to add."_s);
    EXPECT_EQ(await(state().groups().createGroup(u"Team"_s, others)), std::nullopt);
    EXPECT_EQ(state().groups().groupOpError(), u"A group can have up to 64 members (including you)."_s);

    // With 63 others and the user the group is exactly full, and a new group begins at epoch 1.
    const auto created = await(state().groups().createGroup(u"Team"_s, sixtyThree));
    ASSERT_TRUE(created);
    EXPECT_TRUE(state().groups().groupOpError().isEmpty());
    EXPECT_EQ(created->group()->members().size(), GroupCreation::kMaxMembers);
    EXPECT_EQ(created->group()->epoch(), 1);
}

TEST_F(GroupAdminTest, each_change_raises_the_epoch_by_one_and_reaches_every_members_devices)
{
    const Message pinned = placeMine(kGroupChat, u"Meet at 9"_s);
    const QString pat = state().peers().groupSenderLabel(m_peer.id);
    // The change is a function and not a started operation, so that play() can note the state
    // before it begins.
    struct Step {
        QString op;
        std::function<QCoro::Task<bool>()> change;
        QString line;
        std::function<void(const Group&)> check;
    };
    // The order matters. The peer must become an admin before the user can step down, and after
    // the last step the user has no admin rights. Names and descriptions are trimmed, so a
    // description of blanks counts as removing it.
    const std::vector<Step> steps {
        { u"rename"_s, [&] { return state().groups().groupRename(team(), u"  Crew "_s); },
            u"You renamed the group to \u201CCrew\u201D"_s,
            [&](const Group& g) {
                EXPECT_EQ(g.name(), u"Crew"_s);
                EXPECT_EQ(team().contact().nickname(), u"Crew"_s);
            } },
        { u"desc"_s, [&] { return state().groups().groupSetDescription(team(), u" Trail maps "_s); },
            u"You updated the group description"_s,
            [](const Group& g) { EXPECT_EQ(g.description(), u"Trail maps"_s); } },
        { u"desc"_s, [&] { return state().groups().groupSetDescription(team(), u"  "_s); },
            u"You removed the group description"_s, [](const Group& g) { EXPECT_TRUE(g.description().isEmpty()); } },
        { u"polls"_s, [&] { return state().groups().groupSetPollsAdminsOnly(team(), true); },
            u"You limited polls to admins"_s, [](const Group& g) { EXPECT_EQ(g.flags(), 1); } },
        { u"promote"_s, [&] { return state().groups().groupPromote(team(), m_peer.id); },
            u"You made "_s + pat + u" an admin"_s,
            [&](const Group& g) {
                EXPECT_EQ(g.admins(), (QStringList { me(), m_peer.id }));
            } },
        { u"demote"_s, [&] { return state().groups().groupDemote(team(), me()); },
            u"You removed "_s + state().peers().groupSenderLabel(me()) + u" as admin"_s,
            [&](const Group& g) { EXPECT_EQ(g.admins(), QStringList { m_peer.id }); } },
    };
    // Dissolving comes last, since it ends the group that the pin steps need.
    const std::vector<Step> asAdminAgain {
        { u"pin"_s, [&] { return state().groups().groupPin(team(), pinned, true); }, u"You pinned a message"_s,
            [&](const Group& g) { EXPECT_EQ(g.pins(), QStringList { *pinned.wireId() }); } },
        { u"unpin"_s, [&] { return state().groups().groupPin(team(), pinned, false); }, u"You unpinned a message"_s,
            [](const Group& g) { EXPECT_TRUE(g.pins().isEmpty()); } },
        { u"dissolve"_s, [&] { return state().groups().groupDissolve(team()); }, u"You ended the group"_s,
            [](const Group& g) { EXPECT_TRUE(g.ended()); } },
    };
    auto play = [&](const Step& step) {
        SCOPED_TRACE(step.line.toStdString());
        // Taken before the change, to tell this step's effects from those of the steps before it.
        const qint64 epoch = teamGroup().epoch();
        const size_t peerItems = relayItems(m_peer.id).size();
        const size_t otherItems = relayItems(m_other.id).size();
        ASSERT_TRUE(run(step.change()));
        EXPECT_TRUE(state().groups().groupOpError().isEmpty());
        // One change raises the epoch by exactly one, whatever it touches.
        EXPECT_EQ(teamGroup().epoch(), epoch + 1);
        step.check(teamGroup());
        EXPECT_EQ(systemLines(kGroupChat).back(), step.line);
        // The write may still be under way when the operation returns, so the test waits for the
        // new epoch and only then compares the whole group with the stored copy.
        VELKANI_WAIT_TRUE(storedGroup(u"g1"_s) && storedGroup(u"g1"_s)->epoch() == epoch + 1);
        EXPECT_EQ(*storedGroup(u"g1"_s), teamGroup());
        for (const RelayPeer* member : { &m_peer, &m_other }) {
            SCOPED_TRACE(member->id.toStdString());
            // Waiting for this step's epoch keeps the metadata of the step before from being taken
            // for the new one.
            VELKANI_WAIT_TRUE(!metaFor(member->id).empty() && metaFor(member->id).back()["grp"]["e"] == epoch + 1);
            const Json message = metaFor(member->id).back();
            EXPECT_EQ(message["grp_meta"]["op"], step.op.toStdString());
            // The admin list goes along with every operation, not only with promotions and
            // demotions.
            EXPECT_EQ(message["grp_meta"]["admins"].size(), size_t(teamGroup().admins().size()));
            EXPECT_TRUE(message.contains("sig"));
        }
        // Sealing a payload does not yet prove that it was sent, so the relay must also hold more
        // items for each member than before the step.
        VELKANI_WAIT_TRUE_FOR(relayItems(m_peer.id).size() > peerItems, kRelayWaitMs);
        VELKANI_WAIT_TRUE_FOR(relayItems(m_other.id).size() > otherItems, kRelayWaitMs);
    };
    for (const Step& step : steps)
        play(step);
    // No longer an admin: the changes below are refused until made admin again.
    EXPECT_FALSE(run(state().groups().groupDissolve(team())));
    EXPECT_EQ(state().groups().groupOpError(), u"Only an admin can end the group."_s);
    // Written straight into the group in memory, with no operation and so no new epoch. The count
    // below still holds: 3 at the start, six steps and three more give 12.
    teamGroup().setAdmins({ me(), m_peer.id });
    for (const Step& step : asAdminAgain)
        play(step);
    EXPECT_EQ(teamGroup().epoch(), 3 + qint64(steps.size() + asAdminAgain.size()));
    // The rename is the first step and takes epoch 3 to 4. The poll limit is the fourth, after two
    // description changes, and logs 7.
    EXPECT_EQ(logged(u"group"_s, u"rename"), std::vector<std::string> { R"({"e":4})" });
    EXPECT_EQ(logged(u"group"_s, u"polls"), (std::vector<std::string> { R"({"e":7,"admins_only":true})" }));
}

TEST_F(GroupAdminTest, a_non_admin_gets_each_operations_sentence_and_nothing_changes)
{
    const Message mine = placeMine(kGroupChat, u"Hello"_s);
    // Makes the user an ordinary member without going through an operation, so nothing is logged
    // or sent before the refusals.
    teamGroup().setAdmins({ m_peer.id });
    // A full copy, so the comparison at the end covers every field the group compares and not just
    // the epoch.
    const Group before = teamGroup();
    struct Refusal {
        std::function<QCoro::Task<bool>()> change;
        QString sentence;
    };
    // Demoting the peer would also leave the group without an admin. The sentence about rights is
    // expected all the same, so that check has to come before the one for the last admin.
    const std::vector<Refusal> refusals {
        { [&] { return state().groups().groupRename(team(), u"Crew"_s); }, u"Only an admin can rename the group."_s },
        { [&] { return state().groups().groupDissolve(team()); }, u"Only an admin can end the group."_s },
        { [&] { return state().groups().groupSetPollsAdminsOnly(team(), true); },
            u"Only an admin can change who creates polls."_s },
        { [&] { return state().groups().groupRemoveMember(team(), m_other.id); },
            u"Only an admin can remove members."_s },
        { [&] { return state().groups().groupDemote(team(), m_peer.id); }, u"Only an admin can change admins."_s },
        { [&] { return state().groups().groupPromote(team(), m_other.id); }, u"Only an admin can promote members."_s },
        { [&] { return state().groups().groupAddMembers(team(), { u"a9b8c7d6"_s }); },
            u"Only an admin can add members."_s },
        { [&] { return state().groups().groupSetDescription(team(), u"Maps"_s); },
            u"Only an admin can edit the description."_s },
        { [&] { return state().groups().groupSetAvatar(team(), QByteArray("jpeg")); },
            u"Only an admin can change the group photo."_s },
        { [&] { return state().groups().groupPin(team(), mine, true); }, u"Only an admin can pin messages."_s },
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.sentence.toStdString());
        EXPECT_FALSE(run(refusal.change()));
        EXPECT_EQ(state().groups().groupOpError(), refusal.sentence);
    }
    EXPECT_EQ(teamGroup(), before);
    EXPECT_TRUE(systemLines(kGroupChat).isEmpty());
    EXPECT_TRUE(metaFor(m_peer.id).empty());
}

TEST_F(GroupAdminTest, silent_refusals_leave_no_sentence_and_send_nothing)
{
    // Built directly and never placed in a chat as sent, so it has no wire id and members could
    // not be told which message is meant.
    Message unsent(state().ids().nextLocalId(u"m"), true, u"draft"_s, m_clock.nowMs());
    const Message mine = placeMine(kGroupChat, u"Hello"_s);
    ASSERT_TRUE(run(state().groups().groupPin(team(), mine, true)));
    // Read after the one pin that succeeds, so the comparison at the end covers only the silent
    // cases.
    const qint64 epoch = teamGroup().epoch();
    struct Silent {
        const char* what;
        std::function<QCoro::Task<bool>()> change;
    };
    // Most rows ask for what is already so: " Team " trims to the present name, blanks trim to the
    // description that is still empty, and the message is pinned already.
    const std::vector<Silent> silent {
        { "rename to the same name", [&] { return state().groups().groupRename(team(), u" Team "_s); } },
        { "poll rights as they are", [&] { return state().groups().groupSetPollsAdminsOnly(team(), false); } },
        { "demote a non-admin", [&] { return state().groups().groupDemote(team(), m_peer.id); } },
        { "promote an admin", [&] { return state().groups().groupPromote(team(), me()); } },
        { "promote an outsider", [&] { return state().groups().groupPromote(team(), u"a9b8c7d6"_s); } },
        { "remove an outsider", [&] { return state().groups().groupRemoveMember(team(), u"a9b8c7d6"_s); } },
        { "same description", [&] { return state().groups().groupSetDescription(team(), u"  "_s); } },
        { "pin without a wire id", [&] { return state().groups().groupPin(team(), unsent, true); } },
        { "pin twice", [&] { return state().groups().groupPin(team(), mine, true); } },
        { "no group", [&] { return state().groups().groupRename(chat(kPeerChat), u"Crew"_s); } },
    };
    for (const Silent& c : silent) {
        SCOPED_TRACE(c.what);
        // A refused rename leaves a sentence behind first. Without it, an empty sentence after the
        // silent case would prove nothing.
        ASSERT_FALSE(run(state().groups().groupRename(team(), QString())));
        ASSERT_EQ(state().groups().groupOpError(), u"Give the group a name."_s);
        EXPECT_FALSE(run(c.change()));
        EXPECT_TRUE(state().groups().groupOpError().isEmpty()) << "each operation clears the last sentence";
    }
    EXPECT_EQ(teamGroup().epoch(), epoch);
    EXPECT_EQ(metaFor(m_peer.id).size(), 1u) << "only the first pin went out";
}

TEST_F(GroupAdminTest, guards_on_admins_removal_and_ended_groups)
{
    // The user is the only admin here, so stepping down is refused with a sentence, unlike the
    // demotion of someone who is no admin.
    EXPECT_FALSE(run(state().groups().groupDemote(team(), me())));
    EXPECT_EQ(state().groups().groupOpError(), u"A group needs at least one admin."_s);
    EXPECT_FALSE(run(state().groups().groupRemoveMember(team(), me())));
    EXPECT_EQ(state().groups().groupOpError(), u"Use \u201CLeave group\u201D to remove yourself."_s);
    // The peer's id is trimmed before it is compared with the members; otherwise the space would
    // make it look like a new account.
    EXPECT_FALSE(run(state().groups().groupAddMembers(team(), { u" "_s + m_peer.id, me() })));
    EXPECT_EQ(state().groups().groupOpError(), u"Those contacts are already members."_s);

    ASSERT_TRUE(run(state().groups().groupDissolve(team())));
    const qint64 epoch = teamGroup().epoch();
    EXPECT_FALSE(run(state().groups().groupDissolve(team())));
    EXPECT_FALSE(run(state().groups().groupSetDescription(team(), u"Maps"_s)));
    // Once the group has ended, both refusals are silent, and the sentence from the earlier guards
    // has been cleared.
    EXPECT_TRUE(state().groups().groupOpError().isEmpty());
    EXPECT_EQ(teamGroup().epoch(), epoch);
    // An ended group can still be renamed and have members promoted.
    EXPECT_TRUE(run(state().groups().groupRename(team(), u"Crew"_s)));
    EXPECT_TRUE(run(state().groups().groupPromote(team(), m_peer.id)));
}

TEST_F(GroupAdminTest, the_last_admin_leaving_hands_the_group_to_the_first_remaining_member_and_its_echoes)
{
    // Both Echoes are linked to g1, but the user is a member of the first only. That membership
    // decides which one is left together with the group.
    const Group linked(u"e1"_s, u"Night owls"_s, { m_other.id, me() }, { m_other.id }, 2, m_other.id, QString(),
        std::nullopt, false, {}, 0, EchoMeta(u"owls"_s, u"key"_s, {}, u"g1"_s));
    const Group elsewhere(u"e2"_s, u"Early birds"_s, { m_other.id }, { m_other.id }, 2, m_other.id, QString(),
        std::nullopt, false, {}, 0, EchoMeta(u"birds"_s, u"key2"_s, {}, u"g1"_s));
    for (const Group& echo : { linked, elsewhere })
        state().conversations().append(Conversation(GroupMetadata::groupContact(echo), {}, 0, true, echo));

    ASSERT_TRUE(run(state().groups().groupLeave(team())));
    // The user was the only admin, so the first member in list order who stays, m_peer, takes over
    // in the same change.
    EXPECT_EQ(teamGroup().members(), (QStringList { m_peer.id, m_other.id }));
    EXPECT_EQ(teamGroup().admins(), QStringList { m_peer.id });
    EXPECT_EQ(systemLines(kGroupChat), QStringList { u"You left the group"_s });
    // Exactly one, because m_peer is not in the linked Echo; its leave goes to other members.
    VELKANI_WAIT_EQ(metaFor(m_peer.id).size(), 1u);
    const Json meta = metaFor(m_peer.id).front()["grp_meta"];
    EXPECT_EQ(meta["op"], "leave");
    EXPECT_EQ(meta["admins"], Json::array({ m_peer.id.toStdString() })) << "the new admin goes with the leave";

    EXPECT_EQ(systemLines(u"g:e1"_s), QStringList { u"You faded from :::owls"_s });
    EXPECT_FALSE(chat(u"g:e1"_s).group()->isMember(me()));
    EXPECT_TRUE(systemLines(u"g:e2"_s).isEmpty()) << "an Echo without the user stays";
    // The Echo started at epoch 2 and the group at 3, so their leaves log 3 and 4. Each has an
    // epoch of its own.
    VELKANI_WAIT_EQ(
        logged(u"group"_s, u"leave"), (std::vector<std::string> { R"({"e":4})", R"({"e":3,"echo":true})" }));

    EXPECT_FALSE(run(state().groups().groupLeave(team()))) << "no longer a member";
}

TEST_F(GroupAdminTest, removing_a_member_tells_the_removed_devices_too)
{
    ASSERT_TRUE(run(state().groups().groupRemoveMember(team(), m_other.id)));
    EXPECT_EQ(teamGroup().members(), (QStringList { me(), m_peer.id }));
    EXPECT_EQ(
        systemLines(kGroupChat), QStringList { u"You removed "_s + state().peers().groupSenderLabel(m_other.id) });
    // The removed member is no longer in the list when the metadata goes out, so it has to be
    // added to the recipients; otherwise its devices would go on showing the group.
    VELKANI_WAIT_EQ(metaFor(m_other.id).size(), 1u);
    EXPECT_EQ(metaFor(m_other.id).front()["grp_meta"]["op"], "remove");
    VELKANI_WAIT_EQ(metaFor(m_peer.id).size(), 1u);
}

TEST_F(GroupAdminTest, adding_members_stops_at_sixty_four_and_notes_each_one)
{
    QStringList members { me(), m_peer.id, m_other.id };
    // Fills the list up to 60 with made-up accounts, which leaves room for four more.
    for (int i = 0; members.size() < 60; ++i)
        members.append(u"b%1c2d3e4"_s.arg(i));
    teamGroup().setMembers(members);
    const QStringList five { u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s, u"n5"_s };

    // 60 and five make 65. The whole request is refused instead of being cut to the four that fit.
    EXPECT_FALSE(run(state().groups().groupAddMembers(team(), five)));
    EXPECT_EQ(state().groups().groupOpError(), u"A group can have up to 64 members (including you)."_s);
    EXPECT_EQ(teamGroup().members().size(), 60);

    // Six entries come down to four new members: " n2" is trimmed, the second n1 is dropped and
    // the peer is a member already. The limit is checked after this, so the group ends at exactly
    // 64.
    ASSERT_TRUE(
        run(state().groups().groupAddMembers(team(), { u"n1"_s, u" n2"_s, u"n1"_s, u"n3"_s, u"n4"_s, m_peer.id })));
    EXPECT_EQ(teamGroup().members().size(), 64);
    // New members go to the end, in the order they were given.
    EXPECT_EQ(teamGroup().members().mid(60), five.mid(0, 4));
    const QStringList lines = systemLines(kGroupChat);
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i], u"You added "_s + state().peers().groupSenderLabel(five[i]));
    // Four members and four lines in the chat, but one change: the epoch rises once, from 3 to 4.
    EXPECT_EQ(logged(u"group"_s, u"add"), std::vector<std::string> { R"({"e":4,"n":4})" });
    EXPECT_TRUE(state().groups().groupAddEligibleContacts(team()).isEmpty()) << "both contacts are members";
}

TEST_F(GroupAdminTest, an_eleventh_pin_drops_the_oldest)
{
    QStringList wires;
    // One pin more than the limit, so only the last round has to drop one.
    for (int i = 0; i < GroupAdmin::kMaxPins + 1; ++i) {
        const Message message = placeMine(kGroupChat, u"pin %1"_s.arg(i));
        ASSERT_TRUE(run(state().groups().groupPin(team(), message, true)));
        wires.append(*message.wireId());
    }
    // The list runs from oldest to newest, and what falls out is its first entry.
    EXPECT_EQ(teamGroup().pins(), wires.mid(1));
    // Eleven changes were broadcast, so the test waits for the metadata with the newest epoch
    // before it counts the pins.
    VELKANI_WAIT_TRUE(!metaFor(m_peer.id).empty() && metaFor(m_peer.id).back()["grp"]["e"] == teamGroup().epoch());
    EXPECT_EQ(metaFor(m_peer.id).back()["grp_meta"]["pins"].size(), size_t(GroupAdmin::kMaxPins));
}

TEST_F(GroupAdminTest, a_group_photo_is_uploaded_recorded_and_sent_with_the_metadata)
{
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe0") + QByteArray("photo bytes");
    ASSERT_TRUE(run(state().groups().groupSetAvatar(team(), jpeg)));
    EXPECT_EQ(systemLines(kGroupChat), QStringList { u"You changed the group photo"_s });
    // The user's own copy is kept as a file, so the photo can be shown without fetching it from
    // the relay.
    ASSERT_TRUE(teamGroup().avatarPath());
    EXPECT_TRUE(QFile::exists(*teamGroup().avatarPath()));

    const std::optional<QString> records = stored(u"velkani.group_avatars"_s);
    ASSERT_TRUE(records);
    // The records of all groups share one stored value, keyed by group id.
    const Json record = Json::parse(records->toStdString())["g1"];
    EXPECT_EQ(record["contentType"], "image/jpeg");
    EXPECT_EQ(record.size(), 3u);
    EXPECT_EQ(statuses("POST", u"/api/blobs"_s).size(), 1u);
    VELKANI_WAIT_EQ(metaFor(m_peer.id).size(), 1u);
    // Members get the very record that was stored, so both sides describe the same upload.
    EXPECT_EQ(metaFor(m_peer.id).front()["grp_meta"]["av"], record);
    EXPECT_EQ(metaFor(m_peer.id).front()["grp_meta"]["op"], "avatar");
}

TEST_F(GroupAdminTest, a_photo_that_cannot_go_changes_nothing)
{
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe0") + QByteArray("photo bytes");
    const qint64 epoch = teamGroup().epoch();

    // One byte over the limit. This case is reported through the send notice, and the group
    // sentence stays empty.
    EXPECT_FALSE(run(state().groups().groupSetAvatar(team(), QByteArray(state().relayMediaLimit() + 1, 'x'))));
    EXPECT_TRUE(state().groups().groupOpError().isEmpty()) << "the size guard leaves its own notice";
    ASSERT_TRUE(state().sendNotice());
    EXPECT_TRUE(state().sendNotice()->startsWith(u"This photo is "_s));

    // The relay no longer takes the token.
    const QString token = stored(u"velkani.token"_s).value_or(QString());
    // The token now belongs to another account, so the upload is refused although the photo itself
    // is fine.
    relay().db->addToken(token, u"a0000000"_s);
    EXPECT_FALSE(run(state().groups().groupSetAvatar(team(), jpeg)));
    // Given back right after the refused upload, so that whatever still talks to the relay is the
    // user again.
    relay().db->addToken(token, me());
    EXPECT_EQ(state().groups().groupOpError(), u"Could not upload the photo. Try again."_s);
    EXPECT_EQ(count(u"error"_s, u"grp_avatar_fail"), 1u);

    // The upload comes before any change to the group, so a failed one leaves no new epoch, file,
    // record or line in the chat.
    EXPECT_EQ(teamGroup().epoch(), epoch);
    EXPECT_FALSE(teamGroup().avatarPath());
    EXPECT_FALSE(stored(u"velkani.group_avatars"_s));
    EXPECT_TRUE(systemLines(kGroupChat).isEmpty());
}

} // namespace
} // namespace velkani::test
