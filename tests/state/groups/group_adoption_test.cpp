// Adoption of group metadata on the real message store: who may change a
// known group, the user's own leave and removal, new groups, member handles
// and group photos, with the notices each change leaves.

#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/data/velkani_storage.h"
#include "app/util/canonical_json.h"
#include "tests/state/groups/group_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Lets the cases below speak of accounts by short names. "me" stands for the user and other names
// go through member(), which gives an account a random id on first use. Ids therefore differ from
// run to run, and expectations have to be built with id() and ids() instead of being written out.
class GroupAdoptionTest : public test::GroupTest {
public:
    QString id(const QString& name) { return name == u"me" ? m_me.id : member(name).id; }
    QStringList ids(const std::vector<const char*>& names)
    {
        QStringList out;
        for (const char* name : names)
            out.append(id(QString::fromLatin1(name)));
        return out;
    }

protected:
    void SetUp() override
    {
        GroupTest::SetUp();
        // Handles exist for a, b and c, so their notices read ":alice", ":bob" and ":carol". The
        // name d is left out on purpose of the handle test, which needs an account whose handle is
        // still unknown. This runs after GroupTest::SetUp() because the objects built there
        // already refer to m_handles.
        const std::map<QString, QString> handles { { u"a"_s, u"alice"_s }, { u"b"_s, u"bob"_s },
            { u"c"_s, u"carol"_s } };
        for (const auto& [name, handle] : handles)
            m_handles[member(name).id] = handle;
    }
    // The default epoch 2 leaves room on both sides: a test can write an older version at 1 or the
    // next one at 3.
    Group group(const QString& gid, QStringList members, QStringList admins, qint64 epoch = 2)
    {
        return Group(gid, u"Team"_s, std::move(members), std::move(admins), epoch, id(u"a"_s));
    }
    // The version `by` writes after `change`, one epoch up.
    Json changed(Group g, const QString& op, const QString& by, const std::function<void(Group&)>& change,
        std::map<QString, QString> handles = {})
    {
        // The group is a copy, so the caller's stays as it was. The epoch rises before `change`
        // runs, which lets a change set an epoch of its own. From a local epoch 2 the message
        // carries 3.
        g.setEpoch(g.epoch() + 1);
        change(g);
        return metaMessage(g, op, member(by), std::move(handles));
    }
};

// One row of the table test. The local group is built from members, admins and epoch, then
// `prepare` edits it; the incoming version is a copy of that result with `change` applied, signed
// and sent by `by`.
struct UpdateCase {
    const char* name;
    // Members and admins of the local group by name; its epoch.
    std::vector<const char*> members;
    std::vector<const char*> admins;
    qint64 epoch;
    QString op;
    QString by;
    // Gets the test object as an argument because the rows' lambdas capture nothing and still need
    // ids() to turn names into account ids.
    std::function<void(Group&, GroupAdoptionTest&)> change;
    bool applied;
    // The complete list of notices in order, compared with both the open conversation and the
    // store. An empty list means that no notice may appear, also where the version is applied.
    QStringList notices;
    // What else the local group holds.
    std::function<void(Group&)> prepare = [](Group&) {};
};

