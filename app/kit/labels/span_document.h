#pragma once

// SpanDocument: fills the document of a read-only text view with styled
// spans of plain text: links (underlined, weight 600, with their address as
// the anchor), mentions (bold, in the mention colour) and chips (room of a
// given width that the view's owner covers with an item). The texts are
// inserted as they are: nothing in them is read as markup.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

// Fills once its QML creation is complete, then on every change.
class SpanDocument : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY inputChanged)
    // Each { text, kind: "plain" | "link" | "person" | "group", href }; a
    // person or group span is drawn after a chip.
    Q_PROPERTY(QVariantList spans READ spans WRITE setSpans NOTIFY inputChanged)
    // One size per chip, in order.
    Q_PROPERTY(QVariantList chipSizes READ chipSizes WRITE setChipSizes NOTIFY inputChanged)
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY inputChanged)
    Q_PROPERTY(QColor mentionColour READ mentionColour WRITE setMentionColour NOTIFY inputChanged)
    Q_PROPERTY(double pixelSize READ pixelSize WRITE setPixelSize NOTIFY inputChanged)
    // The text with one U+FFFC per chip, for measuring.
    Q_PROPERTY(QString measureText READ measureText NOTIFY filled)
    // Document positions of the chips: { position, kind, account, label }.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY filled)
public:
    using QObject::QObject;

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    const QVariantList& spans() const { return m_spans; }
    void setSpans(const QVariantList& spans);
    const QVariantList& chipSizes() const { return m_chipSizes; }
    void setChipSizes(const QVariantList& sizes);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    QColor mentionColour() const { return m_mentionColour; }
    void setMentionColour(const QColor& colour);
    double pixelSize() const { return m_pixelSize; }
    void setPixelSize(double size);
    const QString& measureText() const { return m_measureText; }
    const QVariantList& chips() const { return m_chips; }

    void classBegin() override { m_building = true; }
    void componentComplete() override;

Q_SIGNALS:
    void inputChanged();
    void filled();

private:
    void fill();

    bool m_building = false;
    QPointer<QQuickTextDocument> m_document;
    QVariantList m_spans;
    QVariantList m_chipSizes;
    QColor m_colour;
    QColor m_mentionColour;
    double m_pixelSize = 15;
    QString m_measureText;
    QVariantList m_chips;
};

} // namespace velkani
