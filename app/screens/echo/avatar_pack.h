#pragma once

// The fixed pack of marks a poster may show instead of the drawn wave mark:
// 155 glyphs of the icon font in a fixed order, each under a key, and 12
// colour pairs. A mark travels as its avatar code, "<key>:<colour>", which the
// Echo service keeps per poster, so every device must read a code alike: the
// key-to-code-point table below is the one source of the drawn icon.

#include <QColor>
#include <QList>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

namespace velkani {

struct PackGlyph {
    QString key; // lower-case ASCII word, unique in the pack
    char32_t codePoint = 0; // the icon in the icon font
    QString words; // search words, lower case, single blanks

    QString icon() const;
};

struct AvatarCode {
    const PackGlyph* glyph = nullptr;
    int colour = 0; // 0..11
};

class AvatarPack {
public:
    static constexpr int kColours = 12;

    // In display order.
    static const QList<PackGlyph>& glyphs();
    static const PackGlyph* byKey(const QString& key);
    // The gradient of colour `index` (0..11), top-left to bottom-right.
    static std::pair<QColor, QColor> gradient(int index);

    static std::optional<AvatarCode> parse(const QString& code);
    static QString code(const PackGlyph& glyph, int colour);
    // Glyphs, in pack order, whose key or words hold every blank-separated
    // piece of the query (any case); the whole pack for a blank query.
    static QList<const PackGlyph*> search(const QString& query);
};

// The pack for QML, as the singleton `AvatarPacks`.
class AvatarPacks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // [{from, to}] of the 12 colour pairs.
    Q_INVOKABLE static QVariantList gradients();
};

// The round view of an avatar code: the colour pair's gradient with the
// glyph in white at 0.6 of the diameter; no size at all when the code does
// not parse.
class EchoPnAvatar : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(qreal size READ diameter WRITE setDiameter NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
public:
    explicit EchoPnAvatar(QQuickItem* parent = nullptr);

    const QString& code() const { return m_code; }
    void setCode(const QString& code);
    qreal diameter() const { return m_diameter; }
    void setDiameter(qreal diameter);
    bool valid() const { return m_parsed.has_value(); }
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    void resize();

    QString m_code;
    qreal m_diameter = 52;
    std::optional<AvatarCode> m_parsed;
};

} // namespace velkani
