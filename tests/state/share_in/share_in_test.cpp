// The share-in queue of a state loaded from its stored settings (secure
// store in memory, no relay), fed by a source of the test's own: what the
// queue takes from the host, when the sheet may open and why not, which
// chats may receive shared items, and closing and discarding.
#include "app/data/official_account.h"
#include "app/models/echo_meta.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/state/load_fixture.h"
#include "tests/state/share_in_support.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Drives a state loaded from stored settings through a share-in source that the test keeps hold
// of. Items pass from the source into the state on pollShareIn, and the tests then read back the
// pending queue, the reason the sheet is blocked, and the log. Closing leaves items with the
// source, while discarding hands their ids back to it. loadedWith comes first in each test because
// it loads the state and connects the source; after changing the source, a test polls again.
class ShareInTest : public LoadTest {
protected:
    // The onboarded setting is stored before load() so that the state starts signed in. The poll
    // comes last, once the source is connected and filled, so the returned state already holds the
    // given items.
    AppState& loadedWith(QList<SharedItem> items)
    {
        put(u"velkani.onboarded"_s, u"1"_s);
        AppState& s = load();
        s.setShareInSource(m_source);
        m_source->items = std::move(items);
        s.pollShareIn();
        return s;
    }
    static QStringList ids(const QList<SharedItem>& items)
    {
        QStringList out;
        for (const SharedItem& item : items)
            out.append(item.id);
        return out;
    }

    // Shared with the state, so a test can change the items or the error after the state has taken
    // the source, and can read what was discarded.
    std::shared_ptr<FedShareIn> m_source = std::make_shared<FedShareIn>();
};

TEST_F(ShareInTest, polling_follows_the_host_and_logs_only_changes)
{
    AppState& s = loadedWith({ sharedText(u"a"_s, u"x"_s), sharedText(u"b"_s, u"y"_s) });
    EXPECT_EQ(ids(s.pendingShares()), (QStringList { u"a"_s, u"b"_s }));
    // Nothing changed since the first poll, so this one must add no log line.
    s.pollShareIn();
    // The count stays at 2 while the ids go from a, b to b, c. The second "pending" line expected
    // below shows that a change of items is logged even when their number is the same.
    m_source->items = { sharedText(u"b"_s, u"y"_s), sharedText(u"c"_s, u"z"_s) };
    // The error comes along with a readable list: the queue must still take b and c, and the
    // failure is logged beside it.
    m_source->error = u"DecodeError"_s;
    s.pollShareIn();
    EXPECT_EQ(ids(s.pendingShares()), (QStringList { u"b"_s, u"c"_s }));
    EXPECT_EQ(logged(u"share_in"_s, u"pending"), (std::vector<std::string> { R"({"n":2})", R"({"n":2})" }));
    EXPECT_EQ(logged(u"share_in"_s, u"read_fail"), std::vector<std::string> { R"({"err":"DecodeError"})" });
}

TEST_F(ShareInTest, the_sheet_waits_for_the_first_reason_in_order)
{
    struct Row {
        const char* name;
        bool bootReady, onboarded, tourSeen, upgrade, appLock, locked;
        std::optional<QString> reason;
    };
    // Blocked rows also set later blockers where they can, so the expected reason can come only
    // from the order: loading, sign-in, tour, upgrade, lock. "tour not seen", for example, also
    // demands an upgrade and is locked, yet must answer "tour".
    const Row rows[] = {
        { "everything ready", true, true, true, false, false, false, std::nullopt },
        { "app lock on but unlocked", true, true, true, false, true, false, std::nullopt },
        { "still loading", false, false, false, true, true, true, u"loading"_s },
        { "signed out before the tour", true, false, false, true, false, false, u"not_signed_in"_s },
        { "tour not seen", true, true, false, true, true, true, u"tour"_s },
        { "upgrade demanded", true, true, true, true, true, true, u"upgrade_required"_s },
        { "locked", true, true, true, false, true, true, u"app_locked"_s },
    };
    AppState& s = loadedWith({ sharedText(u"a"_s, u"x"_s), sharedText(u"b"_s, u"y"_s) });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row writes all six flags, so one state serves the whole table and nothing carries
        // over from the row before.
        s.update([&row](AppStateValues& v) {
            v.bootReady = row.bootReady;
            v.onboarded = row.onboarded;
            v.tourSeen = row.tourSeen;
            v.upgradeRequired = row.upgrade;
            v.appLock = row.appLock;
            v.locked = row.locked;
        });
        EXPECT_EQ(s.shareInBlockedBy(), row.reason);
        EXPECT_EQ(s.shareInReady(), !row.reason);
    }
}

