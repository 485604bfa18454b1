// Finding links in text, reading page metadata and decoding entities.
#include "app/net/preview/address_policy.h"
#include "app/net/preview/link_preview_fetcher.h"
#include "app/net/preview/page_meta.h"

#include <gtest/gtest.h>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The bare-domain links below name this origin's host; set before the
// deployment values are first read.
const bool kWebOriginSet = qputenv("VELKANI_WEB_ORIGIN", "https://velkani.test");

// The first link and the full list are expected separately because they treat a bad link
// differently: it makes the first result empty, while the list skips it and goes on.
struct FindRow {
    const char* name;
    QString text;
    std::optional<QString> first;
    QStringList all;
};

TEST(LinkFinder, only_the_first_link_counts_and_bad_links_are_refused)
{
    // The rows with a bare velkani.test only work if the origin was set, so a failed setup ends
    // the test here instead of showing up as wrong links.
    ASSERT_TRUE(kWebOriginSet);
    // Closing brackets and sentence marks after a link don't belong to it, a repeated link is
    // listed once, and links without a scheme get https. The dotless host shows the difference
    // between the two calls: no first link, yet example.com is still listed. A mail address or a
    // longer name containing the domain gives nothing.
    const std::vector<FindRow> rows {
        { "bare_host_before_bracket_and_stop", u"read it (velkani.test/learn/intro)."_s,
            u"https://velkani.test/learn/intro"_s, { u"https://velkani.test/learn/intro"_s } },
        { "subdomain_of_the_bare_domain", u"at help.velkani.test!"_s, u"https://help.velkani.test"_s,
            { u"https://help.velkani.test"_s } },
        { "dotless_host_before_valid_link", u"http://intranet:8080/a then https://example.com/b"_s, std::nullopt,
            { u"https://example.com/b"_s } },
        { "bare_link_twice", u"velkani.test/x and again velkani.test/x"_s, u"https://velkani.test/x"_s,
            { u"https://velkani.test/x"_s } },
        { "other_scheme", u"ftp://example.com/file"_s, std::nullopt, {} },
        { "www_gets_https", u"see www.example.org, now"_s, u"https://www.example.org"_s,
            { u"https://www.example.org"_s } },
        { "mail_address_is_no_link", u"write to team@velkani.test"_s, std::nullopt, {} },
        { "domain_inside_longer_name", u"myvelkani.test-site"_s, std::nullopt, {} },
    };
    for (const FindRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto first = LinkPreviewFetcher::firstUrl(row.text);
        // The URL is turned into optional text so that "no link" can be compared with the row in
        // the same way as a link.
        EXPECT_EQ(first ? std::optional(first->toString()) : std::nullopt, row.first);
        QStringList all;
        for (const QUrl& url : LinkPreviewFetcher::allUrls(row.text))
            all.append(url.toString());
        EXPECT_EQ(all, row.all);
    }
}

TEST(LinkFinder, entities_decode_once_with_the_ampersand_last)
{
    // Decoding happens once: "&amp;lt;" becomes "&lt;" and stays so, whereas decoding the
    // ampersand first would turn it into "<". Code point 0 and 1114112, which is hex 110000 and
    // one past the end of Unicode, are left as written. 128512 lies beyond 16 bits and becomes a
    // surrogate pair.
    const std::vector<std::pair<QString, QString>> rows {
        { u"Tom &amp; Jerry"_s, u"Tom & Jerry"_s },
        { u"a &#8212; b"_s, u"a \u2014 b"_s },
        { u"smile &#x263A;"_s, u"smile \u263A"_s },
        { u"&amp;lt;b&amp;gt;"_s, u"&lt;b&gt;"_s },
        { u"&quot;q&quot; &#39;s&#x27; &lt;&gt;&nbsp;"_s, u"\"q\" 's' <> "_s },
        { u"&#0; &#1114112; &#x110000;"_s, u"&#0; &#1114112; &#x110000;"_s },
        { u"&#128512;"_s, u"\U0001F600"_s },
    };
    for (const auto& [escaped, plain] : rows) {
        SCOPED_TRACE(escaped.toStdString());
        EXPECT_EQ(page_meta::unescape(escaped), plain);
    }
}

TEST(LinkFinder, meta_tags_are_found_in_either_attribute_order)
{
    // The sample mixes the forms that pages use: content before or after the naming attribute,
    // single and double quotes, and an upper-case title tag.
    const QString html = uR"(<head><meta name="description" content=" About us ">
<meta content="Content first" property="og:title">
<meta property='og:image' content=''>
<TITLE>Plain title</TITLE><link rel="apple-touch-icon" href="/icon.png"></head>)"_s;
    EXPECT_EQ(page_meta::meta(html, u"og:title"_s), u"Content first"_s);
    // Tags are looked up by their property attribute unless another is named. The description is
    // therefore found through "name", with its spaces trimmed, but not by the default lookup
    // further down.
    EXPECT_EQ(page_meta::meta(html, u"description"_s, u"name"_s), u"About us"_s);
    // An empty content in the first form is absent: the second form is not tried.
    EXPECT_EQ(page_meta::meta(html, u"og:image"_s), std::nullopt);
    EXPECT_EQ(page_meta::meta(html, u"description"_s), std::nullopt);
    EXPECT_EQ(page_meta::title(html), u"Plain title"_s);
    EXPECT_EQ(page_meta::touchIcon(html), u"/icon.png"_s);
}

TEST(LinkFinder, stored_preview_with_script_scheme_is_refused)
{
    EXPECT_FALSE(LinkPreview::fromJson(Json { { "u", "javascript:alert(1)" }, { "h", "x.com" } }));
    // The stored host is not believed: it is worked out from the link again, so "evil.test" is
    // replaced by example.com.
    const auto kept = LinkPreview::fromJson(Json { { "u", "https://example.com/a" }, { "h", "evil.test" } });
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->host(), u"example.com"_s);
}

TEST(PreviewAddressPolicy, default_refuses_every_local_range)
{
    const std::vector<std::pair<const char*, bool>> rows {
        { "127.0.0.1", false },
        { "127.8.9.10", false },
        { "0.0.0.0", false },
        { "10.0.0.5", false },
        { "172.16.4.1", false },
        { "172.31.255.255", false },
        { "192.168.1.1", false },
        { "169.254.1.1", false },
        { "224.0.0.251", false },
        { "255.255.255.255", false },
        { "::1", false },
        { "::", false },
        { "fe80::1", false },
        { "fc00::1", false },
        { "fd12:3456::1", false },
        { "ff02::1", false },
        { "::ffff:127.0.0.1", false },
        { "::ffff:10.1.2.3", false },
        { "172.32.0.1", true },
        { "8.8.8.8", true },
        { "93.184.216.34", true },
        { "2001:4860:4860::8888", true },
    };
    for (const auto& [address, admitted] : rows) {
        SCOPED_TRACE(address);
        EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromLatin1(address))), admitted);
    }
}

} // namespace
