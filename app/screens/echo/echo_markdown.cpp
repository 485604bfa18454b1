/*
 * Turns the Markdown of a post into a flat list of blocks, each with a kind and rich text. md4c
 * walks the source and calls the static functions of Renderer, which pass each event to the
 * instance; that collects HTML for the current top-level element and closes it into a block when
 * the element ends. Pictures are taken out of the text and become chips placed after their block.
 * The model holds the source and style for QML and runs the whole conversion whenever its blocks
 * are read.
 */
#include "app/screens/echo/echo_markdown.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <md4c.h>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// md4c gives the length with the text and no closing zero, so the size must be passed.
QString attribute(const MD_ATTRIBUTE& a)
{
    return QString::fromUtf8(a.text, qsizetype(a.size));
}

// HexRgb leaves out the alpha, so a translucent colour comes out opaque.
QString cssColour(const QColor& colour)
{
    return colour.name(QColor::HexRgb);
}

// QString::number writes a point in every locale, as CSS needs: 13.5 gives "13.5px".
QString px(double size)
{
    return QString::number(size, 'f', 1) + u"px"_s;
}

// Builds the blocks as md4c walks the text: one block per top-level element,
// chips for the pictures met inside it.
class Renderer {
public:
    explicit Renderer(const EchoMarkdownStyle& style) : m_style(style) { }

    // Moves the blocks out, so it is called once, after the parse.
    std::vector<EchoMarkdownBlock> take() { return std::move(m_blocks); }

    // md4c knows only plain functions, so the renderer travels as the user pointer. Returning 0
    // lets the parse go on; any other value would stop it.
    static int enterBlock(MD_BLOCKTYPE type, void* detail, void* self)
    {
        static_cast<Renderer*>(self)->enter(type, detail);
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE type, void*, void* self)
    {
        static_cast<Renderer*>(self)->leave(type);
        return 0;
    }
    static int enterSpan(MD_SPANTYPE type, void* detail, void* self)
    {
        static_cast<Renderer*>(self)->enterSpan(type, detail);
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE type, void*, void* self)
    {
        static_cast<Renderer*>(self)->leaveSpan(type);
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        static_cast<Renderer*>(self)->addText(type, QString::fromUtf8(text, qsizetype(size)));
        return 0;
    }

private:
    void enter(MD_BLOCKTYPE type, void* detail)
    {
        // The document itself is depth 1, so a top-level element is depth 2. A paragraph inside a
        // list item lies deeper and adds to the list's HTML without starting a block of its own.
        ++m_depth;
        if (m_depth == 2)
            startBlock(type);
        const double s = m_style.size;
        switch (type) {
        case MD_BLOCK_P:
            m_html += u"<p style=\"line-height:145%\">"_s;
            break;
        case MD_BLOCK_H: {
            const unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
            // With a base size of 15, levels 1 to 3 give 21, 19 and 17, and deeper ones 15. Those
            // deeper levels stand out by weight alone.
            const double size = level == 1 ? s + 6 : level == 2 ? s + 4 : level == 3 ? s + 2 : s;
            const int weight = level <= 2 ? 800 : 700;
            m_html += u"<p style=\"font-size:%1;font-weight:%2\">"_s.arg(px(size)).arg(weight);
            break;
        }
        case MD_BLOCK_UL:
            m_html += u"<ul>"_s;
            break;
        case MD_BLOCK_OL:
            m_html += u"<ol start=\"%1\">"_s.arg(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start);
            break;
        case MD_BLOCK_LI: {
            const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            m_html += u"<li>"_s;
            // The mark is a blank for an open task and an x in either case for a done one, so
            // anything but a blank draws the ticked box.
            if (li->is_task)
                m_html += li->task_mark == ' ' ? u"\u2610 "_s : u"\u2611 "_s;
            break;
        }
        case MD_BLOCK_CODE:
            m_html += u"<pre style=\"font-family:monospace;font-size:%1\">"_s.arg(px(s - 1.5));
            break;
        case MD_BLOCK_TABLE:
            m_html += u"<table border=\"1\" cellspacing=\"0\" cellpadding=\"5\" style=\"border-color:%1;"
                      "border-style:solid\">"_s.arg(cssColour(m_style.border));
            break;
        case MD_BLOCK_TR:
            m_html += u"<tr>"_s;
            break;
        case MD_BLOCK_TH:
            m_html += u"<th style=\"font-size:%1;font-weight:800\">"_s.arg(px(s - 1));
            break;
        case MD_BLOCK_TD:
            m_html += u"<td style=\"font-size:%1\">"_s.arg(px(s - 1));
            break;
        case MD_BLOCK_HTML:
            m_html += u"<p>"_s;
            break;
        // The document, quotes, rules and the head and body of a table add no tag; leave() must
        // keep to the same set, or tags would not pair up.
        default:
            break;
        }
    }

