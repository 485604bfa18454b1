/*
 * Turns a badge text into its colour, icon and label. lookOf() gives the untranslated look, and
 * look() builds on it for QML, adding the translation and the tooltip.
 */
#include "app/screens/echo/echo_badges.h"

#include "app/l10n/lang.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kMedal = u"military_tech"_s;
const QString kRosette = u"workspace_premium"_s;

} // namespace

QString EchoBadges::icon(const QString& badge)
{
    return badge == u"platinum" ? kRosette : kMedal;
}

EchoBadgeLook EchoBadges::lookOf(const QString& badge)
{
    if (badge == u"platinum")
        return { QColor::fromRgba(0xFF7FD3E6), icon(badge), u"Platinum"_s };
    if (badge == u"gold")
        return { QColor::fromRgba(0xFFD4AF37), icon(badge), u"Gold"_s };
    if (badge == u"silver")
        return { QColor::fromRgba(0xFFA8AAB0), icon(badge), u"Silver"_s };
    // Bronze and unknown texts share this colour and the medal; only the label tells them apart.
    return { QColor::fromRgba(0xFFC0783A), icon(badge), badge == u"bronze" ? u"Bronze"_s : badge };
}

QVariantMap EchoBadges::look(const QString& badge)
{
    const EchoBadgeLook look = lookOf(badge);
    const bool level = badge == u"platinum" || badge == u"gold" || badge == u"silver" || badge == u"bronze";
    const QString label = level ? tx(look.label) : look.label;
    // For a level the whole phrase, such as "Gold in this Echo", is translated as one text.
    // Another badge, say "founder", keeps its own text and only the ending is translated.
    return QVariantMap { { u"colour"_s, look.colour }, { u"icon"_s, look.icon }, { u"label"_s, label },
        { u"tooltip"_s, level ? tx(look.label + u" in this Echo"_s) : label + tx(u" in this Echo"_s) } };
}

} // namespace velkani
