/*
 * Measures whether a footer still fits on a text's last line. Marks, gap and footer each become
 * one zero-width character widened by letter spacing, so QTextLayout wraps them along with the
 * text. Setters store their input and remeasure at once, but while QML is building the object they
 * only store, and componentComplete then measures with all inputs in place.
 */
#include "app/kit/labels/inline_footer_layout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velkani {
namespace {

struct Laid {
    int lines = 0;
    double width = 0;
};

QTextLayout::FormatRange room(qsizetype at, double width)
{
    return { int(at), 1, inlineRoomFormat(width) };
}

// Lays `text` out at `width` with each mark, then each extra piece, taking
// its room; the layout is gone once its lines are counted.
Laid layOut(QString text, const QFont& font, double width, const QList<QSizeF>& marks, const QList<double>& extra)
{
    QList<QTextLayout::FormatRange> formats;
    qsizetype mark = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != kInlineMark)
            continue;
        text[i] = kInlineRoom;
        // Sizes pair with marks by order: with widths 20 and 30, the first mark takes 20 px and
        // the second 30. A mark beyond the list takes no room.
        formats.append(room(i, mark < marks.size() ? marks[mark].width() : 0));
        ++mark;
    }
    for (const double piece : extra) {
        // The index is read before the append, so the format covers the character about to be
        // added. After a text of 5 characters the gap sits at 5 and the footer at 6.
        formats.append(room(text.size(), piece));
        text.append(kInlineRoom);
    }
    QTextLayout layout(text, font);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(QGuiApplication::layoutDirection());
    layout.setTextOption(option);
    Laid laid;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Each line needs its width before the next one is created, since the width decides where
        // the next line starts.
        line.setLineWidth(width);
        laid.width = std::max(laid.width, double(line.naturalTextWidth()));
        ++laid.lines;
    }
    layout.endLayout();
    return laid;
}

} // namespace

QTextCharFormat inlineRoomFormat(double width, QTextCharFormat format)
{
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(width);
    return format;
}

InlineFooterMeasure measureInlineFooter(
    const QString& text, const QFont& font, double width, QSizeF footer, const QList<QSizeF>& marks)
{
    const Laid withFooter = layOut(text, font, width, marks, { InlineFooterLayout::kGap, footer.width() });
    const Laid alone = layOut(text, font, width, marks, {});
    // A text of 2 lines that needs 3 with the footer reports the footer as below; 2 against 2
    // keeps it on the last line.
    return { alone.lines, withFooter.lines, withFooter.width };
}

void InlineFooterLayout::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT inputChanged();
    remeasure();
}

void InlineFooterLayout::setFont(const QFont& font)
{
    if (font == m_font)
        return;
    m_font = font;
    Q_EMIT inputChanged();
    remeasure();
}

void InlineFooterLayout::setMaxWidth(double width)
{
    if (width == m_maxWidth)
        return;
    m_maxWidth = width;
    Q_EMIT inputChanged();
    remeasure();
}

void InlineFooterLayout::setFooterSize(QSizeF size)
{
    if (size == m_footer)
        return;
    m_footer = size;
    Q_EMIT inputChanged();
    remeasure();
}

void InlineFooterLayout::setMarkSizes(const QVariantList& sizes)
{
    if (sizes == m_marks)
        return;
    m_marks = sizes;
    Q_EMIT inputChanged();
    remeasure();
}

void InlineFooterLayout::componentComplete()
{
    m_building = false;
    remeasure();
}

void InlineFooterLayout::remeasure()
{
    if (m_building)
        return;
    double width = m_maxWidth;
    // Written as a negation so that NaN is caught along with zero and negative widths. Without a
    // screen the width becomes 0.
    if (!(width > 0) || std::isinf(width)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        width = screen ? screen->geometry().width() : 0;
    }
    QList<QSizeF> marks;
    for (const QVariant& size : std::as_const(m_marks))
        marks.append(size.toSizeF());
    m_width = width;
    m_result = measureInlineFooter(m_text, m_font, width, m_footer, marks);
    Q_EMIT measured();
}

} // namespace velkani
