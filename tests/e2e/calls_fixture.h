#pragma once

// Calls between installations on the local relay, with coturn behind the
// relay's TURN credentials, each installation on a private sound server
// with a null sink and the media engine's test sources; and the reads of
// the peers' call state that the tests poll. `CallMediaOf` lays this over
// any installations fixture (the windows' one too); `CallsTest` is it over
// the bare installations, started at set-up.

#include "tests/e2e/installations_fixture.h"
#include "tests/support/sound_server.h"
#include "tests/sync/support/turn_server.h"

#include <algorithm>

namespace velkani::test {

template <typename Base> class CallMediaOf : public Base {
protected:
    // Before the installations start: coturn, and the environment the peer
    // programs take (media from test sources, no public STUN).
    void startCallMedia()
    {
        ASSERT_TRUE(m_turn.start(LocalRelay::kTurnSecret)) << m_turn.why().toStdString();
        Base::relay().turn->settings.uris = { QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(m_turn.port()) };
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
    }
    void TearDown() override
    {
        Base::TearDown();
        Base::relay().turn->settings.uris.clear();
    }
    // Each installation plays to a null sink of its own sound server, which
    // the sound server's start points the next installation at.
    std::unique_ptr<Installation> newInstallation() override
    {
        auto& sound = m_sound.emplace_back(std::make_unique<SoundServer>());
        EXPECT_TRUE(sound->start(QStringLiteral("load-module module-null-sink sink_name=speaker\n")))
            << "pulseaudio did not start";
        return Base::newInstallation();
    }

    static Json state(PeerProcess& peer) { return peer.ask(Json { { "op", "callState" } }); }
    static std::string phaseOf(PeerProcess& peer) { return state(peer).value("phase", std::string()); }
    static bool phaseBecomes(PeerProcess& peer, const std::string& phase)
    {
        return Base::eventually([&] { return phaseOf(peer) == phase; }, std::chrono::seconds(60));
    }
    static bool settings(PeerProcess& peer, Json values)
    {
        values["op"] = "callSettings";
        return peer.ask(values) == Base::ok();
    }
    // The video frames decoded ("decoded") or refused ("refused") so far of
    // a connection's "media"; -1 while it has no video receiver.
    static qint64 videoFrames(const Json& received, const char* count = "decoded")
    {
        for (const Json& media : received)
            if (media.value("kind", "") == "video")
                return media.value(count, qint64(0));
        return -1;
    }
    static bool everyCryptorOk(const Json& callState)
    {
        const Json cryptors = callState["e2ee"].value("cryptors", Json::array());
        return !cryptors.empty()
            && std::all_of(cryptors.begin(), cryptors.end(), [](const Json& c) { return c == "ok"; });
    }
    // The incoming-call notifications the peer showed.
    static std::vector<Json> incomingNotices(PeerProcess& peer)
    {
        std::vector<Json> shown;
        const Json now = state(peer);
        for (const Json& notice : now["notices"])
            if (notice.value("payload", "") == "ring")
                shown.push_back(notice);
        return shown;
    }

    static Json groupState(PeerProcess& peer) { return peer.ask(Json { { "op", "groupCallState" } }); }

    std::vector<std::unique_ptr<SoundServer>> m_sound;
    TurnServer m_turn;
};

class CallsTest : public CallMediaOf<InstallationsTest> {
protected:
    explicit CallsTest(int installations) : m_count(installations) { }

    void SetUp() override
    {
        startCallMedia();
        if (HasFatalFailure())
            return;
        startInstallations(m_count);
    }

    const int m_count;
};

} // namespace velkani::test