    void leave(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_P:
        case MD_BLOCK_H:
        case MD_BLOCK_HTML:
            m_html += u"</p>"_s;
            break;
        case MD_BLOCK_UL:
            m_html += u"</ul>"_s;
            break;
        case MD_BLOCK_OL:
            m_html += u"</ol>"_s;
            break;
        case MD_BLOCK_LI:
            m_html += u"</li>"_s;
            break;
        case MD_BLOCK_CODE:
            m_html += u"</pre>"_s;
            break;
        case MD_BLOCK_TABLE:
            m_html += u"</table>"_s;
            break;
        case MD_BLOCK_TR:
            m_html += u"</tr>"_s;
            break;
        case MD_BLOCK_TH:
            m_html += u"</th>"_s;
            break;
        case MD_BLOCK_TD:
            m_html += u"</td>"_s;
            break;
        default:
            break;
        }
        // The closing tag is already in m_html here, as endBlock() wraps what has been gathered.
        // The depth falls last, so this test sees the same value as the one in enter().
        if (m_depth == 2)
            endBlock();
        --m_depth;
    }

    void enterSpan(MD_SPANTYPE type, void* detail)
    {
        // For a picture with the alternative text "a *b* c", the emphasis raises the depth to 1
        // and its end lowers it to 0. The next end is then the picture's own, and the text
        // gathered is "a b c".
        if (m_image) {
            // Nothing inside a picture's alternative text is markup.
            ++m_imageDepth;
            return;
        }
        switch (type) {
        case MD_SPAN_EM:
            m_html += u"<i>"_s;
            break;
        case MD_SPAN_STRONG:
            m_html += u"<b>"_s;
            break;
        case MD_SPAN_DEL:
            m_html += u"<s>"_s;
            break;
        case MD_SPAN_U:
            m_html += u"<u>"_s;
            break;
        case MD_SPAN_CODE:
            m_html += u"<code style=\"font-family:monospace;font-size:%1;background-color:%2\">"_s.arg(
                px(m_style.size - 1.5), cssColour(m_style.surface2));
            break;
        case MD_SPAN_A: {
            QString href = attribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
            // A bare "www." autolink is a web address.
            if (href.startsWith(u"www."_s, Qt::CaseInsensitive))
                href.prepend(u"http://"_s);
            // Both values go into one arg() call, which does not search inserted text for
            // placeholders. With chained calls, an escape such as %20 in the address could be
            // taken for one.
            m_html += u"<a href=\"%1\" style=\"color:%2;text-decoration:underline\">"_s.arg(
                href.toHtmlEscaped(), cssColour(m_style.brand));
            break;
        }
        case MD_SPAN_IMG: {
            const auto* img = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            m_image = true;
            m_imageDepth = 0;
            m_imageSrc = attribute(img->src);
            m_imageTitle = attribute(img->title);
            m_imageAlt.clear();
            break;
        }
        default:
            break;
        }
    }

    void leaveSpan(MD_SPANTYPE type)
    {
        if (m_image) {
            // At depth 0 the span that ends is the picture itself; a deeper one is only counted
            // off.
            if (m_imageDepth > 0) {
                --m_imageDepth;
                return;
            }
            m_image = false;
            addChip();
            return;
        }
        switch (type) {
        case MD_SPAN_EM:
            m_html += u"</i>"_s;
            break;
        case MD_SPAN_STRONG:
            m_html += u"</b>"_s;
            break;
        case MD_SPAN_DEL:
            m_html += u"</s>"_s;
            break;
        case MD_SPAN_U:
            m_html += u"</u>"_s;
            break;
        case MD_SPAN_CODE:
            m_html += u"</code>"_s;
            break;
        case MD_SPAN_A:
            m_html += u"</a>"_s;
            break;
        default:
            break;
        }
    }

    void addText(MD_TEXTTYPE type, const QString& text)
    {
        // This return comes before m_hasText is touched, so alternative text does not count as
        // text of the paragraph.
        if (m_image) {
            m_imageAlt += text;
            return;
        }
        if (!text.trimmed().isEmpty())
            m_hasText = true;
        switch (type) {
        // A soft break shows as a line break too, so the lines of a post stay as they were typed.
        case MD_TEXT_SOFTBR:
        case MD_TEXT_BR:
            m_html += m_inCode ? u"\n"_s : u"<br/>"_s;
            break;
        // The replacement character stands in for a zero character of the source.
        case MD_TEXT_NULLCHAR:
            m_html += QChar(0xFFFD);
            break;
        // An entity is passed on as it is for the rich text to decode; escaping "&amp;" again
        // would show its source and not the sign.
        case MD_TEXT_ENTITY:
            // md4c hands over only well-formed entities; anything else stays text.
            m_html += kEntity.match(text).hasMatch() ? text : text.toHtmlEscaped();
            break;
        default:
            m_html += text.toHtmlEscaped();
            break;
        }
    }

    // Clears what the last top-level element left, since all of them share these fields. Lists,
    // headings and paragraphs all get the kind "text".
    void startBlock(MD_BLOCKTYPE type)
    {
        m_html.clear();
        m_kind = type == MD_BLOCK_CODE ? u"code"_s
            : type == MD_BLOCK_QUOTE   ? u"quote"_s
            : type == MD_BLOCK_TABLE   ? u"table"_s
            : type == MD_BLOCK_HR      ? u"rule"_s
                                       : u"text"_s;
        m_inCode = type == MD_BLOCK_CODE;
        m_hasText = false;
    }

    void endBlock()
    {
        // m_html is joined on after arg() has run, so a "%1" typed in a post is not replaced. A
        // quote differs from other blocks by its softer ink.
        const QString wrapped = u"<div style=\"color:%1;font-size:%2\">"_s.arg(
                                    cssColour(m_kind == u"quote" ? m_style.ink2 : m_style.ink), px(m_style.size))
            + m_html + u"</div>"_s;
        // A paragraph of pictures alone is only its chips.
        if (m_kind != u"text" || m_hasText)
            m_blocks.push_back(EchoMarkdownBlock { m_kind, m_kind == u"rule" ? QString() : wrapped, {}, {}, {} });
        // The chips follow their block in the order met: a paragraph with words and two pictures
        // gives a text block and then two chips.
        m_blocks.insert(m_blocks.end(), m_chips.begin(), m_chips.end());
        m_chips.clear();
        m_inCode = false;
    }

    // The label is the first of alternative text, title and host that is not empty. A relative
    // address has no host, so without the other two its label stays empty.
    void addChip()
    {
        const QUrl url(m_imageSrc.trimmed());
        const QString host = url.host();
        QString label = m_imageAlt.trimmed();
        if (label.isEmpty())
            label = m_imageTitle.trimmed();
        if (label.isEmpty())
            label = host;
        m_chips.push_back(EchoMarkdownBlock { u"chip"_s, {}, m_imageSrc, label, host });
    }

    // The anchors make the whole piece match: "&#8364;" and "&#x20AC;" pass, while a name without
    // its semicolon is escaped like other text.
    static inline const QRegularExpression kEntity {
        u"^&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});$"_s
    };

    // Only a reference is kept, so the style must outlive the renderer.
    const EchoMarkdownStyle& m_style;
    std::vector<EchoMarkdownBlock> m_blocks;
    // Pictures of the element being read, held back until endBlock() has placed the block itself.
    std::vector<EchoMarkdownBlock> m_chips;
    int m_depth = 0;
    QString m_kind;
    QString m_html;
    bool m_inCode = false;
    // True once the element holds something other than blanks outside its pictures.
    bool m_hasText = false;
    bool m_image = false;
    int m_imageDepth = 0;
    QString m_imageSrc;
    QString m_imageTitle;
    QString m_imageAlt;
};

} // namespace

