// Two devices of one account beside a contact B: A's second device A2 is a
// fresh installation linked to A's account, with A's words and handle sealed
// to its link key by an independent sealer standing in for A's primary
// device. A streams a 50 MiB archive of
// random bytes to A2 over a data channel on loopback while the offer,
// answer and candidates travel through the local relay as messages to the
// own account's other device under the session id: A2 holds the file with
// A's length and SHA-256, and nothing is left of A's copy. And A2's "Get my
// chats": A answers the pull, A2 takes A's invite without asking, and A2
// ends with A's chats and the same sealed media, no archive left on either.
// An archive that does not import fails A2's transfer with "import failed"
// and leaves no file. And what either device sends B, and A's edit, shows
// on the other as its own with the same wire id, as do A's text, photo
// (fetched to the same bytes) and poll in a group with B, and A2's text
// there.

#include "tests/e2e/linked_devices_fixture.h"

#include "app/crypto/primitives/random.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr qint64 kArchiveBytes = 50 * 1024 * 1024;

class OwnDevicesTest : public LinkedDevicesTest {
protected:
    void SetUp() override
    {
        // Host candidates on loopback only, no public STUN.
        qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        startInstallations(2);
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }
    PeerProcess& a2() { return peer(2); }

    static Json status(PeerProcess& installation) { return installation.ask(Json { { "op", "xfStatus" } }); }
    static bool phaseBecomes(PeerProcess& installation, const char* phase)
    {
        return eventually([&] { return status(installation).value("phase", "") == phase; }, 120s);
    }
    // A file of random bytes, whole MiBs, and its SHA-256 in hex.
    std::pair<QString, std::string> randomArchive(qint64 bytes = kArchiveBytes)
    {
        const QString path = m_files.filePath(u"archive.velkani"_s);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (qint64 written = 0; written < bytes; written += 1024 * 1024) {
            const QByteArray block = randomBytes(1024 * 1024);
            hash.addData(block);
            out.write(block);
        }
        return { path, hash.result().toHex().toStdString() };
    }

    // A2 linked to A's account as the shared fixture links it, with what A2
    // then holds of A's account. A's and A2's device ids once each sees both.
    std::pair<QString, QString> joinSecondDevice()
    {
        const Json handle = a().ask(Json { { "op", "restored" } }).value("handle", Json());
        const auto [first, second] = linkSecondDevice();
        const Json restored = a2().ask(Json { { "op", "restored" } });
        EXPECT_EQ(restored.value("account", Json()), account(0).toStdString());
        EXPECT_EQ(restored.value("handle", Json()), handle);
        EXPECT_EQ(restored.value("relay", ""), "registered");
        EXPECT_EQ(restored.value("offer", true), false) << "a linked device is offered no restore";
        EXPECT_FALSE(first.isEmpty());
        EXPECT_FALSE(second.isEmpty());
        EXPECT_NE(first, second);
        std::vector<std::string> labels;
        for (const Json& device :
            relay().db->account(account(0)).value_or(Json::object()).value("devices", Json::array()))
            labels.push_back(device.value("label", ""));
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Linux PC (linked)"), labels.end());
        return { first, second };
    }
    // The installation's chats but the official one, as `holdings` reads them.
    static Json chatsOf(PeerProcess& installation)
    {
        Json chats = installation.ask(Json { { "op", "holdings" } }).value("chats", Json::object());
        for (const Json& row : installation.ask(Json { { "op", "chats" } }).value("chats", Json::array()))
            if (row.value("official", false))
                chats.erase(row["id"].get<std::string>());
        return chats;
    }
    // The archives in the installation's temporary folder.
    static Json archivesOf(PeerProcess& installation)
    {
        Json archives = Json::array();
        for (const Json& name : status(installation).value("tmp", Json::array()))
            if (qstr(name.get<std::string>()).endsWith(u".velkani"_s))
                archives.push_back(name);
        return archives;
    }

    QTemporaryDir m_files;
};