TEST_F(ShareInTest, closed_items_stay_queued_but_are_not_offered_again_and_discarded_ones_never_return)
{
    AppState& s = loadedWith({ sharedText(u"a"_s, u"x"_s), sharedText(u"b"_s, u"y"_s) });
    ASSERT_TRUE(s.shareInReady());
    // With a closed, b is still on offer, so the sheet keeps a reason to open.
    s.closeShareIn({ u"a"_s });
    EXPECT_TRUE(s._shareInOffered());
    // Item a is closed a second time here. The log expects n as 1 for both calls, so an item
    // already closed is not counted again.
    s.closeShareIn({ u"a"_s, u"b"_s });
    s.pollShareIn();
    EXPECT_FALSE(s._shareInOffered());
    EXPECT_FALSE(s.shareInReady());
    EXPECT_EQ(s.shareInBlockedBy(), u"closed"_s);
    EXPECT_EQ(ids(s.pendingShares()), (QStringList { u"a"_s, u"b"_s }));
    EXPECT_EQ(logged(u"share_in"_s, u"closed"), (std::vector<std::string> { R"({"n":1})", R"({"n":1})" }));
    EXPECT_TRUE(m_source->discarded.isEmpty()) << "the host keeps them for a later run";

    // Discarding drops the queue for good; an empty queue blocks nothing.
    s.discardShareIn();
    EXPECT_EQ(m_source->discarded, (QStringList { u"a"_s, u"b"_s }));
    // The source lists a once more after the discard. The state must remember the discarded id and
    // keep it out of the queue.
    m_source->items = { sharedText(u"a"_s, u"x"_s) };
    s.pollShareIn();
    EXPECT_TRUE(s.pendingShares().isEmpty());
    EXPECT_EQ(s.shareInBlockedBy(), std::nullopt);
    // The queue is empty by now, so this call must log nothing; the single line with n as 2
    // belongs to the first discard.
    s.discardShareIn();
    EXPECT_EQ(logged(u"share_in"_s, u"discarded"), std::vector<std::string> { R"({"n":2})" });
}

TEST_F(ShareInTest, only_linked_chats_and_live_groups_are_targets_and_blocked_ones_never)
{
    AppState& s = loadedWith({});
    const Group group(u"g1"_s, u"Team"_s, { u"a1"_s }, { u"a1"_s }, 1, u"a1"_s);
    const Group ended(u"g2"_s, u"Old"_s, { u"a1"_s }, { u"a1"_s }, 1, u"a1"_s, QString(), std::nullopt, true);
    const Group echo(u"g3"_s, u"News"_s, { u"a1"_s }, { u"a1"_s }, 1, u"a1"_s, QString(), std::nullopt, false, {}, 0,
        EchoMeta(u"news"_s, u"k"_s));
    // Two chats should pass: c1, which has an account, and the running group g1. Each other entry
    // has one trait that rules it out, such as no account (c2), the official account (c4), a block
    // set below (c5) or an ended group (g2).
    s.setConversations({
        Conversation(Contact(u"c1"_s, u"Pat"_s, u"pat"_s, false, u"acct-pat"_s), {}),
        Conversation(Contact(u"c2"_s, u"Lee"_s, QString()), {}),
        Conversation(Contact(u"c3"_s, u"Demo"_s, u"demo"_s, false, u"acct-demo"_s, true), {}),
        Conversation(Contact(u"c4"_s, u"Official"_s, QString(), false, OfficialAccount::accountId()), {}),
        Conversation(Contact(u"c5"_s, u"Kim"_s, u"kim"_s, false, u"acct-kim"_s), {}),
        Conversation(Contact(Contact::kSavedSelfId, u"Notes"_s, QString()), {}),
        Conversation(Contact(u"f:1"_s, u"Reading"_s, QString()), {}),
        Conversation(Contact(u"g:g1"_s, u"Team"_s, QString()), {}, 0, true, group),
        Conversation(Contact(u"g:g2"_s, u"Old"_s, QString()), {}, 0, true, ended),
        Conversation(Contact(u"g:g3"_s, u"News"_s, QString()), {}, 0, true, echo),
    });
    s.contacts().setBlocked(u"acct-kim"_s, true);

    QStringList targets;
    for (const Conversation& c : s.shareInTargets())
        targets.append(c.contact().id());
    EXPECT_EQ(targets, (QStringList { u"c1"_s, u"g:g1"_s }));
    QStringList pickable;
    // isPickable judges the chat alone. It accepts the blocked c5 and refuses the group g1, so
    // shareInTargets has to add live groups and take away blocked accounts itself.
    for (const Conversation& c : *s.loadedConversations()) {
        if (AppState::isPickable(c))
            pickable.append(c.contact().id());
    }
    EXPECT_EQ(pickable, (QStringList { u"c1"_s, u"c5"_s })) << "a block is the targets' rule, not the chat's";
}

} // namespace
} // namespace velkani::test
