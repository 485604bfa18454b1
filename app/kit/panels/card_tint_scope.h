#pragma once

// The item under CardTint.qml: its content reads, through KitTokens, the
// tokens of the item's surroundings re-made for its colour
// (CardTint::tokensOn); without a colour, those of its surroundings as they
// are. The tokens follow the colour, the surrounding tokens and the item's
// own move to another parent.

#include "app/theme/theme_qml.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class CardTintScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // An invalid colour, or undefined, is none.
    Q_PROPERTY(QColor colour READ colour WRITE setColour RESET resetColour NOTIFY colourChanged)
    Q_PROPERTY(bool tinted READ tinted NOTIFY colourChanged)
    Q_PROPERTY(velkani::TokensView* tokens READ tokens CONSTANT)
public:
    explicit CardTintScope(QQuickItem* parent = nullptr);

    QColor colour() const { return m_colour ? qcolour(*m_colour) : QColor(); }
    void setColour(const QColor& colour);
    void resetColour() { setColour(QColor()); }
    bool tinted() const { return m_colour.has_value(); }
    TokensView* tokens() { return &m_tokens; }

Q_SIGNALS:
    void colourChanged();

private:
    void follow();
    void refresh();

    std::optional<Argb> m_colour;
    QPointer<TokensView> m_outer;
    QMetaObject::Connection m_outerChanged;
    TokensView m_tokens;
};

} // namespace velkani