TEST_F(GroupAdoptionTest, known_group_changes_only_as_its_actor_may)
{
    const std::vector<UpdateCase> cases {
        { "same epoch from an admin is ignored", { "a", "b", "me" }, { "a" }, 2, u"rename"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setEpoch(2), g.setName(u"Same"_s); }, false, {} },
        { "rename by an admin", { "a", "b", "me" }, { "a" }, 2, u"rename"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setName(u"Crew"_s); }, true,
            { u":alice renamed the group to \u201CCrew\u201D"_s } },
        { "rename by a member is refused", { "a", "b", "me" }, { "a" }, 2, u"rename"_s, u"b"_s,
            [](Group& g, GroupAdoptionTest&) { g.setName(u"Crew"_s); }, false, {} },
        { "a member's leave may rename", { "a", "b", "me" }, { "a" }, 2, u"leave"_s, u"b"_s,
            [](Group& g, GroupAdoptionTest& t) {
                // The leaver is no admin, yet the new name is kept along with the departure. The
                // one notice tells of the leave; the rename gets none.
                g.setMembers(t.ids({ "a", "me" })), g.setName(u"Renamed"_s);
            },
            true, { u":bob left"_s } },
        { "a member's leave that drops another member is refused", { "a", "b", "c", "me" }, { "a" }, 2, u"leave"_s,
            u"b"_s,
            [](Group& g, GroupAdoptionTest& t) {
                // Both b and c are gone from the list, while a leave by b accounts for b alone.
                // The whole version is refused, so b stays a member too.
                g.setMembers(t.ids({ "a", "me" }));
            },
            false, {} },
        { "an admin's leave is taken whatever the lists say", { "a", "b", "me" }, { "a" }, 2, u"leave"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest& t) {
                // The leaving admin also adds c and names two new admins, and all of it is taken.
                // The notices tell of the leave and of each new admin, with separate wording for
                // the user, but not of c.
                g.setMembers(t.ids({ "b", "c", "me" })), g.setAdmins(t.ids({ "b", "me" }));
            },
            true, { u":alice left"_s, u":bob is now an admin"_s, u"You are now an admin"_s } },
        { "without admins a leave may name one remaining member", { "a", "b", "me" }, {}, 2, u"leave"_s, u"b"_s,
            [](Group& g, GroupAdoptionTest& t) {
                // With no local admin, a leaver who is a plain member may hand the role to one of
                // those who stay. The next row differs just in naming two, a and me, and is
                // refused.
                g.setMembers(t.ids({ "a", "me" })), g.setAdmins(t.ids({ "a" }));
            },
            true, { u":bob left"_s, u":alice is now an admin"_s } },
        { "without admins a leave naming two is refused", { "a", "b", "me" }, {}, 2, u"leave"_s, u"b"_s,
            [](Group& g, GroupAdoptionTest& t) {
                g.setMembers(t.ids({ "a", "me" })), g.setAdmins(t.ids({ "a", "me" }));
            },
            false, {} },
        { "promote", { "a", "b", "me" }, { "a" }, 2, u"promote"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest& t) {
                g.setAdmins(t.ids({ "a", "b" }));
            },
            true, { u":alice made :bob an admin"_s } },
        { "remove of another member", { "a", "b", "c", "me" }, { "a" }, 2, u"remove"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest& t) {
                g.setMembers(t.ids({ "a", "b", "me" }));
            },
            true, { u":alice removed :carol"_s } },
        { "dissolve of an ended group adds no notice", { "a", "b", "me" }, { "a" }, 2, u"dissolve"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setEnded(true); }, true, {}, [](Group& g) { g.setEnded(true); } },
        { "a pin that shortens the pins adds no notice", { "a", "b", "me" }, { "a" }, 2, u"pin"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setPins({ u"w1"_s }); }, true, {},
            [](Group& g) {
                // Two pins shrink to one under the op "pin", so nothing was newly pinned and no
                // notice follows. The op matters here: the "unpin" row further down also shortens
                // the list and does leave one.
                g.setPins({ u"w1"_s, u"w2"_s });
            } },
        { "at epoch 0 a member naming itself admin is refused", { "a", "b", "me" }, { "b" }, 0, u"create"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest& t) { g.setAdmins(t.ids({ "a" })), g.setName(u"Mine"_s); }, false, {} },
        { "at epoch 0 the local admin's version is taken", { "a", "b", "me" }, { "b" }, 0, u"create"_s, u"b"_s,
            [](Group& g, GroupAdoptionTest& t) { g.setAdmins(t.ids({ "b" })), g.setName(u"Ours"_s); }, true,
            { u":bob renamed the group to \u201COurs\u201D"_s } },
        { "a change without a visible difference", { "a", "b", "me" }, { "a" }, 2, u"create"_s, u"a"_s,
            [](Group&, GroupAdoptionTest&) {}, true, { u"Group updated"_s } },
        { "demote", { "a", "b", "me" }, { "a", "b" }, 2, u"demote"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest& t) { g.setAdmins(t.ids({ "a" })); }, true,
            { u":alice removed :bob as admin"_s } },
        { "description set", { "a", "b", "me" }, { "a" }, 2, u"desc"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setDescription(u"About us"_s); }, true,
            { u":alice updated the group description"_s } },
        { "description removed", { "a", "b", "me" }, { "a" }, 2, u"desc"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setDescription(QString()); }, true,
            { u":alice removed the group description"_s }, [](Group& g) { g.setDescription(u"Old"_s); } },
        { "unpin empties the pins", { "a", "b", "me" }, { "a" }, 2, u"unpin"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setPins({}); }, true, { u":alice unpinned a message"_s },
            [](Group& g) { g.setPins({ u"w1"_s }); } },
        { "polls limited to admins", { "a", "b", "me" }, { "a" }, 2, u"polls"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setFlags(1); }, true, { u":alice limited polls to admins"_s } },
        { "polls opened again", { "a", "b", "me" }, { "a" }, 2, u"polls"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setFlags(0); }, true,
            { u":alice allowed every member to create polls"_s }, [](Group& g) { g.setFlags(1); } },
        { "polls unchanged adds no notice", { "a", "b", "me" }, { "a" }, 2, u"polls"_s, u"a"_s,
            [](Group&, GroupAdoptionTest&) {}, true, {} },
        { "another op that changes the description", { "a", "b", "me" }, { "a" }, 2, u"create"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setDescription(u"New"_s); }, true,
            { u":alice updated the group description"_s } },
        { "another op that renames", { "a", "b", "me" }, { "a" }, 2, u"create"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setName(u"Renamed"_s); }, true,
            { u":alice renamed the group to \u201CRenamed\u201D"_s } },
        { "ended stays ended", { "a", "b", "me" }, { "a" }, 2, u"rename"_s, u"a"_s,
            [](Group& g, GroupAdoptionTest&) { g.setEnded(false), g.setName(u"Later"_s); }, true,
            { u":alice renamed the group to \u201CLater\u201D"_s }, [](Group& g) { g.setEnded(true); } },
    };
    // Each row gets its own group id, g1, g2 and so on, since the rows share one store, one
    // conversation list and one set of remembered groups. A shared id would let one row's notices
    // and epoch leak into the next.
    int n = 0;
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString gid = u"g"_s + QString::number(++n);
        Group local = group(gid, ids(c.members), ids(c.admins), c.epoch);
        // Has to come before knownGroup(), which copies the group into memory and the store, and
        // before `next` is copied from it. Otherwise the prepared pins, flags or ended state would
        // be missing on one of the sides.
        c.prepare(local);
        knownGroup(local);
        Group next = local;
        next.setEpoch(local.epoch() + 1);
        // Runs after the epoch was raised, so the first row can set it back to 2 and present a
        // version no newer than the local one.
        c.change(next, *this);
        adopt(id(c.by), metaMessage(next, c.op, member(c.by)));
        // An applied row moves from 2 to 3, or from 0 to 1 in the epoch 0 rows; a refused row
        // keeps the local epoch. For the first row both values are 2, so there the empty notices
        // and remembered() below show that it was ignored.
        const qint64 expected = c.applied ? next.epoch() : local.epoch();
        EXPECT_EQ(conversationOf(gid)->group()->epoch(), expected);
        EXPECT_EQ(storedGroup(gid)->epoch(), expected);
        if (c.applied) {
            const Group kept = *storedGroup(gid);
            EXPECT_EQ(*conversationOf(gid)->group(), kept);
            EXPECT_EQ(kept.name(), next.name());
            EXPECT_EQ(kept.members(), next.members());
            EXPECT_EQ(kept.admins(), next.admins());
            EXPECT_EQ(kept.description(), next.description());
            EXPECT_EQ(kept.pins(), next.pins());
            EXPECT_EQ(kept.flags(), next.flags());
            // Ending is one-way, so this field is not simply compared with the incoming one. In
            // the last row the local group is ended and the version says it is not: the result
            // must be ended, while the new name is still taken.
            EXPECT_EQ(kept.ended(), next.ended() || local.ended()) << "an ended group stays ended";
        }
        EXPECT_EQ(notices(gid), c.notices);
        EXPECT_EQ(storedNotices(gid), c.notices);
        EXPECT_EQ(m_metadata->remembered().contains(gid), c.applied);
    }
    // Five rows are not applied but four count as rejected. The version with an unchanged epoch is
    // passed over without a reject line; the other four fail on what their actor may do.
    EXPECT_EQ(count(u"group"_s, u"adopt_reject"), 4u);
}

