// Three installations end to end: A makes a group of A, B and C (who have
// all added each other); B and C take it up from its signed metadata on the
// inbound road, and each member's text reaches the other two exactly once;
// a photo to the group is fetched by each member as it arrives. A private
// Echo that C conducts admits by its key, carries tags, rotates and fades.

#include "app/crypto/primitives/random.h"
#include "tests/e2e/installations_fixture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

class ThreeInstallationsTest : public InstallationsTest {
protected:
    void SetUp() override { startInstallations(3); }

    // A's group of the three, once B and C took it up.
    Json trio() { return groupOfAll("Trio"); }

    bool relayHoldsNothing()
    {
        for (const Onboarded& member : m_onboarded) {
            if (!relay().queue->pending(member.account, std::nullopt).empty())
                return false;
        }
        return true;
    }
};

TEST_F(ThreeInstallationsTest, in_a_group_of_three_each_members_text_reaches_the_other_two_once)
{
    const Json chat = trio();
    ASSERT_FALSE(HasFailure());

    std::vector<QString> texts;
    for (int sender = 0; sender < 3; ++sender) {
        texts.push_back(uniqueText());
        const Json sent = ask(peer(sender), "send", chat, Json { { "text", texts.back().toStdString() } });
        ASSERT_FALSE(sent.contains("error")) << "sender " << sender << ": " << sent.dump();
    }
    // Every text is at every member, and nothing more is on its way.
    ASSERT_TRUE(eventually([&] {
        for (int member = 0; member < 3; ++member) {
            for (const QString& text : texts) {
                if (storedWithText(peer(member), chat, text).empty())
                    return false;
            }
        }
        return relayHoldsNothing();
    }));
    for (int member = 0; member < 3; ++member) {
        for (int sender = 0; sender < 3; ++sender) {
            SCOPED_TRACE(testing::Message() << "member " << member << ", text of " << sender);
            const std::vector<Json> copies = storedWithText(peer(member), chat, texts[sender]);
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies.front()["mine"], member == sender);
            if (member != sender) {
                EXPECT_EQ(copies.front()["from"], account(sender).toStdString());
            }
        }
    }
    // Each sender's copy turns sent once the fan-out was answered.
    for (int sender = 0; sender < 3; ++sender) {
        EXPECT_TRUE(eventually([&] {
            const std::vector<Json> mine = storedWithText(peer(sender), chat, texts[sender]);
            return mine.size() == 1 && mine.front().value("status", "") != "sending";
        })) << "sender "
            << sender;
    }
}

