#pragma once

// Where a bubble's footer goes: on the text's last line when it fits there
// after an 8 px gap, else on a line of its own under the text. The text is
// laid out twice with QTextLayout, alone and followed by the gap and the
// footer's room, and the line counts are compared. Embedded marks are the
// text's U+FFFC characters, each as wide as its size in `markSizes`.

#include <QFont>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

// An embedded mark of a measured text.
inline constexpr QChar kInlineMark = QChar(0xFFFC);
// Stands in for a piece of given width: a zero-width space widened by
// letter spacing, so it takes the room without drawing and keeps the line
// breaking of the text around it.
inline constexpr QChar kInlineRoom = QChar(0x200B);

// `format` widened to take `width` px on a kInlineRoom character.
QTextCharFormat inlineRoomFormat(double width, QTextCharFormat format = {});

struct InlineFooterMeasure {
    int linesAlone = 0;
    int linesWithFooter = 0;
    // The widest line of the text followed by the gap and the footer.
    double widthWithFooter = 0;
    // The footer did not fit on the last line.
    bool below() const { return linesAlone < linesWithFooter; }
};

InlineFooterMeasure measureInlineFooter(
    const QString& text, const QFont& font, double width, QSizeF footer, const QList<QSizeF>& marks);

// Measures once its QML creation is complete, then on every change.
class InlineFooterLayout : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY inputChanged)
    // The width allowed; 0 or less (unbounded): the screen's width.
    Q_PROPERTY(double maxWidth READ maxWidth WRITE setMaxWidth NOTIFY inputChanged)
    Q_PROPERTY(QSizeF footerSize READ footerSize WRITE setFooterSize NOTIFY inputChanged)
    // One size per embedded mark, in the order the marks occur.
    Q_PROPERTY(QVariantList markSizes READ markSizes WRITE setMarkSizes NOTIFY inputChanged)
    Q_PROPERTY(double width READ width NOTIFY measured)
    Q_PROPERTY(bool footerBelow READ footerBelow NOTIFY measured)
    Q_PROPERTY(double widthWithFooter READ widthWithFooter NOTIFY measured)
public:
    static constexpr double kGap = 8;

    using QObject::QObject;

    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double width);
    QSizeF footerSize() const { return m_footer; }
    void setFooterSize(QSizeF size);
    QVariantList markSizes() const { return m_marks; }
    void setMarkSizes(const QVariantList& sizes);

    double width() const { return m_width; }
    bool footerBelow() const { return m_result.below(); }
    double widthWithFooter() const { return m_result.widthWithFooter; }

    void classBegin() override { m_building = true; }
    void componentComplete() override;

Q_SIGNALS:
    void inputChanged();
    void measured();

private:
    void remeasure();

    bool m_building = false;
    QString m_text;
    QFont m_font;
    double m_maxWidth = 0;
    QSizeF m_footer;
    QVariantList m_marks;
    double m_width = 0;
    InlineFooterMeasure m_result;
};

} // namespace velkani