TEST_F(GroupAdoptionTest, replayed_admin_version_is_refused_under_another_epoch_or_group)
{
    // The local epochs are chosen around the signed version at 2: g_x is already past it at 3, and
    // g_y is still behind it at 1.
    const Group x = group(u"g_x"_s, ids({ "a", "b", "me" }), ids({ "a" }), 3);
    knownGroup(x);
    knownGroup(group(u"g_y"_s, ids({ "a", "b", "me" }), ids({ "a" }), 1));
    Group old = group(u"g_x"_s, ids({ "a", "b", "c", "me" }), ids({ "a" }), 2);
    old.setName(u"Old"_s);
    const Json signedV2 = metaMessage(old, u"add"_s, member(u"a"_s));
    // Both copies alter the outer "grp" part and leave "grp_meta" and "sig" as the admin signed
    // them. On the outer numbers alone they would look new, with 4 above 3 for g_x and 2 above 1
    // for g_y, so the refusal must come from comparing them with what was signed.
    Json raised = signedV2;
    raised["grp"]["e"] = 4;
    Json moved = signedV2;
    moved["grp"]["id"] = "g_y";
    moved["grp"]["e"] = 2;
    adopt(id(u"b"_s), raised);
    adopt(id(u"b"_s), moved);
    EXPECT_EQ(*storedGroup(u"g_x"_s), x);
    EXPECT_EQ(storedGroup(u"g_y"_s)->epoch(), 1);
    EXPECT_TRUE(storedNotices(u"g_x"_s).isEmpty());
    EXPECT_TRUE(storedNotices(u"g_y"_s).isEmpty());
    EXPECT_TRUE(m_metadata->remembered().empty());

    // The counterpart to the refused copies: the same content at the same epoch 4 and again
    // delivered by b, but signed by the admin for that epoch. Its acceptance shows that b as the
    // carrier was not the reason for the refusals.
    Group fresh = old;
    fresh.setEpoch(4);
    adopt(id(u"b"_s), metaMessage(fresh, u"add"_s, member(u"a"_s)));
    EXPECT_EQ(storedGroup(u"g_x"_s)->epoch(), 4) << "the admin's own version at that epoch is taken";
    EXPECT_EQ(storedNotices(u"g_x"_s), QStringList { u":alice added :carol"_s });
}

