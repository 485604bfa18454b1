/*
 * Exercises method calls between the two ends of one in-memory pipe, with the app end reached
 * through its C form. Each test builds its own Bridge, then puts channels of the same name on both
 * ends, a handler on one and the call on the other. The await helper runs a call to its
 * MethodResult. The last test goes below the channel and sends raw bytes, to see what the serving
 * side answers when it can't decode them.
 */
#include "channels/c_bridge.h"
#include "channels/method_channel.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velkani::channels;
using velkani::test::await;

namespace {

// The app's side reaches the host's side through the C form, as in the program.
struct Bridge {
    // Declaration order is construction order: the C table is made from the pipe's app end and the
    // messenger from that table, so the pipe must come first and is destroyed last.
    ChannelPipe pipe;
    VelkaniMessenger api = exposeAsC(pipe.appEnd());
    CMessenger app { api };
    BinaryMessenger& host = pipe.hostEnd();
};

} // namespace

TEST(MethodChannel, calls_cross_both_ways_through_the_c_form)
{
    Bridge bridge;
    MethodChannel hostFiles(bridge.host, QStringLiteral("velkani/files"));
    hostFiles.setHandler([](const MethodCall& call, MethodChannel::ResultCallback reply) {
        if (call.method == u"open")
            reply(MethodResult::success(call.arguments.map()->find(u"path")->toString()));
        else
            reply(MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("unknown")));
    });
    MethodChannel appFiles(bridge.app, QStringLiteral("velkani/files"));
    const MethodResult opened = await(
        appFiles.call(QStringLiteral("open"), EncodableMap { { QStringLiteral("path"), QStringLiteral("/x") } }));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value.toString(), QStringLiteral("/x"));
    const MethodResult refused = await(appFiles.call(QStringLiteral("other")));
    EXPECT_EQ(refused.errorCode, QStringLiteral("bad_args"));

    // The host calls back into the app on a channel the app serves.
    MethodChannel appDrop(bridge.app, QStringLiteral("velkani/drop"));
    QString seen;
    appDrop.setHandler([&](const MethodCall& call, MethodChannel::ResultCallback reply) {
        seen = call.method;
        reply(MethodResult::success());
    });
    MethodChannel hostDrop(bridge.host, QStringLiteral("velkani/drop"));
    EXPECT_TRUE(await(hostDrop.call(QStringLiteral("dropped"))).ok());
    EXPECT_EQ(seen, QStringLiteral("dropped"));
}

TEST(MethodChannel, a_channel_without_handler_answers_not_implemented)
{
    Bridge bridge;
    // No handler is set on either end for this name, and the call must still complete.
    MethodChannel nobody(bridge.app, QStringLiteral("velkani/ring"));
    EXPECT_EQ(await(nobody.call(QStringLiteral("start"))).kind, MethodResult::Kind::NotImplemented);

    MethodChannel removed(bridge.host, QStringLiteral("velkani/video"));
    removed.setHandler([](const MethodCall&, MethodChannel::ResultCallback reply) { reply(MethodResult::success()); });
    // An empty handler withdraws the earlier one, so the name answers as if it had never been
    // served.
    removed.setHandler({});
    EXPECT_EQ(await(MethodChannel(bridge.app, QStringLiteral("velkani/video")).call(QStringLiteral("trim"))).kind,
        MethodResult::Kind::NotImplemented);
}

TEST(MethodChannel, undecodable_messages_are_answered_with_errors)
{
    Bridge bridge;
    MethodChannel served(bridge.host, QStringLiteral("velkani/files"));
    bool called = false;
    served.setHandler([&](const MethodCall&, MethodChannel::ResultCallback reply) {
        called = true;
        reply(MethodResult::success());
    });
    QByteArray reply;
    bool replied = false;
    // 05 is no known type byte, so decoding fails before a handler could be chosen by method.
    bridge.app.send(QStringLiteral("velkani/files"), QByteArray::fromHex("05"), [&](const QByteArray& answer) {
        reply = answer;
        replied = true;
    });
    // Events are pumped until the callback has run; the checks below read what it stored.
    while (!replied)
        QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(decodeResult(reply).errorCode, QStringLiteral("bad_call"));
}
