// Fetching previews from a local page and image server. The tests' policy
// admits exactly 127.0.0.1, where the server listens; the default policy is
// tested on its own.
#include "app/net/preview/link_preview_fetcher.h"
#include "tests/net/preview/page_server.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

bool onlyServerAddress(const QHostAddress& address)
{
    return address == QHostAddress(QHostAddress::LocalHost);
}

// The oracle's images, made once per process.
const QByteArray& image(const char* name)
{
    // The script runs on the first call only and returns the images by name as base64 text.
    static const Json made = [] {
        const test::OracleRun run
            = test::runPythonOracle(u"tests/net/preview/image_oracle.py"_s, Json { { "make", true } });
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return run.output;
    }();
    // Each image is decoded when first asked for and then kept. The returned reference stays good
    // because a std::map doesn't move its elements when others are added. An unknown name gives
    // empty bytes, not an error.
    static std::map<std::string, QByteArray> decoded;
    auto& bytes = decoded[name];
    if (bytes.isEmpty() && made.is_object() && made.contains(name))
        bytes = QByteArray::fromBase64(QByteArray::fromStdString(made[name].get<std::string>()));
    return bytes;
}

// What python3-PIL reads in a thumbnail.
Json inspected(const QByteArray& png)
{
    // The script takes a list of images and answers with a list; one goes in, so the first entry
    // is the answer. Output that is no list gives a null value.
    const test::OracleRun run = test::runPythonOracle(
        u"tests/net/preview/image_oracle.py"_s, Json { { "inspect", Json::array({ png.toBase64().toStdString() }) } });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return run.output.is_array() ? run.output.at(0) : Json();
}

// The filler goes into the body, after the head, so a reader that stops early has still seen the
// title and meta tags. The page may end up a little longer than asked, as whole lines are added.
QByteArray page(const QByteArray& head, qsizetype padTo = 0)
{
    QByteArray html = "<!doctype html><html><head>" + head + "</head><body>";
    while (html.size() < padTo)
        html += "<p>filler filler filler filler filler filler filler filler</p>\n";
    return html + "</body></html>";
}

// Each test gets its own server, so answers and recorded requests don't carry over from one test
// to the next.
class LinkPreviewFetchTest : public ::testing::Test {
protected:
    // Waits for the fetch to finish and returns its result. Unless a test passes another policy,
    // only the server's own address is admitted.
    std::optional<LinkPreview> fetch(const QByteArray& path, AddressPolicy policy = onlyServerAddress)
    {
        return test::await(LinkPreviewFetcher::fetch(QUrl(server.url(path)), std::move(policy)));
    }

    test::PageServer server;
};

TEST_F(LinkPreviewFetchTest, title_written_content_first_is_found_and_request_carries_the_headers)
{
    server.answer("/page", { .body = page(R"(<meta content="Content before property" property="og:title">)") });
    const auto preview = fetch("/page");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title(), u"Content before property"_s);
    EXPECT_EQ(preview->url(), server.url("/page"));
    EXPECT_EQ(preview->host(), u"127.0.0.1"_s);
    EXPECT_FALSE(preview->image());

    // Exactly one request also shows that no image was asked for, since the page names none.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& headers = server.requests()[0].headers;
    EXPECT_EQ(headers.value("accept"), "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5");
    EXPECT_EQ(headers.value("accept-language"), "en");
    EXPECT_EQ(headers.value("user-agent"), "Mozilla/5.0 (Mobile; rv:120.0) Gecko/20100101 Firefox/120.0 Velkani");
}

TEST_F(LinkPreviewFetchTest, long_title_is_clipped_and_entities_decoded)
{
    // The title has 150 letters and is cut to 119 plus the ellipsis, 120 in total. The spaces
    // around it are trimmed first, or they would take up part of that length.
    const QByteArray title(150, 'T');
    server.answer(
        "/long", { .body = page("<title>  " + title + " </title><meta name=\"description\" content=\"A &amp; B\">") });
    const auto preview = fetch("/long");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title(), QString(119, u'T') + u"\u2026"_s);
    EXPECT_EQ(preview->description(), u"A & B"_s);
}

TEST_F(LinkPreviewFetchTest, page_over_the_cap_still_gives_its_title)
{
    // With a declared length the reader can know the size beforehand; without one it finds out
    // only while reading. Both ways must stop at the cap and still use what has arrived, where the
    // title stands near the start.
    for (const bool declared : { true, false }) {
        SCOPED_TRACE(declared ? "length declared" : "length not declared");
        server.answer("/big", { .body = page("<title>Big page</title>", 600 * 1024), .declareLength = declared });
        const auto preview = fetch("/big");
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->title(), u"Big page"_s);
    }
}

TEST_F(LinkPreviewFetchTest, page_without_anything_to_show_gives_no_preview)
{
    server.answer("/empty", { .body = page("<meta charset=\"utf-8\">") });
    // This page has a usable title, so only its status can be the reason for giving no preview.
    server.answer("/gone", { .status = 404, .body = page("<title>Not found</title>") });
    EXPECT_FALSE(fetch("/empty"));
    EXPECT_FALSE(fetch("/gone"));
}

struct ImageRow {
    const char* name;
    const char* image;
    bool declareLength;
    int side; // 0: no thumbnail
};