TEST_F(GroupAdoptionTest, removal_of_the_user_follows_only_an_admin)
{
    knownGroup(group(u"g_rm"_s, ids({ "a", "b", "me" }), ids({ "a" })));
    // The version without the user is at epoch 3, one above the local 2. It is used twice, so the
    // first refusal must also leave epoch 3 free for the admin's message.
    Group next = group(u"g_rm"_s, ids({ "a", "b" }), ids({ "a" }), 3);
    adopt(id(u"b"_s), metaMessage(next, u"remove"_s, member(u"b"_s)));
    EXPECT_TRUE(conversationOf(u"g_rm"_s)->group()->isMember(m_me.id)) << "a member cannot remove the user";

    // Delivered by b but written and signed by the admin a. What counts is the actor of the
    // version, not who passed it on.
    adopt(id(u"b"_s), metaMessage(next, u"remove"_s, member(u"a"_s)));
    EXPECT_FALSE(storedGroup(u"g_rm"_s)->isMember(m_me.id));
    EXPECT_EQ(storedNotices(u"g_rm"_s), QStringList { u":alice removed you"_s });
    EXPECT_TRUE(m_metadata->remembered().contains(u"g_rm"_s));
}

TEST_F(GroupAdoptionTest, own_leave_from_another_device_is_followed_without_remembering)
{
    knownGroup(group(u"g_me"_s, ids({ "a", "me" }), ids({ "a", "me" })));
    // Written and signed with the user's own identity, then delivered twice unchanged. From a it
    // is refused in spite of the valid signature, and from the user's own account it is followed,
    // so for this case the carrier does matter.
    const Json leave
        = metaMessage(group(u"g_me"_s, ids({ "a" }), ids({ "a" }), 3), u"leave"_s, m_me.id, &*m_me.identity);
    adopt(id(u"a"_s), leave);
    EXPECT_TRUE(conversationOf(u"g_me"_s)->group()->isMember(m_me.id)) << "only the user's own account may say so";
    adopt(m_me.id, leave);
    EXPECT_EQ(storedGroup(u"g_me"_s)->members(), ids({ "a" }));
    EXPECT_EQ(storedNotices(u"g_me"_s), QStringList { u"You left the group"_s });
    // Differs from a removal by an admin, after which the group is remembered although the user is
    // out of it too.
    EXPECT_FALSE(m_metadata->remembered().contains(u"g_me"_s));
}

