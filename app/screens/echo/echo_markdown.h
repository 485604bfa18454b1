#pragma once

// Echo post bodies as Markdown with the common web extensions (tables, task
// lists, strikethrough, autolinks): parsed by md4c into blocks of our own
// rich text, each drawn by one selectable text item. Every text of the post
// is escaped; raw HTML in a post shows as the text it is. Pictures are never
// fetched: each becomes a chip with its address, placed after the block it
// stood in.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velkani {

struct EchoMarkdownStyle {
    double size = 15; // the base size in pixels
    QColor ink;
    QColor ink2;
    QColor brand;
    QColor border;
    QColor surface2;
};

struct EchoMarkdownBlock {
    // "text", "code", "quote", "table", "rule" or "chip".
    QString kind;
    QString html; // of the kinds with text
    // Of a chip: the picture's address, the label ("image" when empty) and host.
    QString href;
    QString label;
    QString host;

    bool operator==(const EchoMarkdownBlock&) const = default;
};

std::vector<EchoMarkdownBlock> echoMarkdownBlocks(const QString& markdown, const EchoMarkdownStyle& style);

// The blocks for QML: [{kind, html, href, label, host}].
class EchoMarkdownModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(QColor ink MEMBER m_ink WRITE setInk NOTIFY changed)
    Q_PROPERTY(QColor ink2 MEMBER m_ink2 WRITE setInk2 NOTIFY changed)
    Q_PROPERTY(QColor brand MEMBER m_brand WRITE setBrand NOTIFY changed)
    Q_PROPERTY(QColor border MEMBER m_border WRITE setBorder NOTIFY changed)
    Q_PROPERTY(QColor surface2 MEMBER m_surface2 WRITE setSurface2 NOTIFY changed)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY changed)
public:
    using QObject::QObject;

    const QString& source() const { return m_source; }
    void setSource(const QString& source);
    double size() const { return m_size; }
    void setSize(double size);
    void setInk(const QColor& colour) { setColour(m_ink, colour); }
    void setInk2(const QColor& colour) { setColour(m_ink2, colour); }
    void setBrand(const QColor& colour) { setColour(m_brand, colour); }
    void setBorder(const QColor& colour) { setColour(m_border, colour); }
    void setSurface2(const QColor& colour) { setColour(m_surface2, colour); }
    QVariantList blocks() const;

Q_SIGNALS:
    void changed();

private:
    void setColour(QColor& field, const QColor& colour);

    QString m_source;
    double m_size = 15;
    QColor m_ink, m_ink2, m_brand, m_border, m_surface2;
};

} // namespace velkani