TEST_F(OwnDevicesTest, a_50_mib_archive_reaches_the_second_device_verified_with_signals_through_the_relay)
{
    const auto [first, second] = joinSecondDevice();
    ASSERT_FALSE(HasFailure());
    PeerProcess& a = this->a();
    PeerProcess& a2 = this->a2();

    const auto [path, sha] = randomArchive();
    const Json prepared
        = a.ask(Json { { "op", "xfPrepareSend" }, { "device", second.toStdString() }, { "path", path.toStdString() } });
    ASSERT_TRUE(prepared.contains("sid")) << prepared.dump();
    const std::string sid = prepared["sid"];
    ASSERT_EQ(a2.ask(Json { { "op", "xfReceive" }, { "device", first.toStdString() }, { "sid", sid },
                  { "bytes", kArchiveBytes } }),
        ok());
    ASSERT_EQ(a.ask(Json { { "op", "xfBeginSend" } }), ok());

    EXPECT_TRUE(phaseBecomes(a2, "importing")) << status(a2).dump();
    const Json received = status(a2);
    EXPECT_EQ(received.value("error", Json()), Json());
    EXPECT_EQ(received["file"].value("size", qint64(0)), kArchiveBytes) << received.dump();
    EXPECT_EQ(received["file"].value("sha256", ""), sha);
    EXPECT_TRUE(phaseBecomes(a, "done")) << status(a).dump();
    EXPECT_FALSE(QFile::exists(path)) << "the sender keeps no copy of what it sent";

    // The offer reached the second device as an own-device message of the
    // session, and the answer came back the same way.
    EXPECT_EQ(loggedCount(a2, u"xf_in  {\"op\":\"offer\",\"mine\":true}"_s), 1);
    EXPECT_EQ(loggedCount(a, u"xf_in  {\"op\":\"answer\",\"mine\":true}"_s), 1);
    EXPECT_EQ(loggedCount(a2, u"\"mine\":false}"_s) + loggedCount(a, u"\"mine\":false}"_s), 0);
}

TEST_F(OwnDevicesTest, an_archive_that_does_not_import_fails_the_receiver_with_import_failed_and_leaves_no_file)
{
    const auto [first, second] = joinSecondDevice();
    ASSERT_FALSE(HasFailure());
    PeerProcess& a = this->a();
    PeerProcess& a2 = this->a2();
    constexpr qint64 kBytes = 1024 * 1024;
    const auto [path, sha] = randomArchive(kBytes);
    const Json prepared
        = a.ask(Json { { "op", "xfPrepareSend" }, { "device", second.toStdString() }, { "path", path.toStdString() } });
    ASSERT_TRUE(prepared.contains("sid")) << prepared.dump();
    ASSERT_EQ(a2.ask(Json { { "op", "xfReceive" }, { "device", first.toStdString() }, { "sid", prepared["sid"] },
                  { "bytes", kBytes }, { "import", true } }),
        ok());
    ASSERT_EQ(a.ask(Json { { "op", "xfBeginSend" } }), ok());

    // The bytes arrived whole: only the import refused them.
    EXPECT_TRUE(phaseBecomes(a, "done")) << status(a).dump();
    EXPECT_TRUE(phaseBecomes(a2, "failed")) << status(a2).dump();
    const Json received = status(a2);
    EXPECT_EQ(received.value("error", Json()), "import failed");
    EXPECT_EQ(received.value("done", qint64(0)), kBytes);
    EXPECT_EQ(received.value("tmp", Json()), Json::array()) << "the received file is deleted after the import";
    EXPECT_EQ(loggedCount(a2, u"xf_import  {\"msgs\":null}"_s), 1);
}