TEST_F(GroupAdoptionTest, first_version_creates_the_group_with_its_notice)
{
    // A first version of an unknown group. A row without a notice expects that no group comes into
    // being at all; the others expect the stored name and the exact text of the first notice.
    struct CreateCase {
        const char* name;
        QString groupName;
        QString op;
        QString by;
        QString expectedName;
        std::optional<QString> notice;
    };
    const std::vector<CreateCase> cases {
        { "named", u"Team"_s, u"create"_s, u"a"_s, u"Team"_s,
            u"You were added to \u201CTeam\u201D \u00B7 3 members. End-to-end encrypted, quantum-safe."_s },
        { "added by an admin", u"Team"_s, u"add"_s, u"a"_s, u"Team"_s,
            u":alice added you to \u201CTeam\u201D \u00B7 3 members. End-to-end encrypted, quantum-safe."_s },
        { "without a name", QString(), u"create"_s, u"a"_s, u"Group"_s,
            u"You were added to \u201CGroup\u201D \u00B7 3 members. End-to-end encrypted, quantum-safe."_s },
        { "with a reserved name", u"Velkani HQ"_s, u"create"_s, u"a"_s, u"Group"_s,
            u"You were added to \u201CGroup\u201D \u00B7 3 members. End-to-end encrypted, quantum-safe."_s },
        { "by a member who is not admin", u"Team"_s, u"create"_s, u"b"_s, QString(), std::nullopt },
    };
    int n = 0;
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString gid = u"new"_s + QString::number(++n);
        // The admin list names a in every row, so the row written by b fails because b is not in
        // the list it brings along. Epoch 1 is enough, as there is no local version to compare
        // with. The message is delivered by b throughout.
        Group g(gid, c.groupName, ids({ "a", "b", "me" }), ids({ "a" }), 1, id(c.by));
        adopt(id(u"b"_s), metaMessage(g, c.op, member(c.by)));
        if (!c.notice) {
            EXPECT_EQ(conversationOf(gid), nullptr);
            EXPECT_FALSE(storedGroup(gid).has_value());
            continue;
        }
        ASSERT_NE(conversationOf(gid), nullptr);
        // The earlier rows' groups are still in the list, so this also checks that a new group
        // goes in front of them.
        EXPECT_EQ(m_conversations.front().contact().id(), Group::convIdFor(gid)) << "listed at the head";
        EXPECT_EQ(storedGroup(gid)->name(), c.expectedName);
        EXPECT_EQ(conversationOf(gid)->contact(), Contact(u"g:"_s + gid, c.expectedName, u"group:"_s + gid));
        EXPECT_EQ(storedNotices(gid), QStringList { *c.notice });
    }
    // The reserved name does not stop the group from being created. It is logged here once and
    // replaced by "Group", the same name that an empty one gets.
    EXPECT_EQ(count(u"security"_s, u"reserved_group_name_refused"), 1u);
    EXPECT_EQ(
        logged(u"group"_s, u"adopt_reject"), std::vector<std::string> { R"({"why":"actor_not_admin","op":"create"})" });
    EXPECT_EQ(count(u"group"_s, u"adopt_create"), 4u);
}