TEST_F(LinkPreviewFetchTest, thumbnail_is_a_small_square_png_or_nothing)
{
    // The first size tried is 144; when the result would be too large, 96 is used, as the noise
    // image shows. The over-cap image is sent with and without a declared length, so the cap has
    // to hold while streaming too. The last two rows are refused over their declared pixels.
    const std::vector<ImageRow> rows {
        { "one_mib_jpeg_gives_144", "photo_jpeg", true, 144 },
        { "incompressible_144_falls_back_to_96", "alpha_noise_png", true, 96 },
        { "large_canvas_within_budget", "plain_4000x3000", true, 144 },
        { "four_mib_image_declared", "over_cap_jpeg", true, 0 },
        { "four_mib_image_streamed", "over_cap_jpeg", false, 0 },
        { "declares_30000_squared_pixels", "declared_30000", true, 0 },
        { "declares_more_pixels_than_budget", "declared_5000", true, 0 },
    };
    for (const ImageRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this check a failed image script would serve empty bodies, and the rows
        // expecting no thumbnail would pass for the wrong reason.
        ASSERT_FALSE(image(row.image).isEmpty());
        const QByteArray path = QByteArray("/img/") + row.name;
        // The type sent is image/png for each row, whatever the image is.
        server.answer(
            path, { .contentType = "image/png", .body = image(row.image), .declareLength = row.declareLength });
        // The image link is relative: "../img/x" seen from "/with/x" leads to "/img/x". The rows
        // therefore also check that it is resolved against the page's address.
        server.answer(QByteArray("/with/") + row.name,
            { .body = page("<title>With image</title><meta property=\"og:image\" content=\"../img/"
                  + QByteArray(row.name) + "\">") });
        const auto preview = fetch(QByteArray("/with/") + row.name);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->title(), u"With image"_s);
        // A refused image costs only the thumbnail; the preview with its title is still given.
        if (row.side == 0) {
            EXPECT_FALSE(preview->image());
            continue;
        }
        ASSERT_TRUE(preview->image());
        // This is the same limit that reading a stored preview applies, so a larger thumbnail
        // would be dropped again by the receiver.
        EXPECT_LE(preview->image()->size(), 65536);
        const Json read = inspected(*preview->image());
        EXPECT_EQ(read.value("format", ""), "PNG");
        EXPECT_EQ(read.value("width", 0), row.side);
        EXPECT_EQ(read.value("height", 0), row.side);
    }
}

TEST_F(LinkPreviewFetchTest, redirect_to_a_refused_address_is_not_followed)
{
    // The second server does listen and has the page ready, so a fetch that followed the redirect
    // would succeed and be noticed.
    test::PageServer other(QHostAddress(u"127.0.0.2"_s));
    other.answer("/inside", { .body = page("<title>Inside</title>") });
    server.answer("/hop", { .status = 302, .location = other.url("/inside").toLatin1() });
    server.answer("/local-hop", { .status = 301, .location = "/landing" });
    server.answer("/landing", { .body = page("<title>Landed</title>") });

    EXPECT_FALSE(fetch("/hop"));
    // A missing preview alone could have other causes. The empty request list shows that the
    // refused server was never asked.
    EXPECT_TRUE(other.requests().isEmpty());

    // Redirects as such are followed, including one whose Location is only a path; it is the
    // address that decides.
    const auto followed = fetch("/local-hop");
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->title(), u"Landed"_s);
}

TEST_F(LinkPreviewFetchTest, redirects_beyond_four_give_no_preview)
{
    // The pages r0 to r4 each lead to the next, so r0 needs five redirects to reach r5. From s0
    // the way is r2, r3, r4, r5, which is four and just allowed.
    for (int i = 0; i < 5; ++i)
        server.answer("/r" + QByteArray::number(i), { .status = 307, .location = "/r" + QByteArray::number(i + 1) });
    server.answer("/r5", { .body = page("<title>Too far</title>") });
    server.answer("/s0", { .status = 307, .location = "/r2" }); // four redirects from here
    EXPECT_FALSE(fetch("/r0"));
    const auto reached = fetch("/s0");
    ASSERT_TRUE(reached);
    EXPECT_EQ(reached->title(), u"Too far"_s);
}

TEST_F(LinkPreviewFetchTest, default_policy_reaches_no_local_address)
{
    server.answer("/page", { .body = page("<title>Local</title>") });
    // The page exists and the server is running, so only the policy can stop this fetch, and it
    // must do so before a request is sent.
    EXPECT_FALSE(fetch("/page", isPublicAddress));
    EXPECT_TRUE(server.requests().isEmpty());
    for (const char* address : { "10.0.0.5", "169.254.1.1" }) {
        SCOPED_TRACE(address);
        const QUrl url(u"http://"_s + QString::fromLatin1(address) + u"/page"_s);
        // No policy is passed here, which checks that the default one refuses local addresses by
        // itself.
        EXPECT_FALSE(test::await(LinkPreviewFetcher::fetch(url)));
    }
}

TEST_F(LinkPreviewFetchTest, image_on_a_refused_address_is_not_fetched)
{
    test::PageServer other(QHostAddress(u"127.0.0.2"_s));
    other.answer("/i.png", { .contentType = "image/png", .body = image("photo_jpeg") });
    // The page is on the admitted address and its image on the refused one. The policy must
    // therefore be applied again for the image, not just for the page; the preview survives
    // without it.
    server.answer("/page",
        { .body = page(
              "<title>T</title><meta property=\"og:image\" content=\"" + other.url("/i.png").toLatin1() + "\">") });
    const auto preview = fetch("/page");
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->image());
    EXPECT_TRUE(other.requests().isEmpty());
}

} // namespace
