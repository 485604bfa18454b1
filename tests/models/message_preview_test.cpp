// One-line previews of messages and whether they are app-made labels.
#include "app/models/message.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// Checks the one-line preview of a message and whether that line counts as a label made by the app
// rather than text someone typed. Each case is a JSON text read into a message, followed by the
// two expected results. A second test builds album members directly and checks that they all show
// the same count.
struct PreviewRow {
    const char* name;
    const char* json;
    const char* preview;
    // True also for a system notice, although its line is the message's own text.
    bool label;
};

} // namespace

TEST(MessagePreview, previews_and_labels_by_kind)
{
    // Deletion overrides everything else. Captions count for photos, GIFs, videos and files, and
    // are trimmed, while plain text keeps its spaces; voice notes, locations, payments and polls
    // ignore their text. An album count appears only for photos and videos without a caption that
    // are not view-once and have a valid place: index 4 of 4 shows a single photo.
    const PreviewRow rows[] = {
        { "plain text unchanged", R"({"id":"x","text":"  hi there "})", "  hi there ", false },
        { "system notice is a label", R"({"id":"x","text":"Ravi left","sys":true})", "Ravi left", true },
        { "deleted", R"({"id":"x","text":"secret","del":true})", "This message was deleted", true },
        { "deleted album video", R"({"id":"x","del":true,"mk":5,"ab":"A","ai":0,"an":4})", "This message was deleted",
            true },
        { "photo", R"({"id":"x","mk":1,"ct":"image/jpeg"})", "📷 Photo", true },
        { "photo with caption", R"({"id":"x","mk":1,"text":"  beach \n"})", "📷 beach", false },
        { "gif", R"({"id":"x","mk":1,"ct":"image/gif"})", "🎞 GIF", true },
        { "gif with caption", R"({"id":"x","mk":1,"ct":"image/gif","text":" dance "})", "🎞 dance", false },
        { "gif with blank text", R"({"id":"x","mk":1,"ct":"image/gif","text":"   "})", "🎞 GIF", true },
        { "video", R"({"id":"x","mk":5})", "🎥 Video", true },
        { "video with caption", R"({"id":"x","mk":5,"text":"goal!"})", "🎥 goal!", false },
        { "named file", R"({"id":"x","mk":2,"mn":"report.pdf"})", "📎 report.pdf", true },
        { "file without name", R"({"id":"x","mk":2})", "📎 File", true },
        { "file with empty name", R"({"id":"x","mk":2,"mn":""})", "📎 File", true },
        { "file with caption", R"({"id":"x","mk":2,"mn":"a.pdf","text":"Q3"})", "📎 Q3", false },
        { "voice", R"({"id":"x","mk":3,"text":"ignored"})", "🎤 Voice note", true },
        { "location", R"({"id":"x","mk":4,"text":"12.97,77.59"})", "📍 Location", true },
        { "payment request", R"({"id":"x","mk":6,"text":"250"})", "₹ Payment request", true },
        { "sticker", R"({"id":"x","mk":7})", "✨ Sticker", true },
        { "poll", R"({"id":"x","mk":8,"text":"Lunch?"})", "📊 Poll", true },
        { "contact card", R"({"id":"x","mk":9})", "👤 Contact", true },
        { "face reaction", R"({"id":"x","mk":10})", "🎭 Reaction", true },
        { "album of photos", R"({"id":"x","mk":1,"ab":"A","ai":2,"an":3})", "📷 3 photos", true },
        { "album of videos", R"({"id":"x","mk":5,"ab":"A","ai":0,"an":4})", "🎥 4 videos", true },
        { "album gif counts as photo", R"({"id":"x","mk":1,"ct":"image/gif","ab":"A","ai":1,"an":2})", "📷 2 photos",
            true },
        { "album with caption", R"({"id":"x","mk":5,"ab":"A","ai":0,"an":4,"text":" trip "})", "🎥 trip", false },
        { "view-once album photo", R"({"id":"x","mk":1,"vo":true,"ab":"A","ai":0,"an":4})", "📷 Photo", true },
        { "album index out of range", R"({"id":"x","mk":1,"ab":"A","ai":4,"an":4})", "📷 Photo", true },
        { "album of one", R"({"id":"x","mk":5,"ab":"A","ai":0,"an":1})", "🎥 Video", true },
        { "file in album keys", R"({"id":"x","mk":2,"ab":"A","ai":0,"an":3,"mn":"a.zip"})", "📎 a.zip", true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Message m = Message::fromJson(Json::parse(row.json));
        // The expected lines hold emoji as UTF-8 bytes, which a Latin-1 conversion would turn into
        // other characters.
        EXPECT_EQ(m.preview(), QString::fromUtf8(row.preview));
        EXPECT_EQ(m.previewIsLabel(), row.label);
    }
}

TEST(MessagePreview, every_member_of_an_album_shows_the_album_count)
{
    // The count comes from the declared size, so each of the indexes 0 to 3 gives "4 videos"
    // without the other members being known.
    for (int i = 0; i < 4; ++i) {
        Message m(QStringLiteral("v%1").arg(i), false, QString(), 10);
        m.setMediaKind(MediaKind::video);
        m.setAlbumId(QStringLiteral("alb"));
        m.setAlbumIdx(i);
        m.setAlbumN(4);
        EXPECT_EQ(m.preview(), QStringLiteral("🎥 4 videos"));
    }
}