TEST_F(GroupAdoptionTest, echo_group_takes_the_attune_link_and_speaks_of_attuning_and_fading)
{
    const QString link = u"velkani:echo/waves"_s;
    // The link waits under the group's id before the group is known. The first adoption moves it
    // into the stored Echo and clears the waiting entry, so it cannot be used a second time.
    m_echo.pendingAttune[u"g_echo"_s] = link;
    QStringList tagged;
    m_echo.cacheTag = [&tagged](const Group& g) { tagged.append(g.id()); };
    Group g(u"g_echo"_s, u"Waves"_s, ids({ "a", "me" }), ids({ "a" }), 1, id(u"a"_s));
    g.setEcho(EchoMeta(u"waves"_s, u"key1"_s, { u"music"_s }));
    adopt(id(u"a"_s), metaMessage(g, u"create"_s, member(u"a"_s)));
    ASSERT_TRUE(storedGroup(u"g_echo"_s).has_value());
    EXPECT_EQ(storedGroup(u"g_echo"_s)->echo()->via(), link);
    EXPECT_TRUE(m_echo.pendingAttune.empty());
    EXPECT_EQ(tagged, QStringList { u"g_echo"_s });

    // Edits add up in the shared `g`, and the epoch rises even if the version is then refused. The
    // refused add by b uses up epoch 2, so the admin's add arrives at 3 while the local group is
    // at 1: epochs must grow but need not be consecutive.
    const auto change = [&](const QString& op, const QString& by, const std::function<void(Group&)>& edit) {
        g.setEpoch(g.epoch() + 1);
        edit(g);
        adopt(id(by), metaMessage(g, op, member(by)));
    };
    change(u"add"_s, u"b"_s, [](Group&) {});
    change(u"add"_s, u"a"_s, [&](Group& e) { e.setMembers(ids({ "a", "b", "me" })); });
    change(u"leave"_s, u"b"_s, [&](Group& e) { e.setMembers(ids({ "a", "me" })); });
    change(u"echo_topics"_s, u"a"_s, [](Group& e) {
        // Three topic ids go in but the expected notice names two topics. The stored Echo and the
        // notice text therefore have to be thought of separately.
        e.setEcho(EchoMeta(u"waves"_s, u"key1"_s, { u"tech"_s, u"news"_s, u"arts"_s }));
    });
    change(u"echo_key"_s, u"a"_s, [](Group& e) {
        e.setEcho(EchoMeta(u"waves"_s, u"key2"_s, { u"tech"_s, u"news"_s, u"arts"_s }));
    });
    // The same ops "add" and "leave" that read "added" and "left" in other groups read "attuned"
    // and "faded" here. The refused add by b has no line in the list.
    EXPECT_EQ(storedNotices(u"g_echo"_s),
        (QStringList {
            u"You are attuned to :::waves \u00B7 \u201CWaves\u201D. Sealed to its members \u2014 nobody outside can read it."_s,
            u":bob attuned"_s, u":bob faded"_s,
            u"The Conductor set the topics: Tech & Gadgets \u00B7 Arts, Language & Literature"_s,
            u"The Conductor rotated the Acoustic Key \u2014 older links no longer work"_s }));
    const std::optional<Group> kept = storedGroup(u"g_echo"_s);
    EXPECT_EQ(kept->echo()->key(), u"key2"_s);
    // The versions sent by the admin carry no link, so replacing the stored Echo with the incoming
    // one as a whole would lose it.
    EXPECT_EQ(kept->echo()->via(), link) << "a new key keeps the local link";
    EXPECT_EQ(count(u"group"_s, u"adopt_reject"), 1u) << "a member cannot add";

    // A sender's "v" never becomes the local link of a new Echo.
    Group other(u"g_echo2"_s, u"Other"_s, ids({ "a", "me" }), ids({ "a" }), 1, id(u"a"_s));
    other.setEcho(EchoMeta(u"other"_s, u"k"_s));
    Json planted = metaMessage(other, u"create"_s, member(u"a"_s));
    planted["grp_meta"]["echo"]["v"] = "velkani:echo/planted";
    // Changing "grp_meta" makes the first signature useless, so the message is signed again with
    // the admin's key. The version is then accepted, and the missing link can be put down to the
    // field being ignored and not to a refused message.
    planted["sig"] = base64(bytesOf(member(u"a"_s).identity.sign(bytesOf(canonicalJson(planted["grp_meta"])))));
    adopt(id(u"a"_s), planted);
    ASSERT_TRUE(storedGroup(u"g_echo2"_s).has_value());
    EXPECT_EQ(storedGroup(u"g_echo2"_s)->echo()->via(), std::nullopt);
}

