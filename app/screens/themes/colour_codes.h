#pragma once

// The colour codes of the theme editor as QML reads them: a code is a
// number (0..23 a preset, 0x1000000 + RGB a colour of the user's own) or
// null for the theme's own colour. The swatch rows, the palette sheet and
// every editor turn codes into colours and mixed colours into codes here,
// so a colour leaves an editor only as a valid code.

#include "app/theme/chat_skin.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace velkani {

// A code handed over from QML: none for null, undefined or a value that is
// no number.
std::optional<ColourCode> colourCodeOf(const QVariant& value);
// A code as QML gets it: null for none.
QVariant colourCodeValue(std::optional<ColourCode> code);

class ColourCodes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The preset codes 0 to 23, in the palette's order.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
public:
    static ColourCodes* create(QQmlEngine*, QJSEngine*);

    QVariantList presets() const;
    // The code's colour; `fallback` when the code names none.
    Q_INVOKABLE QColor colourOf(const QVariant& code, const QColor& fallback) const;
    // Whether the code names a colour.
    Q_INVOKABLE bool valid(const QVariant& code) const { return ChatSkin::valid(colourCodeOf(code)); }
    // "#" and six upper-case hexadecimal digits.
    Q_INVOKABLE QString hex(const QColor& colour) const;
    // The user's own code of the colour, its transparency dropped.
    Q_INVOKABLE qint64 custom(const QColor& colour) const;
    // Black at 87 % or white, whichever reads better on `background`.
    Q_INVOKABLE QColor inkOn(const QColor& background) const;
    // Whether two codes are the same choice (null equals only null).
    Q_INVOKABLE bool same(const QVariant& a, const QVariant& b) const { return colourCodeOf(a) == colourCodeOf(b); }

private:
    ColourCodes() = default;
};

} // namespace velkani
