// Echo post bodies through md4c into our rich-text blocks: the web
// extensions, single line breaks, escaped user text and raw HTML, pictures
// turned into chips with their labels, and which links count as web links.

#include "app/screens/echo/echo_link.h"
#include "app/screens/echo/echo_markdown.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Renders Markdown with one fixed style and checks the resulting list of blocks by kind, HTML,
// label and host. The style is constant so that sizes in the HTML can be compared as literal text.
// Most checks first pin down the order or number of blocks and then look inside one by its index,
// so a change in how text is split into blocks shifts what the later lines read. A separate table
// test covers echoWebLink, which decides whether a link counts as a web link.
std::vector<EchoMarkdownBlock> blocks(const QString& markdown)
{
    EchoMarkdownStyle style;
    style.size = 15;
    style.ink = QColor(u"#101010"_s);
    style.brand = QColor(u"#00aa55"_s);
    return echoMarkdownBlocks(markdown, style);
}

QStringList kinds(const std::vector<EchoMarkdownBlock>& list)
{
    QStringList out;
    for (const EchoMarkdownBlock& block : list)
        out.append(block.kind);
    return out;
}

TEST(EchoMarkdownTest, the_web_extensions_make_their_blocks_and_spans)
{
    // The u prefix and the _s suffix apply to the joined literal, so the second piece needs no
    // prefix of its own.
    const auto list = blocks(u"# Big\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n"
                             "~~gone~~ and https://x.test/p\n\n> said\n\n```\ncode <b>\n```\n\n---"_s);
    // The heading, the checklist and the paragraph all come out as "text", so kinds alone do not
    // tell them apart; the indexes below do, with 0 the heading, 2 the checklist and 3 the
    // paragraph.
    EXPECT_EQ(
        kinds(list), (QStringList { u"text"_s, u"table"_s, u"text"_s, u"text"_s, u"quote"_s, u"code"_s, u"rule"_s }));
    // The heading's 21.0 px is 1.4 times the body size of 15 set in blocks(), so changing that
    // size changes this text.
    EXPECT_TRUE(list[0].html.contains(u"font-size:21.0px;font-weight:800"_s)) << list[0].html.toStdString();
    EXPECT_TRUE(list[1].html.contains(u"<th"_s) && list[1].html.contains(u"<td"_s));
    // The task boxes become characters in the text: U+2611 is the ticked box and U+2610 the empty
    // one.
    EXPECT_TRUE(list[2].html.contains(u"\u2611 done"_s) && list[2].html.contains(u"\u2610 open"_s));
    EXPECT_TRUE(list[3].html.contains(u"<s>gone</s>"_s));
    EXPECT_TRUE(list[3].html.contains(u"<a href=\"https://x.test/p\""_s)) << list[3].html.toStdString();
    EXPECT_TRUE(list[5].html.contains(u"code &lt;b&gt;"_s)) << list[5].html.toStdString();
}

TEST(EchoMarkdownTest, a_single_line_break_stays_and_user_text_never_becomes_markup)
{
    // The input holds raw HTML both inside a paragraph and as a block of its own, and even the
    // harmless-looking bold tag must come out as text. The blank line is what makes two blocks;
    // the single newline only gives a line break.
    const auto list = blocks(u"one\ntwo <script>x</script> & <b>bold</b>\n\n<div onclick=\"x\">raw</div>"_s);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].html.contains(u"one<br/>two"_s)) << list[0].html.toStdString();
    EXPECT_TRUE(list[0].html.contains(u"&lt;script&gt;"_s));
    EXPECT_FALSE(list[0].html.contains(u"<script"_s));
    EXPECT_FALSE(list[0].html.contains(u"<b>bold"_s));
    EXPECT_FALSE(list[1].html.contains(u"<div onclick"_s)) << list[1].html.toStdString();
    // A link's target cannot leave its attribute.
    const auto link = blocks(u"[x](https://a.test/\"onmouseover=\"y)"_s);
    ASSERT_EQ(link.size(), 1u);
    // An unescaped quote from the target would close the href and let the rest be read as a new
    // attribute.
    EXPECT_FALSE(link[0].html.contains(u"\"onmouseover"_s)) << link[0].html.toStdString();
}

TEST(EchoMarkdownTest, pictures_become_chips_labelled_by_alt_title_or_host)
{
    // Each row removes one more source of the label, so the order is alt text, then title, then
    // host. "nowhere" has no host to fall back on and still gives a chip, with both fields empty.
    const struct {
        const char* name;
        QString markdown;
        QString label;
        QString host;
    } rows[] = {
        { "alt text", u"![a cat](https://img.test/c.png \"t\")"_s, u"a cat"_s, u"img.test"_s },
        { "title", u"![](https://img.test/c.png \"the title\")"_s, u"the title"_s, u"img.test"_s },
        { "host", u"![](https://img.test/c.png)"_s, u"img.test"_s, u"img.test"_s },
        { "nothing", u"![](nowhere)"_s, QString(), QString() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The leading word puts text and picture in one paragraph, which must split into a text
        // block followed by a chip.
        const auto list = blocks(u"look "_s + row.markdown);
        ASSERT_EQ(kinds(list), (QStringList { u"text"_s, u"chip"_s }));
        EXPECT_EQ(list[1].label, row.label);
        EXPECT_EQ(list[1].host, row.host);
        EXPECT_FALSE(list[0].html.contains(u"<img"_s));
    }
    // A paragraph of a picture alone is only its chip.
    EXPECT_EQ(kinds(blocks(u"![](https://img.test/c.png)"_s)), QStringList { u"chip"_s });
}

TEST(EchoLinkTest, only_web_links_with_a_host_go_out)
{
    const struct {
        const char* link;
        bool web;
    } rows[] = {
        { "https://a.test/p", true },
        { "HTTPS://A.test/p", true },
        { "  http://a.test  ", true },
        { "mailto:x@a.test", false },
        { "ftp://a.test/f", false },
        { "javascript:alert(1)", false },
        { "http:///p", false },
        { "nowhere", false },
        { "", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        EXPECT_EQ(echoWebLink(QString::fromLatin1(row.link)).has_value(), row.web);
    }
}

} // namespace
} // namespace velkani::test