std::vector<EchoMarkdownBlock> echoMarkdownBlocks(const QString& markdown, const EchoMarkdownStyle& style)
{
    Renderer renderer(style);
    MD_PARSER parser {};
    parser.abi_version = 0;
    // Raw HTML is never markup in a post: it shows as the text it is.
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
    parser.enter_block = &Renderer::enterBlock;
    parser.leave_block = &Renderer::leaveBlock;
    parser.enter_span = &Renderer::enterSpan;
    parser.leave_span = &Renderer::leaveSpan;
    parser.text = &Renderer::text;
    // The parser reads this buffer in place, so it must live until md_parse() returns. The
    // callbacks make their own strings from it, so the blocks do not depend on it afterwards.
    const QByteArray utf8 = markdown.toUtf8();
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &renderer);
    return renderer.take();
}

void EchoMarkdownModel::setSource(const QString& source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT changed();
}

void EchoMarkdownModel::setSize(double size)
{
    if (size == m_size)
        return;
    m_size = size;
    Q_EMIT changed();
}

// Takes the field to change by reference, so the comparison and the signal are written once for
// all colours.
void EchoMarkdownModel::setColour(QColor& field, const QColor& colour)
{
    if (colour == field)
        return;
    field = colour;
    Q_EMIT changed();
}

// Nothing is cached: each read parses the source again. Sizes and colours are written into the
// HTML, which is why a change of style emits the same signal as a change of text.
QVariantList EchoMarkdownModel::blocks() const
{
    QVariantList out;
    // The values are matched by position, so their order must follow the members of
    // EchoMarkdownStyle; two swapped colours would still compile.
    const EchoMarkdownStyle style { m_size, m_ink, m_ink2, m_brand, m_border, m_surface2 };
    for (const EchoMarkdownBlock& block : echoMarkdownBlocks(m_source, style))
        out.append(QVariantMap { { u"kind"_s, block.kind }, { u"html"_s, block.html }, { u"href"_s, block.href },
            { u"label"_s, block.label }, { u"host"_s, block.host } });
    return out;
}

} // namespace velkani
