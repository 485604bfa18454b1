#pragma once

// Group call recordings through the whole state: the group engine's consent
// rounds driven by the members' signals, as the inbound road hands them on,
// and the host's real call recorder on a private PulseAudio server (the
// suite's scene, made by its SetUpTestSuite through startScene).

#include "app/calls/group_call_engine.h"
#include "app/data/velkani_storage.h"
#include "app/state/calls/calls_family.h"
#include "app/state/inbound/group_controls.h"
#include "app/state/inbound/inbound_family.h"
#include "channels/binary_messenger.h"
#include "host/call_recorder_channel.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/recorder_scene.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QStandardPaths>

namespace velkani::test {

class GroupRecordingTest : public SendRoadTest {
protected:
    static void startScene(std::unique_ptr<RecorderScene> made)
    {
        // The media engine gathers on loopback only and plays test sources.
        qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        s_scene = std::move(made);
    }
    static void TearDownTestSuite() { s_scene.reset(); }
    void SetUp() override
    {
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        if (!s_scene)
            VELKANI_SKIP_OR_FAIL("pulseaudio is needed for a private sound server");
        ASSERT_TRUE(waitUntil([] { return s_scene->server().answers(); }, std::chrono::seconds(15)));
        ASSERT_TRUE(s_scene->keepSinksRendering()) << "parec is needed to keep the sinks rendering";
        SendRoadTest::SetUp();
        m_recorder = std::make_unique<host::CallRecorderChannel>(m_pipe.hostEnd());
        state().setHostMessenger(&m_pipe.appEnd());
        VELKANI_WAIT_TRUE(recordings().recorderAvailable());
    }
    void TearDown() override
    {
        if (m_state) {
            state().callEngine().shutdown();
            await(state().groupCallEngine().shutdown());
            VELKANI_WAIT_TRUE(!recordings().groupRecording());
            drainEvents();
            state().setHostMessenger(nullptr);
        }
        SendRoadTest::TearDown();
        m_recorder.reset();
    }

    CallRecordings& recordings() { return state().calls().recordings(); }
    GroupCallEngine& group() { return state().groupCallEngine(); }
    static QString folder(QStringView kind) { return *VelkaniStorage::instance().dirFor(kind); }
    static std::map<QString, Json>& index() { return VelkaniStorage::instance().recordingIndex; }

    // A group call signal from a member, as the inbound road hands it on.
    void fromMember(const QString& member, const char* kind, Json fields = Json::object())
    {
        Json ctl { { "op", "gcall" }, { "kind", kind }, { "gid", "g1" }, { "cid", *group().cid() } };
        ctl.update(fields);
        await(state().inbound().groupControls().applyGroupControl(member, kGroupChat, std::move(ctl)));
        drainEvents();
    }
    void joins(const QString& member)
    {
        fromMember(member, "join",
            { { "jn", (QString::number(m_clock.nowMs() + ++m_joins) + QStringLiteral(".n0nce0n0nce0n0nc")) } });
    }
    Json consent(bool noExport = false)
    {
        Json fields { { "to", me() } };
        if (noExport)
            fields["nx"] = true;
        return fields;
    }
    // Lets the recorder run for a while of real time.
    static void record(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            drainEvents();
    }
    // Asks both members, who agree; waits until the part records.
    void recordWithConsent(bool noExport = false)
    {
        ASSERT_TRUE(group().requestGroupRecording());
        fromMember(m_peer.id, "grec_ok", consent(noExport));
        fromMember(m_other.id, "grec_ok", consent());
        VELKANI_WAIT_TRUE(recordings().groupRecording() && group().recording());
    }

    static inline std::unique_ptr<RecorderScene> s_scene;
    channels::ChannelPipe m_pipe;
    std::unique_ptr<host::CallRecorderChannel> m_recorder;
    int m_joins = 0;
};

} // namespace velkani::test
