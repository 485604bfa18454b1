#pragma once

// The surface colour editor of one group (menus, popups, settings, notices,
// search): a swatch row per part with its code, the colour in effect and
// its contrast warning, the border switch of menus and pop-ups, and the
// reset of the group. Every change goes to the state's surface skin.

#include "app/screens/themes/theme_choice_view.h"
#include "app/theme/surface_skin.h"

#include <QColor>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class SurfaceThemeController : public ThemeChoiceView {
    Q_OBJECT
    QML_ELEMENT
    // The group's name: "menus", "popups", "settings", "notices" or "search".
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // [{part, label, icon, code (null: none), fallback, defaultLabel, warning}].
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // Whether the group has a border switch, and where it stands.
    Q_PROPERTY(bool hasEdge READ hasEdge NOTIFY changed)
    Q_PROPERTY(bool edgeOn READ edgeOn NOTIFY changed)
    // The pop-up border's colour, drawn as the preview's close ring even
    // while the border is off.
    Q_PROPERTY(QColor ringColour READ ringColour NOTIFY changed)
public:
    explicit SurfaceThemeController(QObject* parent = nullptr);

    QString group() const;
    void setGroup(const QString& name);
    QString title() const;
    QVariantList rows() const { return m_rows; }
    bool hasEdge() const { return m_group == SurfaceGroup::menus || m_group == SurfaceGroup::popups; }
    bool edgeOn() const { return m_edgeOn; }
    QColor ringColour() const { return m_ringColour; }

    // Stores the part's code; null or a code naming no colour drops it.
    Q_INVOKABLE void setCode(const QString& part, const QVariant& code);
    // Turns the group's border around; its colour choice stays.
    Q_INVOKABLE void flipEdge();
    // The theme's own colours for the group; menus and pop-ups get their
    // border back. The other groups' parts and switches stay.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();

protected:
    void refresh() override;

private:
    SurfaceSkin skin();
    void store(const SurfaceSkin& skin);

    SurfaceGroup m_group = SurfaceGroup::menus;
    QVariantList m_rows;
    bool m_edgeOn = true;
    QColor m_ringColour;
};

} // namespace velkani