TEST_F(OwnDevicesTest, get_my_chats_brings_the_first_devices_history_and_media_onto_the_second)
{
    PeerProcess& a = this->a();
    const Json seeded = a.ask(Json {
        { "op", "seedHistory" }, { "chats", 3 }, { "perChat", 20 }, { "media", 6 }, { "mediaBytes", 64 * 1024 } });
    ASSERT_EQ(seeded.value("messages", 0), 60) << seeded.dump();
    // The seeded history is read by the next start.
    const QString account = m_onboarded[0].account;
    a.quit();
    ASSERT_EQ(a.start(), ready());
    ASSERT_EQ(onboard(a).account, account);
    const auto [first, second] = joinSecondDevice();
    ASSERT_FALSE(HasFailure());
    PeerProcess& a2 = this->a2();
    const Json heldByA = chatsOf(a);
    ASSERT_EQ(heldByA.size(), 4u) << "the chat with B and three seeded: " << heldByA.dump();

    ASSERT_EQ(a2.ask(Json { { "op", "xfGetChats" }, { "device", first.toStdString() } }), ok());
    const Json asked = status(a2);
    EXPECT_EQ(asked.value("phase", ""), "waiting");
    EXPECT_EQ(asked.value("awaiting", false), true);
    Json invite;
    ASSERT_TRUE(eventually([&] {
        invite = status(a).value("invite", Json());
        return invite.is_object();
    })) << "the pull never reached the first device";
    EXPECT_EQ(invite.value("kind", ""), "pull");
    EXPECT_EQ(invite.value("label", ""), "Linux PC");
    EXPECT_EQ(invite.value("dev", ""), second.toStdString());
    EXPECT_EQ(invite.value("sid", ""), asked.value("sid", "")) << "the pull goes under the receiver's session";
    ASSERT_EQ(a.ask(Json { { "op", "xfAccept" } }, 120s), ok());

    EXPECT_TRUE(phaseBecomes(a2, "done")) << status(a2).dump();
    EXPECT_TRUE(phaseBecomes(a, "done")) << status(a).dump();
    const Json received = status(a2);
    EXPECT_EQ(received.value("invite", Json()), Json()) << "the invite answering the pull is taken without a sheet";
    EXPECT_EQ(received.value("sid", ""), status(a).value("sid", "")) << "the invite's session replaces the pull's";
    EXPECT_NE(received.value("sid", ""), asked.value("sid", ""));
    EXPECT_EQ(archivesOf(a), Json::array());
    EXPECT_EQ(archivesOf(a2), Json::array());

    const Json heldByA2 = chatsOf(a2);
    for (const auto& [chat, messages] : heldByA.items()) {
        SCOPED_TRACE(chat);
        ASSERT_TRUE(heldByA2.contains(chat));
        EXPECT_EQ(heldByA2[chat], messages);
    }
    size_t media = 0;
    for (const auto& [chat, messages] : heldByA2.items())
        for (const Json& message : messages)
            media += message["media"].is_string() ? 1 : 0;
    EXPECT_EQ(media, 6u);
}

TEST_F(OwnDevicesTest, what_either_device_sends_shows_on_the_other_as_its_own_with_the_same_wire_id)
{
    joinSecondDevice();
    ASSERT_FALSE(HasFailure());
    const QString other = account(1);
    // The copy of a text is stored as mine on the other device.
    const auto copiedToOther = [&](PeerProcess& from, PeerProcess& to, const QString& text) {
        const Json sent
            = ask(from, "send", Json { { "to", other.toStdString() } }, Json { { "text", text.toStdString() } });
        EXPECT_TRUE(sent.contains("wireId")) << sent.dump();
        EXPECT_TRUE(eventually([&] { return storedWithText(b(), account(0), text).size() == 1; }))
            << "B never received " << text.toStdString();
        std::vector<Json> copies;
        EXPECT_TRUE(eventually([&] {
            copies = storedWithText(to, other, text);
            return copies.size() == 1;
        })) << "no copy of "
            << text.toStdString();
        if (copies.size() != 1)
            return;
        EXPECT_EQ(copies[0].value("mine", false), true);
        EXPECT_EQ(copies[0].value("wireId", Json()), sent.value("wireId", Json()));
    };
    copiedToOther(a(), a2(), uniqueText());
    copiedToOther(a2(), a(), uniqueText());

    // A's edit of its last text reaches A2's copy.
    const QString mine = uniqueText();
    copiedToOther(a(), a2(), mine);
    const QString edited = mine + u" (edited)"_s;
    const Json edit
        = a().ask(Json { { "op", "editLast" }, { "with", other.toStdString() }, { "text", edited.toStdString() } });
    ASSERT_TRUE(edit.contains("wireId")) << edit.dump();
    EXPECT_TRUE(eventually([&] { return storedWithText(a2(), other, edited).size() == 1; })) << "the edit never came";
    EXPECT_TRUE(storedWithText(a2(), other, mine).empty());
}

