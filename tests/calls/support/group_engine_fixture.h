#pragma once

// One group call engine ("me") over the fakes on the manual clock, alone on
// the bridge: the test speaks for the other members by handing their
// signals to handleCtl, and reads what the engine sent from the bridge.

#include "app/calls/group_call_ids.h"
#include "tests/calls/support/group_bridge.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace velkani::test {

class GroupEngineTest : public ::testing::Test {
protected:
    static inline const QString kGid = GroupBridge::kGid;
    static inline const QString kCid = QStringLiteral("c4llc4llc4llc4ll");

    void SetUp() override { me = &bridge.add(QStringLiteral("me")); }
    void TearDown() override
    {
        bridge.shutdownAll();
        drainEvents();
    }

    GroupCallEngine& engine() { return *me->engine; }
    // A signal of the group's call.
    static Json signal(const char* kind, Json fields = Json::object(), const QString& cid = kCid)
    {
        Json map { { "kind", kind }, { "gid", kGid }, { "cid", cid } };
        map.update(fields);
        return map;
    }
    // A join nonce made at that millisecond.
    static std::string nonceAt(qint64 ms)
    {
        return (QString::number(ms) + QStringLiteral(".n0nce0n0nce0n0nc")).toStdString();
    }
    static Json sdp(const char* type) { return { { "type", type }, { "sdp", "v=0" } }; }
    void from(const QString& account, Json map, std::optional<qint64> relayAtMs = std::nullopt)
    {
        await(engine().handleCtl(account, std::move(map), relayAtMs));
        drainEvents();
    }
    // `others` members in a known call of the group: m0's invite, then joins.
    void hearCall(bool video, int others, const QString& cid = kCid)
    {
        from(QStringLiteral("m0"), signal("invite", video ? Json { { "video", true } } : Json::object(), cid));
        for (int i = 1; i < others; ++i)
            from(QStringLiteral("m") + QString::number(i), signal("join", Json::object(), cid));
    }
    // My join nonce, as my last start or join sent it.
    std::string myNonce() const
    {
        for (auto it = bridge.sent.rbegin(); it != bridge.sent.rend(); ++it) {
            const std::string kind = it->signal.value("kind", std::string());
            if (kind == "invite" || kind == "join")
                return it->signal.at("jn").get<std::string>();
        }
        return {};
    }
    // Moves the clock in steps of `step`, letting queued work run after each.
    void pass(std::chrono::milliseconds span, std::chrono::milliseconds step = std::chrono::milliseconds(500))
    {
        for (std::chrono::milliseconds done { 0 }; done < span; done += step) {
            clock.advance(step);
            drainEvents();
        }
    }
    std::shared_ptr<FakePeerConnection> pcOf(const QString& member)
    {
        const auto found = engine().legs().find(member);
        if (found == engine().legs().end() || !found->second->pc)
            return nullptr;
        return std::static_pointer_cast<FakePeerConnection>(found->second->pc);
    }

    ManualClock clock;
    GroupBridge bridge;
    GroupMember* me = nullptr;
};

} // namespace velkani::test
