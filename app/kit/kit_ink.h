#pragma once

// Colours of the kit that depend on the user's surface skin and are not
// among the theme's tokens: the notice fill and ink per kind, and the
// settings rows' colours. They follow every change of the theme choice.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace velkani {

class KitInk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Goes up with every theme change; bindings that pass it re-read.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static KitInk* create(QQmlEngine*, QJSEngine*);

    int revision() const { return m_revision; }

    // `kind` is "success", "error" or "info" (anything else reads as info).
    // The skin's fill of the kind, else the chrome fill.
    Q_INVOKABLE QColor noticeFill(const QString& kind, int revision) const;
    Q_INVOKABLE QColor noticeInk(const QString& kind, int revision) const;
    // Whether the skin colours the kind's fill (the icon then takes the ink).
    Q_INVOKABLE bool noticeFillSet(const QString& kind, int revision) const;
    // The skin's settings icon colour, or transparent when it sets none.
    Q_INVOKABLE QColor settingsIcon(int revision) const;
    // The skin's colours of settings row titles, texts and arrows; `fallback`
    // when it sets none.
    Q_INVOKABLE QColor settingsTitle(const QColor& fallback, int revision) const;
    Q_INVOKABLE QColor settingsText(const QColor& fallback, int revision) const;
    Q_INVOKABLE QColor settingsArrow(const QColor& fallback, int revision) const;

Q_SIGNALS:
    void revisionChanged();

private:
    KitInk();
    int m_revision = 0;
};

} // namespace velkani
