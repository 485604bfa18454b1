#pragma once

// Abuse reports over the send road: the main local relay plays the support
// board, the chat's messages are stored on the encrypted database a second
// apart, and the franking material of a peer's message is stamped by that
// peer's own identity and kept as the inbound road keeps it.

#include "app/crypto/session/franking.h"
#include "app/data/message_store.h"
#include "app/net/relay/board_api.h"
#include "app/state/send/send_family.h"
#include "app/state/wire/envelope_stamp.h"
#include "app/state/wire/wire_json.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"

#include <functional>
#include <string>
#include <vector>

namespace velkani::test {

// Set before any relay of the binary starts.
inline const bool kAbuseBoardServed = (LocalRelay::serveBoard = true);

class AbuseReportTest : public SendRoadTest {
protected:
    static inline const QString kReportPath = QStringLiteral("/api/board/abuse/report");

    void SetUp() override
    {
        ASSERT_TRUE(kAbuseBoardServed);
        SendRoadTest::SetUp();
        ASSERT_TRUE(relay().board);
    }

    // A message of the chat, stored a second after the last one.
    Message store(
        const QString& chatId, bool mine, const QString& text, const std::function<void(Message&)>& shape = {})
    {
        m_clock.advance(std::chrono::seconds(1));
        Message message(state().ids().nextLocalId(mine ? u"m" : u"in"), mine, text, m_clock.nowMs());
        message.setWireId(state().send()._newWireId());
        if (shape)
            shape(message);
        EXPECT_TRUE(await(state().messageStore().insertMessage(chatId, message)));
        return message;
    }

    Message fromPeer(const QString& chatId, const QString& text, const RelayPeer& sender)
    {
        return store(chatId, false, text, [&sender](Message& m) { m.setSenderId(sender.id); });
    }

    // The material the inbound road keeps of the message: the sender's own
    // stamp, bound to this account under the board's key.
    Json frankOf(const Message& message, const RelayPeer& sender)
    {
        const QString board = relay().mainUrl();
        EnvelopeStamper stamper(EnvelopeStamper::Sources {
            [&sender] { return std::optional<QString>(sender.id); },
            [&sender] { return std::optional<X25519KeyPair>(sender.identity->identityKeyPair()); },
            [board] { return BoardApi(board).abuseKey(); },
        });
        await(stamper.ensureAbuseKey());
        const QByteArray payload
            = QByteArray::fromStdString(Json { { "mid", *message.wireId() }, { "text", message.text() } }.dump());
        const std::optional<Json> stamped = decodeWire(await(stamper.stamp(payload, me())));
        EXPECT_TRUE(stamped.has_value());
        if (!stamped)
            return Json::object();
        const std::optional<Json> material = Frank::material(*stamped);
        EXPECT_TRUE(material.has_value());
        return material.value_or(Json::object());
    }

    void keepFrank(const QString& chatId, const RelayPeer& sender, const Message& message, const Json& material)
    {
        await(state().messageStore().keepFrank(chatId, sender.id, *message.wireId(), material));
    }

    size_t reportPosts() const { return statuses("POST", kReportPath).size(); }

    // The texts of report items: a message's own, or the preview of a context one.
    static std::vector<std::string> texts(const Json& items)
    {
        std::vector<std::string> out;
        for (const Json& item : items)
            out.push_back(item.contains("text") ? item["text"].get<std::string>() : item["p"].get<std::string>());
        return out;
    }
};

} // namespace velkani::test
