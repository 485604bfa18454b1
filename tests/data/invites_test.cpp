// Invite links, the official account's name rules and the demo conversations.
#include "app/data/invites.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/net/transport/deployment.h"
#include "tests/support/manual_clock.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace velkani::test {
namespace {

using namespace Qt::StringLiterals;

// Left-out fields become nullopt rather than empty strings, and the expected values rely on that
// difference.
std::optional<VelkaniInvite> invite(QString id, std::optional<QString> handle = {}, std::optional<QString> token = {})
{
    return VelkaniInvite { std::move(id), std::move(handle), std::move(token) };
}

TEST(InviteParse, links_and_bare_ids_parse_and_everything_else_is_refused)
{
    const QString uuid = u"5e1c0a7f-3b2d-4c8e-9a61-0f4d2b7c9e13"_s;
    struct Case {
        const char* name;
        QString text;
        std::optional<VelkaniInvite> expected;
    };
    // Values are decoded before they are trimmed, so %20abc123%20 becomes abc123, and an empty h
    // counts as absent. A raw plus is read as a blank, while %2B gives a real plus. For web links
    // the host is free but the last path segment must be exactly "i". Bare hex ids run from 6 to
    // 64 digits. A link without a usable "a" is refused outright, even when another value, such as
    // h=abcdef, would pass as a bare id.
    const Case cases[] = {
        { "app link trims a and drops an empty h", u"velkani://add?a=%20abc123%20&h="_s, invite(u"abc123"_s) },
        { "app link with all fields", u"velkani://add?a=abc123&h=ana%20b&p=tok%2Bx"_s,
            invite(u"abc123"_s, u"ana b"_s, u"tok+x"_s) },
        { "plus in a query is a blank", u"velkani://add?a=abc123&h=ana+b"_s, invite(u"abc123"_s, u"ana b"_s) },
        { "web link on any host", u"  https://example.org/i?a=abc123&p=t  "_s,
            invite(u"abc123"_s, std::nullopt, u"t"_s) },
        { "web link with a deeper path", u"http://example.org/x/i?a=abc123"_s, invite(u"abc123"_s) },
        { "longer last segment is neither link nor id", u"https://example.org/invite?a=abc123"_s, std::nullopt },
        { "app link without a", u"velkani://add?h=ana&p=tok"_s, std::nullopt },
        { "app link with blank a", u"velkani://add?a=%20%20"_s, std::nullopt },
        { "web link without a is not read as an id", u"https://example.org/i?h=abcdef"_s, std::nullopt },
        { "bare uuid", u" "_s + uuid + u" "_s, invite(uuid) },
        { "bare hex of 6", u"ABCdef"_s, invite(u"ABCdef"_s) },
        { "bare hex of 5", u"abcde"_s, std::nullopt },
        { "bare hex of 64", QString(64, u'a'), invite(QString(64, u'a')) },
        { "bare hex of 65", QString(65, u'a'), std::nullopt },
        { "dash before six digits", u"abc-def123"_s, std::nullopt },
        { "other scheme", u"ftp://example.org/i?a=abc123"_s, std::nullopt },
        { "blank", u"   "_s, std::nullopt },
        { "words", u"hello there"_s, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VelkaniInvite::tryParse(c.text), c.expected);
    }
}

TEST(InviteBuild, links_encode_each_value_and_parse_back)
{
    const VelkaniInvite bare { u"abc123"_s, std::nullopt, std::nullopt };
    EXPECT_EQ(bare.toUri(), u"velkani://add?a=abc123"_s);
    // The base address comes from the deployment, so the expectation follows whichever one is
    // current.
    EXPECT_EQ(bare.toWebUri(), Deployment::current().relayBaseUrl + u"/i?a=abc123"_s);

    // Unencoded, the "&" and "=" in the id would split the query, and the "+" in the token would
    // be read back as a blank.
    const VelkaniInvite full { u"a&b=c"_s, u"ana b/ü"_s, u"t+k"_s };
    EXPECT_EQ(full.toUri(), u"velkani://add?a=a%26b%3Dc&h=ana%20b%2F%C3%BC&p=t%2Bk"_s);
    EXPECT_EQ(VelkaniInvite::tryParse(full.toUri()), full);
    EXPECT_EQ(VelkaniInvite::tryParse(full.toWebUri()), full);

    // Empty parts are left out of the link just like absent ones, so parsing it back would give
    // nullopt for both rather than empty strings.
    const VelkaniInvite emptyParts { u"abc123"_s, u""_s, u""_s };
    EXPECT_EQ(emptyParts.toUri(), u"velkani://add?a=abc123"_s);
}

TEST(OfficialName, reserved_word_is_found_through_spacing_case_width_and_look_alikes)
{
    struct Case {
        QString name;
        bool reserved;
    };
    // The word is found anywhere in the name once it is folded. In "v3lkan1" the 3 is read as e
    // and the 1 as i. The near misses "velkan" and "velkano" show that the whole word is needed.
    const Case cases[] = {
        { u"Velkani"_s, true },
        { u"my velkani fans"_s, true },
        { u"superVELKANIclub"_s, true },
        { u"v e l k a n i"_s, true },
        { u"v.e.l.k.a.n.i"_s, true },
        { u"ＶＥＬＫＡＮＩ"_s, true },
        { u"velkanі"_s, true }, // Cyrillic і
        { u"vеlkаni"_s, true }, // Cyrillic е and а
        { u"v3lkan1"_s, true },
        { u"VELKANİ"_s, true }, // dotted capital I
        { u"velka"_s, false },
        { u"velkan"_s, false },
        { u"velkano"_s, false },
        { u""_s, false },
        { QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(OfficialAccount::isReservedName(c.name), c.reserved);
    }
    // Step by step: A is lowered, the blank and the dash vanish, 1 becomes i, ŀ becomes l, the
    // full-width Z becomes z, 中 is dropped and é loses its accent, which leaves "abilze".
    EXPECT_EQ(OfficialAccount::fold(u"Ab 1-ŀ Ｚ中é"_s), u"abilze"_s);
}

// Every standalone occurrence gets the suffix, and a full stop, a blank or the end of the text
// counts as a boundary.
TEST(OfficialName, shared_name_is_owned_only_when_it_stands_alone)
{
    EXPECT_EQ(OfficialAccount::own(u"ask :Velkani"_s), u"ask :Velkani_Beta"_s);
    EXPECT_EQ(OfficialAccount::own(u":Velkani. and :Velkani now"_s), u":Velkani_Beta. and :Velkani_Beta now"_s);
    // A following letter, digit, underscore or dash makes it a different name, and case matters.
    // Because ":Velkani_Beta" is kept, applying own twice changes nothing more.
    for (const QString& kept : { u":Velkanix"_s, u":Velkani1"_s, u":Velkani_Beta"_s, u":Velkani-x"_s, u":velkani"_s })
        EXPECT_EQ(OfficialAccount::own(kept), kept);
    EXPECT_EQ(OfficialAccount::reservedMessage(u"group name"_s),
        u"\"Velkani\" is reserved for the official account, so it cannot be part of a group name. "
        "Please choose another name."_s);
}

TEST(OfficialName, official_account_is_the_deployment_value_exactly)
{
    const QString id = Deployment::current().officialAccountId;
    EXPECT_FALSE(id.isEmpty());
    EXPECT_TRUE(OfficialAccount::isOfficial(id));
    // Comparison is case-sensitive and does not trim. This line needs a deployment id with at
    // least one lower-case letter, as otherwise toUpper would return the same id.
    EXPECT_FALSE(OfficialAccount::isOfficial(id.toUpper()));
    EXPECT_FALSE(OfficialAccount::isOfficial(id + u" "_s));
}

TEST(DemoData, demo_conversations_are_timed_back_from_now_and_marked)
{
    // The message times below are compared to the millisecond, and seedConversations takes no time
    // argument, so the clock has to be in place before it is called.
    ManualClock clock;
    const qint64 now = clock.nowMs();
    const auto chats = MessageStore::seedConversations();
    ASSERT_EQ(chats.size(), 4);
    QStringList ids;
    for (const Conversation& chat : chats) {
        ids.append(chat.contact().id());
        EXPECT_TRUE(chat.contact().demo());
        EXPECT_EQ(chat.contact().accountId(), std::nullopt);
        EXPECT_TRUE(chat.contact().handle().startsWith(u"velkani:"_s));
        EXPECT_TRUE(chat.contact().handle().contains(u'…'));
    }
    EXPECT_EQ(ids, (QStringList { u"c1"_s, u"c2"_s, u"c3"_s, u"c4"_s }));

    const Conversation& first = chats[0];
    EXPECT_TRUE(first.contact().online());
    EXPECT_EQ(first.unread(), 2);
    ASSERT_EQ(first.messages().size(), 6);
    // Message times lie a fixed number of minutes before now: 58 minutes is 3,480,000 ms here, and
    // 3 hours 52 minutes is 13,920,000 ms in the second chat.
    EXPECT_EQ(first.messages()[0].t(), now - 58 * 60000);
    EXPECT_FALSE(first.messages()[0].mine());
    EXPECT_EQ(first.messages()[3].status(), MessageStatus::delivered);
    EXPECT_EQ(first.messages()[4].status(), MessageStatus::read);
    EXPECT_EQ(chats[1].messages()[1].t(), now - (3 * 60 + 52) * 60000);
    EXPECT_TRUE(chats[2].messages()[0].viewOnce());
    EXPECT_EQ(chats[2].unread(), 1);
    EXPECT_EQ(chats[3].messages().size(), 2);
    EXPECT_EQ(chats[3].messages()[1].text(), u"haha yes — talk tomorrow"_s);
}

} // namespace
} // namespace velkani::test