TEST_F(OwnDevicesTest, a_group_text_photo_and_poll_show_on_the_second_device_as_its_own_with_the_same_wire_ids)
{
    joinSecondDevice();
    ASSERT_FALSE(HasFailure());
    // A makes the group after A2 joined: only the metadata's copy brings it to A2.
    const Json team = groupOfAll("Team");
    ASSERT_FALSE(team.is_null());
    ASSERT_TRUE(eventually([&] { return !ask(a2(), "conversation", team).contains("error"); }))
        << "A2 never took up A's group";

    const QString path = m_files.filePath(u"team.jpg"_s);
    QFile source(path);
    const QByteArray photo = u"\xFF\xD8"_s.toLatin1() + randomBytes(50'000);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write(photo) == photo.size());
    source.close();
    const std::vector<Json> sent { ask(a(), "send", team, Json { { "text", uniqueText().toStdString() } }),
        ask(a(), "sendPhoto", team,
            Json { { "path", path.toStdString() }, { "contentType", "image/jpeg" }, { "name", "team.jpg" } }),
        ask(a(), "poll", team, Json { { "question", "Lunch?" }, { "options", Json::array({ "yes", "no" }) } }) };
    // The row of `installation`'s group chat with A's wire id.
    const auto rowOf = [&](PeerProcess& installation, const Json& wire) {
        for (const Json& row : stored(installation, team))
            if (row.value("wireId", Json()) == wire)
                return row;
        return Json();
    };
    for (const Json& message : sent) {
        SCOPED_TRACE(message.dump());
        ASSERT_TRUE(message.value("wireId", Json()).is_string());
        Json copy;
        EXPECT_TRUE(eventually([&] {
            copy = rowOf(a2(), message["wireId"]);
            return copy.is_object();
        })) << "no copy on A2";
        if (!copy.is_object())
            continue;
        EXPECT_EQ(copy.value("mine", false), true);
        EXPECT_EQ(copy.value("text", ""), rowOf(a(), message["wireId"]).value("text", ""));
    }
    const Json poll = rowOf(a2(), sent[2]["wireId"]);
    EXPECT_EQ(Json::parse(poll.value("text", "{}")).value("q", ""), "Lunch?") << poll.dump();

    // A2 fetches the photo from the relay as a member would: the same bytes as A's.
    const Json photoCopy = rowOf(a2(), sent[1]["wireId"]);
    ASSERT_TRUE(photoCopy.is_object());
    EXPECT_TRUE(eventually([&] {
        for (const Json& row : ask(a2(), "media", team).value("media", Json::array()))
            if (row.value("id", Json()) == photoCopy["id"])
                return row["path"].is_string();
        return false;
    })) << ask(a2(), "media", team).dump();
    const Json atA2 = ask(a2(), "plainDigest", team, Json { { "id", photoCopy["id"] } });
    const Json atA = ask(a(), "plainDigest", team, Json { { "id", sent[1]["id"] } });
    EXPECT_EQ(atA2.value("bytes", 0), photo.size()) << atA2.dump();
    EXPECT_EQ(atA2.value("sha256", "2"), atA.value("sha256", "1"));

    // And A2's group text shows on A as its own, and reaches B from A's account.
    const QString fromA2 = uniqueText();
    const Json sentByA2 = ask(a2(), "send", team, Json { { "text", fromA2.toStdString() } });
    ASSERT_TRUE(sentByA2.value("wireId", Json()).is_string()) << sentByA2.dump();
    EXPECT_TRUE(eventually([&] {
        const Json copy = rowOf(a(), sentByA2["wireId"]);
        return copy.is_object() && copy.value("mine", false);
    })) << "no copy on A";
    std::vector<Json> atB;
    EXPECT_TRUE(eventually([&] {
        atB = storedWithText(b(), team, fromA2);
        return atB.size() == 1;
    })) << "B never received A2's text";
    if (atB.size() == 1) {
        EXPECT_EQ(atB[0].value("from", Json()), account(0).toStdString());
    }
}

} // namespace

} // namespace velkani::test
