#pragma once

// The Custom Themes hub: the line saying which look shows, the grid of the
// nine built-in themes drawn from the palette of that look, the seven doors
// to the editors, marked when that part holds the user's colours, and the
// one reset back to the Velkani default theme.

#include "app/screens/themes/theme_choice_view.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace velkani {

class CustomThemesController : public ThemeChoiceView {
    Q_OBJECT
    QML_ELEMENT
    // "A theme colours the whole app … dark is showing now." (or light).
    Q_PROPERTY(QString lookLine READ lookLine NOTIFY changed)
    // [{id, name, selected, background, bar, incoming, outgoing, brand,
    // wallpaper}] in the themes' order, from each theme's palette of the
    // look showing.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    // [{id, icon, title, subtitle}], the subtitle marked " · your colours".
    Q_PROPERTY(QVariantList doors READ doors NOTIFY changed)
public:
    static constexpr double kTileGap = 10;
    static constexpr double kMostTileWidth = 132;

    explicit CustomThemesController(QObject* parent = nullptr);

    QString lookLine() const { return m_lookLine; }
    QVariantList tiles() const { return m_tiles; }
    QVariantList doors() const { return m_doors; }

    // Three tiles to a row in `available` px, at most 132 px wide.
    Q_INVOKABLE static double tileWidth(double available);
    Q_INVOKABLE void setTheme(const QString& id);
    // Says so when everything is already the default; otherwise asks, then
    // puts the theme, both skins and the data-card colours back.
    Q_INVOKABLE void reset(QQuickItem* page);

Q_SIGNALS:
    void changed();

protected:
    void refresh() override;

private:
    QCoro::Task<> resetAll(QPointer<QQuickItem> page);

    QString m_lookLine;
    QVariantList m_tiles;
    QVariantList m_doors;
};

} // namespace velkani
