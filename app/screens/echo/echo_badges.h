#pragma once

// The standing badge the Echo service gives a poster ("bronze", "silver",
// "gold", "platinum"): its colour, icon and label. Any other text shows as
// a bronze medal labelled with that text; an empty one is no badge.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velkani {

struct EchoBadgeLook {
    QColor colour;
    QString icon; // a ligature name of the icon font
    QString label; // English for the four levels, else the text itself
};

class EchoBadges : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static EchoBadgeLook lookOf(const QString& badge);
    static QString icon(const QString& badge);
    // {colour, icon, label, tooltip}, texts translated.
    Q_INVOKABLE static QVariantMap look(const QString& badge);
};

} // namespace velkani