TEST_F(GroupAdoptionTest, member_handles_come_only_from_a_local_admin_and_never_replace_known_ones)
{
    const QString d = id(u"d"_s);
    // One entry for each rule: b already has the handle bob, d has none yet, and the last entry
    // tries to name the user.
    const std::map<QString, QString> announced { { id(u"b"_s), u"bobby"_s }, { d, u"dora"_s },
        { m_me.id, u"not_me"_s } };
    knownGroup(group(u"g_hs"_s, ids({ "a", "b", "d", "me" }), ids({ "a" })));
    // A member's own leave is taken, but its handles are not.
    const Json leave = changed(
        group(u"g_hs"_s, ids({ "a", "b", "d", "me" }), ids({ "a" })), u"leave"_s, u"b"_s,
        [&](Group& g) {
            g.setMembers(ids({ "a", "d", "me" }));
        },
        announced);
    adopt(id(u"b"_s), leave);
    EXPECT_EQ(conversationOf(u"g_hs"_s)->group()->epoch(), 3);
    EXPECT_FALSE(m_handles.contains(d));

    // Starts from the group as it now stands after the leave, so this version carries epoch 4 and
    // b is no longer in it. Built from the first group it would repeat epoch 3 and not count as
    // new.
    const Json byAdmin = changed(
        *conversationOf(u"g_hs"_s)->group(), u"rename"_s, u"a"_s, [](Group& g) { g.setName(u"Named"_s); }, announced);
    adopt(id(u"a"_s), byAdmin);
    EXPECT_EQ(m_handles.at(d), u"dora"_s);
    EXPECT_EQ(m_handles.at(id(u"b"_s)), u"bob"_s);
    EXPECT_FALSE(m_handles.contains(m_me.id));
}