TEST_F(ThreeInstallationsTest, a_photo_to_the_group_is_fetched_by_each_member_without_opening_it)
{
    const Json chat = trio();
    ASSERT_FALSE(HasFailure());
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString path = files.filePath(u"team.jpg"_s);
    QFile source(path);
    const QByteArray photo = u"\xFF\xD8"_s.toLatin1() + randomBytes(50'000);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write(photo) == photo.size());
    source.close();

    const Json sent = ask(peer(0), "sendPhoto", chat,
        Json { { "path", path.toStdString() }, { "contentType", "image/jpeg" }, { "name", "team.jpg" } });
    ASSERT_FALSE(sent.contains("error")) << sent.dump();
    for (int member : { 1, 2 }) {
        SCOPED_TRACE(testing::Message() << "member " << member);
        Json row;
        EXPECT_TRUE(eventually([&] {
            const Json rows = ask(peer(member), "media", chat).value("media", Json::array());
            if (rows.size() != 1 || !rows[0]["path"].is_string())
                return false;
            row = rows[0];
            return true;
        })) << ask(peer(member), "media", chat).dump();
        if (row.is_null())
            continue;
        EXPECT_EQ(row["mine"], false);
        EXPECT_EQ(row["kind"], "image");
        const Json digest = ask(peer(member), "plainDigest", chat, Json { { "id", row["id"] } });
        EXPECT_EQ(digest.value("bytes", 0), photo.size()) << digest.dump();
    }
}

// C conducts a private Echo: A attunes by C's share link and is admitted;
// A's Resonance reaches C under A's Echo tag and C amplifies it; after C
// rotates the key B's old link admits nobody; A fades and later traffic does
// not bring the Echo back.
TEST_F(ThreeInstallationsTest, a_private_echo_admits_by_its_key_carries_tags_rotates_and_fades)
{
    PeerProcess& a = peer(0);
    PeerProcess& b = peer(1);
    PeerProcess& c = peer(2);
    const auto echoAsk = [](PeerProcess& p, const char* op, const Json& more = Json::object()) {
        Json request { { "op", op } };
        request.update(more);
        return p.ask(request);
    };
    const Json started = echoAsk(c, "pechoStart", Json { { "handle", "garden" } });
    ASSERT_TRUE(started.contains("group")) << started.dump();
    const Json echo { { "group", started["group"] } };
    const Json link = echoAsk(c, "pechoLink", echo);
    ASSERT_TRUE(link.contains("link")) << link.dump();
    const auto chatAt = [&](PeerProcess& p) { return echoAsk(p, "pechoChat", echo); };

    ASSERT_EQ(
        echoAsk(a, "pechoAttune", Json { { "link", "join us: " + link["link"].get<std::string>() + " now" } }), ok());
    ASSERT_TRUE(eventually([&] { return chatAt(a).value("exists", false); })) << "A was never admitted";
    EXPECT_EQ(chatAt(c).value("members", 0), 2);

    ASSERT_EQ(echoAsk(a, "pechoPost", Json { { "group", started["group"] }, { "text", "first light" } }), ok());
    const std::string tagOfA = echoAsk(a, "pechoTag", echo).value("tag", "");
    ASSERT_FALSE(tagOfA.empty());
    const auto postAtCOf = [&](const std::string& text) {
        for (const Json& m : chatAt(c).value("messages", Json::array()))
            if (m.value("text", "") == text)
                return true;
        return false;
    };
    const auto postAt = [&](PeerProcess& p) -> Json {
        for (const Json& m : chatAt(p).value("messages", Json::array()))
            if (m.value("text", "") == "first light")
                return m;
        return nullptr;
    };
    ASSERT_TRUE(eventually([&] { return postAt(c).is_object(); })) << chatAt(c).dump();
    EXPECT_EQ(postAt(c)["tag"], tagOfA);
    ASSERT_EQ(echoAsk(c, "pechoAmplify", Json { { "group", started["group"] }, { "text", "first light" } }), ok());
    EXPECT_TRUE(eventually([&] { return postAt(a).value("amplified", false); })) << chatAt(a).dump();

    ASSERT_EQ(echoAsk(c, "pechoRotate", echo), ok());
    const qsizetype rejects = loggedCount(c, u"[echo] attune_reject"_s);
    ASSERT_EQ(echoAsk(b, "pechoAttune", Json { { "link", link["link"] } }), ok());
    EXPECT_TRUE(eventually([&] { return loggedCount(c, u"[echo] attune_reject"_s) > rejects; }));
    EXPECT_TRUE(
        qstr(c.ask(Json { { "op", "log" } }).value("log", "")).contains(u"[echo] attune_reject  {\"why\":\"key\"}"_s));
    EXPECT_FALSE(chatAt(b).value("exists", true));
    EXPECT_EQ(chatAt(c).value("members", 0), 2);

    ASSERT_EQ(echoAsk(a, "pechoFade", echo), ok());
    EXPECT_FALSE(chatAt(a).value("exists", true));
    ASSERT_EQ(echoAsk(c, "pechoPost", Json { { "group", started["group"] }, { "text", "late news" } }), ok());
    EXPECT_TRUE(eventually([&] { return postAtCOf("late news"); }));
    EXPECT_FALSE(chatAt(a).value("exists", true));
}

} // namespace

} // namespace velkani::test
