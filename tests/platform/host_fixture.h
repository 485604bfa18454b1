#pragma once

// The app's bridges against a fake host on an in-process channel pair, on the
// manual clock, with access to what the event log recorded meanwhile.

#include "app/diag/event_log.h"
#include "channels/method_channel.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace velkani::test {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

// What the fake host saw on one channel, and how it answers.
struct FakeChannel {
    std::vector<MethodCall> calls;
    std::function<MethodResult(const MethodCall&)> answer = [](const MethodCall&) { return MethodResult::success(); };
};

class HostFixture : public ::testing::Test {
protected:
    HostFixture() : clock(std::chrono::microseconds(1792666012000000) + std::chrono::hours(++s_runs)) { }

    // Serves `name` on the host's side.
    FakeChannel& serve(const QString& name)
    {
        FakeChannel& channel = m_channels[name];
        channels::MethodChannel(pipe.hostEnd(), name)
            .setHandler([&channel](const MethodCall& call, channels::MethodChannel::ResultCallback reply) {
                channel.calls.push_back(call);
                reply(channel.answer(call));
            });
        return channel;
    }

    // A call from the host to the app.
    MethodResult hostCall(const QString& channel, const QString& method, EncodableValue arguments = {})
    {
        channels::MethodChannel host(pipe.hostEnd(), channel);
        return await(host.call(method, std::move(arguments)));
    }

    // Lets every message and reply in flight arrive.
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    // Events logged since the fixture was made.
    std::vector<DiagEvent> logged() const
    {
        const auto all = EventLog::instance().events();
        return { all.begin() + std::min(m_logMark, all.size()), all.end() };
    }
    bool wasLogged(QStringView cat, QStringView action) const
    {
        for (const auto& event : logged()) {
            if (event.cat == cat && event.action == action)
                return true;
        }
        return false;
    }

    ManualClock clock;
    channels::ChannelPipe pipe;
    channels::BinaryMessenger& app = pipe.appEnd();

private:
    static inline int s_runs = 0; // each test on a clock of its own, so no error counts as a repeat
    std::map<QString, FakeChannel> m_channels;
    size_t m_logMark = EventLog::instance().events().size();
};

inline EncodableMap args(const MethodCall& call)
{
    return call.arguments.map() ? *call.arguments.map() : EncodableMap();
}

} // namespace velkani::test