TEST_F(GroupAdoptionTest, changed_group_photo_is_downloaded_once_per_blob_and_kept_sealed)
{
    // Photos sealed and uploaded as the member who set them would.
    const auto upload = [this](const QByteArray& photo) {
        // The photo is sealed before the upload, so the relay holds a sealed blob and the key
        // travels in the message's avatar entry beside the blob id. The tests below mix these two
        // parts to get entries that cannot be opened.
        const SealedMedia sealed = test::await(MediaCrypto::seal(photo));
        const QString blobId = test::await(api().uploadBlob(m_me.token, u"image/jpeg"_s, sealed.blob));
        return Json { { "blobId", blobId }, { "key", sealed.keyB64 }, { "contentType", "image/jpeg" } };
    };
    const QByteArray firstPhoto("first photo bytes"), secondPhoto("second photo bytes");
    const Json first = upload(firstPhoto);
    const Json second = upload(secondPhoto);
    // Checks the whole path of a kept photo: memory and store name the same file, the file does
    // not contain the plain bytes, and opening it with the key for that path gives them back. It
    // returns nothing because ASSERT_ macros need a void function; a failure leaves this lambda
    // and not the test.
    const auto expectKept = [this](const QByteArray& photo) {
        const std::optional<QString> path = storedGroup(u"g_av"_s)->avatarPath();
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(conversationOf(u"g_av"_s)->group()->avatarPath(), path);
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(photo)) << "kept sealed";
        const std::optional<QByteArray> plain
            = test::await(VelkaniStorage::instance().readSealed(*path, VelkaniStorage::instance().avatarKeyFor(*path)));
        EXPECT_EQ(plain, photo);
    };

    Group g(u"g_av"_s, u"Pics"_s, ids({ "a", "me" }), ids({ "a" }), 1, id(u"a"_s));
    GroupMetaChange change { u"create"_s, id(u"a"_s), {}, first };
    adopt(id(u"a"_s), groupMetaMessage(g, change, &member(u"a"_s).identity));
    // The download is waited for through its log line, because the photo may still be on its way
    // when adopt() is done.
    VELKANI_WAIT_EQ(count(u"group"_s, u"avatar_ok"), 1u);
    expectKept(firstPhoto);

    change.op = u"avatar"_s;
    // Epoch 2 repeats the photo that is already kept and epoch 3 brings a new one. Both versions
    // leave a notice, but the repeated blob causes no download, so the count of finished photos
    // ends at 2 and not 3.
    for (const Json& av : { first, second }) {
        g.setEpoch(g.epoch() + 1);
        change.avatar = av;
        adopt(id(u"a"_s), groupMetaMessage(g, change, &member(u"a"_s).identity));
    }
    VELKANI_WAIT_EQ(count(u"group"_s, u"avatar_ok"), 2u);
    expectKept(secondPhoto);
    EXPECT_EQ(m_blobDownloads,
        (QStringList { qstr(first["blobId"].get<std::string>()), qstr(second["blobId"].get<std::string>()) }))
        << "the same blob is not downloaded again";
    const auto stored = test::await(m_settings->readGroupAvatars());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(Json::parse(stored->toStdString())["g_av"], second);
    // mid(1) skips the notice from the group's creation.
    EXPECT_EQ(storedNotices(u"g_av"_s).mid(1),
        (QStringList { u":alice changed the group photo"_s, u":alice changed the group photo"_s }));

    // A photo that cannot be had leaves the kept one in place. The event log
    // folds an error repeated within 30 s of its last line, and each run of
    // this test starts its clock at the same time: each run moves further.
    static int runs = 0;
    // `runs` is static so that it outlives the fixture, which is built anew for each run in the
    // same process. The first run moves one hour and the second two.
    m_clock.advance(std::chrono::hours(++runs));
    // Two ways to fail: this entry names a blob that exists with the key of the other photo, so
    // the bytes arrive but cannot be opened. The next one has a fitting key but a blob id that was
    // not uploaded.
    Json wrongKey = second;
    wrongKey["blobId"] = first["blobId"];
    Json missing = first;
    missing["blobId"] = "no_such_blob";
    for (const Json& av : { wrongKey, missing }) {
        g.setEpoch(g.epoch() + 1);
        change.avatar = av;
        adopt(id(u"a"_s), groupMetaMessage(g, change, &member(u"a"_s).identity));
    }
    VELKANI_WAIT_EQ(count(u"error"_s, u"grp_avatar_dl_fail"), 2u);
    // A failed change must not touch the file or the path of the photo before it, so the second
    // photo still opens after both attempts.
    expectKept(secondPhoto);
    EXPECT_EQ(count(u"group"_s, u"avatar_ok"), 2u);
}

} // namespace
} // namespace velkani
