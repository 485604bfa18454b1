// The iCloud place on this desktop: the host has no "velkani/icloud"
// handler, so the container's folder is never named and all five
// operations end with the "not available" sentence, touching no file and
// asking the host for nothing but the folder.

#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/dest_icloud.h"
#include "channels/binary_messenger.h"
#include "channels/standard_codec.h"
#include "tests/backup/dest_failure.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The app's end of a channel pipe, remembering each method it sent and
// whether its reply carried anything.
class RecordingMessenger final : public channels::BinaryMessenger {
public:
    // `inner` is kept by reference, so the pipe must outlive this object.
    explicit RecordingMessenger(channels::BinaryMessenger& inner) : m_inner(inner) { }
    void send(const QString& channel, const QByteArray& message, channels::BinaryReply reply) override
    {
        // Channel and method are joined by a space, as in "velkani/icloud dir".
        sent.push_back(channel + u' ' + channels::decodeMethodCall(message).method);
        // The reply lambda holds `this`, so the messenger must live until the last answer is in.
        // The answer is passed on unchanged, empty or not, so the caller sees what it would see
        // without the recorder.
        m_inner.send(channel, message, [this, reply](const QByteArray& answer) {
            if (!answer.isEmpty())
                ++answered;
            reply(answer);
        });
    }
    void setHandler(const QString& channel, channels::BinaryHandler handler) override
    {
        m_inner.setHandler(channel, std::move(handler));
    }

    std::vector<QString> sent;
    int answered = 0;

private:
    channels::BinaryMessenger& m_inner;
};

TEST(ICloudDestinationTest, without_the_hosts_channel_every_operation_is_unavailable)
{
    // No handler is set on the other end of the pipe, so calls from the app's end find nobody
    // there.
    channels::ChannelPipe pipe;
    RecordingMessenger app(pipe.appEnd());
    QTemporaryDir dir;
    const QString file = dir.path() + u"/archive"_s;
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write("backup") == 6);
    out.close();
    const QString name = BackupNames::make(QDateTime::currentDateTimeUtc());
    const RemoteBackup item { name, 6, std::nullopt, std::nullopt };

    for (channels::BinaryMessenger* host :
        { static_cast<channels::BinaryMessenger*>(&app), static_cast<channels::BinaryMessenger*>(nullptr) }) {
        SCOPED_TRACE(host ? "a host without the channel" : "no host window");
        ICloudDestination::setHostMessenger(host);
        const auto icloud
            = destinationFor(BackupPlace { u"p1"_s, u"icloud"_s, true, {} }, std::nullopt, {}, std::nullopt);
        // Cleared before an operation runs, so the setting does not leak into other tests. The
        // place must hold on to the messenger it took when it was made: the five calls expected in
        // `sent` come after this line.
        ICloudDestination::setHostMessenger(nullptr);
        ASSERT_EQ(icloud->kind(), u"icloud"_s);
        // The calls are wrapped so that each task starts inside the loop, under its own trace.
        // list() returns a value, so a coroutine turns it into a task without one; it reaches
        // `icloud` through its closure, which this array keeps alive while the task runs.
        const std::pair<const char*, std::function<QCoro::Task<>()>> operations[] = {
            { "check", [&] { return icloud->check(); } },
            { "list",
                [&]() -> QCoro::Task<> {
                    auto listing = icloud->list();
                    co_await std::move(listing);
                } },
            { "upload", [&] { return icloud->upload(file, name, {}); } },
            { "download", [&] { return icloud->download(item, dir.path() + u"/back"_s, {}); } },
            { "delete", [&] { return icloud->remove(item); } },
        };
        for (const auto& [operation, call] : operations) {
            SCOPED_TRACE(operation);
            const std::optional<BackupDestError> failure = test::destFailureOf(call());
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code(), u"unavailable"_s);
            EXPECT_EQ(failure->message(),
                u"iCloud Drive is not available. Sign in to iCloud in Settings and turn on iCloud Drive (and Velkani "
                u"under it)."_s);
        }
    }
    // The five calls come from the first pass, one for each operation. The second pass has no
    // messenger and so adds none, yet it ends with the same sentence.
    EXPECT_EQ(app.sent, std::vector<QString>(5, u"velkani/icloud dir"_s)) << "only the folder was asked for";
    EXPECT_EQ(app.answered, 0) << "nothing on the other side answered";
    EXPECT_FALSE(QFile::exists(dir.path() + u"/back"_s));
    EXPECT_TRUE(QFile::exists(file));
}

} // namespace
} // namespace velkani
