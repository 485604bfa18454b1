// The media key text form and the link preview JSON carried by messages.
#include "app/crypto/media/media_v2_key.h"
#include "app/models/link_preview.h"
#include "tests/models/model_test_support.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

using test::s;

// Both forms use the URL alphabet; the flag only decides whether trailing "=" signs stay.
QString b64url(const QByteArray& bytes, bool pad = false)
{
    auto opts = QByteArray::Base64UrlEncoding | (pad ? QByteArray::KeepTrailingEquals : QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(bytes.toBase64(opts));
}

// Puts together a key text with five fields after the "v2" tag. The three byte fields are filled
// with different values, so a decoder that mixed them up would show. The count and the size are
// free, which lets the rows make pairs that disagree.
QString keyText(qint64 n, qint64 size, qsizetype keyLen = 32, bool pad = false)
{
    return QStringLiteral("v2:") + b64url(QByteArray(keyLen, '\x11'), pad) + u':' + b64url(QByteArray(8, '\x22'), pad)
        + u':' + QString::number(n) + u':' + QString::number(size) + u':' + b64url(QByteArray(32, '\x33'), pad);
}

} // namespace

TEST(MediaV2Key, decode_checks_fields_sizes_and_chunk_count)
{
    // The count must equal the size divided by 1048576, rounded up: 1048577 bytes need 2 chunks,
    // so a count of 1 is refused. Most of the refused rows spoil one thing in a good key. The "+1"
    // would parse as 1 but is refused for its sign, and the "*" replaces one character so that the
    // key field keeps its length.
    struct Row {
        const char* name;
        QString text;
        bool ok;
    } rows[] = {
        { "one byte", keyText(1, 1), true },
        { "exactly one chunk", keyText(1, 1048576), true },
        { "one byte over a chunk", keyText(2, 1048577), true },
        { "padding accepted", keyText(2, 1048577, 32, true), true },
        { "wrong chunk count", keyText(1, 1048577), false },
        { "size zero", keyText(0, 0), false },
        { "31 byte key", keyText(1, 1, 31), false },
        { "four fields", QStringLiteral("v2:a:b:1:1"), false },
        { "six fields", keyText(1, 1) + QStringLiteral(":x"), false },
        { "signed count", keyText(1, 1).replace(QStringLiteral(":1:1:"), QStringLiteral(":+1:1:")), false },
        { "version one key", QString::fromLatin1(QByteArray(32, 'k').toBase64()), false },
        { "bad base64", keyText(1, 1).replace(0, 4, QStringLiteral("v2:*")), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MediaV2Key::decode(row.text).has_value(), row.ok);
    }
    const QString text = keyText(2, 1048577);
    const auto key = MediaV2Key::decode(text);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->encode(), text);
    EXPECT_EQ(key->np(), QByteArray(8, '\x22'));
    // Padding is accepted on reading but never written back, so a padded and an unpadded key end
    // up as the same text.
    EXPECT_EQ(MediaV2Key::decode(keyText(2, 1048577, 32, true))->encode(), text);
    EXPECT_TRUE(MediaV2Key::isV2(text));
    // The check takes an absent text as well and answers false. The tag is case sensitive.
    EXPECT_FALSE(MediaV2Key::isV2(std::nullopt));
    EXPECT_FALSE(MediaV2Key::isV2(s("V2:abc")));
}

TEST(LinkPreview, json_form_writes_optional_keys_only_when_present)
{
    // Empty title, description and image leave no keys behind, so the shortest form is just link
    // and host. The image is written as base64: "cG5n" is the three bytes "png".
    EXPECT_EQ(LinkPreview(s("https://a.example/x"), s("a.example"), {}, {}).toJson().dump(),
        R"({"u":"https://a.example/x","h":"a.example"})");
    const LinkPreview full(s("https://a.example/x"), s("a.example"), s("Title"), s("Desc"), QByteArray("png"));
    EXPECT_EQ(full.toJson().dump(), R"({"u":"https://a.example/x","h":"a.example","t":"Title","d":"Desc","i":"cG5n"})");
    EXPECT_EQ(LinkPreview::fromJson(full.toJson()), full);
}

TEST(LinkPreview, reading_takes_only_web_links_and_their_own_host)
{
    // The raw string needs its own delimiter here, because the )" after alert(1 would end a plain
    // one.
    EXPECT_FALSE(LinkPreview::fromJson(Json::parse(R"j({"u":"javascript:alert(1)","h":"x"})j")));
    EXPECT_FALSE(LinkPreview::fromJson(Json::parse(R"({"u":"","h":"x"})")));
    EXPECT_FALSE(LinkPreview::fromJson(Json::parse(R"({"u":5})")));
    EXPECT_FALSE(LinkPreview::fromJson(Json::parse(R"(["https://a.example"])")));
    // The scheme is matched without regard to case. The host is taken from the link itself and the
    // stored "h" is ignored, so a message can't show one host and open another.
    const auto p
        = LinkPreview::fromJson(Json::parse(R"({"u":"HTTPS://news.example/a?b=1","h":"evil.example","i":"!!"})"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->host(), s("news.example"));
    EXPECT_FALSE(p->image()) << "an image that is not base64 is dropped, the preview kept";
    Json big = Json::object();
    big["u"] = "http://a.example";
    // The limit applies to the decoded bytes and includes its end: 65536 pass although their
    // base64 form has 87384 characters, and one byte more drops the image.
    big["i"] = QByteArray(65537, 'x').toBase64().toStdString();
    EXPECT_FALSE(LinkPreview::fromJson(big)->image());
    big["i"] = QByteArray(65536, 'x').toBase64().toStdString();
    EXPECT_EQ(LinkPreview::fromJson(big)->image()->size(), 65536);
}

TEST(LinkPreview, title_and_description_are_collapsed_and_clipped)
{
    Json j = Json::object();
    j["u"] = "https://a.example";
    // Runs of white space, line breaks included, become one space and the ends are trimmed, so the
    // title reads "a b".
    j["t"] = "  a\n\n b  ";
    j["d"] = std::string(300, 'd');
    const auto p = LinkPreview::fromJson(j);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title(), s("a b"));
    EXPECT_EQ(p->description().size(), 220);
    EXPECT_TRUE(p->description().endsWith(QChar(0x2026)));
    // Here the ellipsis counts towards the limit: a limit of 120 keeps 119 characters and adds
    // one. In the same way the description of 300 ends at 220. Ping previews differ, as they add
    // it on top.
    EXPECT_EQ(LinkPreview::clip(QString(150, u't'), 120), QString(119, u't') + QChar(0x2026));
}
