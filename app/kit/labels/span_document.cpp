/*
 * Writes a list of spans into a QTextDocument, with links as anchors and mentions as an empty room
 * for a chip followed by bold text. The same pass builds a plain text for measuring and a list of
 * chip positions, so that all three describe the same spans. Each setter refills everything,
 * except while QML is building the object, when componentComplete does it once.
 */
#include "app/kit/labels/span_document.h"

#include "app/kit/labels/inline_footer_layout.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

void SpanDocument::setDocument(QQuickTextDocument* document)
{
    if (document == m_document)
        return;
    m_document = document;
    Q_EMIT inputChanged();
    fill();
}

void SpanDocument::setSpans(const QVariantList& spans)
{
    if (spans == m_spans)
        return;
    m_spans = spans;
    Q_EMIT inputChanged();
    fill();
}

void SpanDocument::setChipSizes(const QVariantList& sizes)
{
    if (sizes == m_chipSizes)
        return;
    m_chipSizes = sizes;
    Q_EMIT inputChanged();
    fill();
}

void SpanDocument::setColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    Q_EMIT inputChanged();
    fill();
}

void SpanDocument::setMentionColour(const QColor& colour)
{
    if (colour == m_mentionColour)
        return;
    m_mentionColour = colour;
    Q_EMIT inputChanged();
    fill();
}

void SpanDocument::setPixelSize(double size)
{
    if (size == m_pixelSize)
        return;
    m_pixelSize = size;
    Q_EMIT inputChanged();
    fill();
}

void SpanDocument::componentComplete()
{
    m_building = false;
    fill();
}

void SpanDocument::fill()
{
    if (m_building)
        return;
    m_measureText.clear();
    m_chips.clear();
    QTextDocument* doc = m_document ? m_document->textDocument() : nullptr;
    if (doc)
        doc->clear();
    // Without a document the cursor is null: the measuring text and chips are still built, but
    // each chip's position is 0.
    QTextCursor cursor = doc ? QTextCursor(doc) : QTextCursor();
    QTextCharFormat base;
    base.setForeground(m_colour);
    QFont font = doc ? doc->defaultFont() : QFont();
    // The size is cut to whole pixels, so 14.6 gives 14.
    font.setPixelSize(int(m_pixelSize));
    base.setFont(font);
    // Counts person and group spans only, to pair each with its entry in m_chipSizes. One beyond
    // the list gets a room of width 0.
    qsizetype chip = 0;
    for (const QVariant& value : std::as_const(m_spans)) {
        const QVariantMap span = value.toMap();
        const QString kind = span.value(u"kind"_s).toString();
        const QString text = span.value(u"text"_s).toString();
        QTextCharFormat format = base;
        if (kind == u"link") {
            format.setFontUnderline(true);
            format.setFontWeight(QFont::DemiBold);
            format.setAnchor(true);
            format.setAnchorHref(span.value(u"href"_s).toString());
        } else if (kind == u"person" || kind == u"group") {
            // The chip's room, as the footer measure counts it.
            const QTextCharFormat room
                = inlineRoomFormat(chip < m_chipSizes.size() ? m_chipSizes.at(chip).toSizeF().width() : 0, base);
            ++chip;
            // The position is taken before the room is inserted, so it is the index of the room
            // character itself: 3 when the mention follows "Hi ".
            m_chips.append(QVariantMap { { u"position"_s, cursor.isNull() ? 0 : cursor.position() },
                { u"kind"_s, kind }, { u"account"_s, span.value(u"account"_s) }, { u"label"_s, text } });
            if (doc)
                cursor.insertText(QString(kInlineRoom), room);
            // The mark stands where the document has its room character, one character in both, so
            // the indexes after it still agree.
            m_measureText += kInlineMark;
            format.setFontWeight(QFont::Bold);
            format.setForeground(m_mentionColour.isValid() ? m_mentionColour : m_colour);
        }
        if (doc)
            cursor.insertText(text, format);
        m_measureText += text;
    }
    Q_EMIT filled();
}

} // namespace velkani
