/*
 * Draws an avatar from a short text code, an icon key and a colour number such as `paw:3`, and
 * offers the icons and colours to choose from. The glyph table is built once and lives until the
 * program ends; the key index, parsed codes and search results point into it instead of copying
 * entries. `parse` yields a value only for a known key and a colour inside the gradient table.
 * `EchoPnAvatar` keeps that parsed value beside its code, so painting does no parsing, and a code
 * that fails gives an item that paints nothing.
 */
#include "app/screens/echo/avatar_pack.h"

#include "app/kit/labels/topic_table.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The key, the code point of its icon (after the icon's name in the font),
// and the search words. The order is the picker's.
QList<PackGlyph> packTable()
{
    // A key is the first half of an avatar code, so renaming or removing one makes codes that use
    // it stop parsing, while reordering rows only changes the picker. Keys must be unique for the
    // index, hold no colon because `parse` splits there, and stay in lower case like the search
    // words, because `search` lowers the query but not the table.
    return {
        { u"paw"_s, 0xe91d, u"paw cat dog pet animal"_s }, // pets
        { u"rabbit"_s, 0xe799, u"rabbit bunny hare"_s }, // cruelty_free
        { u"bird"_s, 0xe00b, u"bird dash sparrow"_s }, // flutter_dash
        { u"bee"_s, 0xea1c, u"bee insect flower nature"_s }, // emoji_nature
        { u"bug"_s, 0xe868, u"bug beetle insect"_s }, // bug_report
        { u"fish"_s, 0xf1ea, u"fish sea"_s }, // set_meal
        { u"hook"_s, 0xead7, u"fish hook angling"_s }, // phishing
        { u"egg"_s, 0xeacc, u"egg"_s }, // egg
        { u"pig"_s, 0xe2eb, u"pig piggy savings"_s }, // savings
        { u"leaf"_s, 0xea35, u"leaf eco green plant"_s }, // eco
        { u"flower"_s, 0xe545, u"flower rose bloom"_s }, // local_florist
        { u"lotus"_s, 0xeb4c, u"lotus spa calm"_s }, // spa
        { u"vintage"_s, 0xe3e3, u"flower daisy vintage"_s }, // filter_vintage
        { u"tree"_s, 0xea63, u"tree park"_s }, // park
        { u"forest"_s, 0xea99, u"forest trees woods"_s }, // forest
        { u"grass"_s, 0xf205, u"grass field meadow"_s }, // grass
        { u"mountain"_s, 0xe564, u"mountain terrain peak"_s }, // terrain
        { u"landscape"_s, 0xe3f7, u"landscape hills"_s }, // landscape
        { u"volcano"_s, 0xebda, u"volcano lava"_s }, // volcano
        { u"sun"_s, 0xe430, u"sun sunny day"_s }, // wb_sunny
        { u"moon"_s, 0xf03d, u"moon night crescent"_s }, // nightlight
        { u"star"_s, 0xe838, u"star"_s }, // star
        { u"sparkle"_s, 0xe65f, u"sparkle magic stars"_s }, // auto_awesome
        { u"bolt"_s, 0xea0b, u"bolt lightning thunder energy"_s }, // bolt
        { u"flame"_s, 0xef55, u"fire flame hot"_s }, // local_fire_department
        { u"hot"_s, 0xe80e, u"hot trending flame"_s }, // whatshot
        { u"drop"_s, 0xe798, u"water drop rain"_s }, // water_drop
        { u"wave"_s, 0xe176, u"wave sea ocean"_s }, // waves
        { u"wind"_s, 0xefd8, u"wind air breeze"_s }, // air
        { u"snow"_s, 0xeb3b, u"snow snowflake ice cold winter"_s }, // ac_unit
        { u"cloud"_s, 0xe2bd, u"cloud sky"_s }, // cloud
        { u"storm"_s, 0xebdb, u"storm thunder rain"_s }, // thunderstorm
        { u"rainbow"_s, 0xe3fc, u"rainbow arc"_s }, // looks
        { u"globe"_s, 0xe80b, u"globe earth world planet"_s }, // public
        { u"rocket"_s, 0xeba5, u"rocket launch space"_s }, // rocket
        { u"ship"_s, 0xeb9b, u"rocket spaceship"_s }, // rocket_launch
        { u"satellite"_s, 0xeb3a, u"satellite orbit space"_s }, // satellite_alt
        { u"twilight"_s, 0xe1c6, u"twilight dusk dawn horizon"_s }, // wb_twilight
        { u"flare"_s, 0xe3e4, u"flare sun burst"_s }, // flare
        { u"anchor"_s, 0xf1cd, u"anchor sea harbour"_s }, // anchor
        { u"sail"_s, 0xe502, u"sail boat yacht"_s }, // sailing
        { u"boat"_s, 0xe532, u"boat ferry ship"_s }, // directions_boat
        { u"plane"_s, 0xe539, u"plane flight travel"_s }, // flight
        { u"train"_s, 0xe570, u"train rail"_s }, // train
        { u"car"_s, 0xe531, u"car drive"_s }, // directions_car
        { u"truck"_s, 0xe558, u"truck lorry shipping"_s }, // local_shipping
        { u"bike"_s, 0xeb29, u"bike bicycle cycle"_s }, // pedal_bike
        { u"moto"_s, 0xe9f9, u"motorbike scooter"_s }, // two_wheeler
        { u"tractor"_s, 0xea79, u"tractor farm"_s }, // agriculture
        { u"home"_s, 0xe587, u"home cottage house"_s }, // cottage
        { u"city"_s, 0xe7f1, u"city skyline town"_s }, // location_city
        { u"castle"_s, 0xeab1, u"castle fort palace"_s }, // castle
        { u"factory"_s, 0xebbc, u"factory industry"_s }, // factory
        { u"compass"_s, 0xe87a, u"compass explore direction"_s }, // explore
        { u"map"_s, 0xe55b, u"map route"_s }, // map
        { u"key"_s, 0xe73c, u"key"_s }, // key
        { u"lock"_s, 0xe897, u"lock secure private"_s }, // lock
        { u"shield"_s, 0xe9e0, u"shield guard"_s }, // shield
        { u"diamond"_s, 0xead5, u"diamond gem jewel"_s }, // diamond
        { u"trophy"_s, 0xea23, u"trophy cup winner"_s }, // emoji_events
        { u"medal"_s, 0xea3f, u"medal honour"_s }, // military_tech
        { u"crown"_s, 0xe7af, u"crown premium ribbon"_s }, // workspace_premium
        { u"hourglass"_s, 0xe88b, u"hourglass time sand"_s }, // hourglass_empty
        { u"clock"_s, 0xe8b5, u"clock time"_s }, // schedule
        { u"umbrella"_s, 0xeb3e, u"umbrella beach parasol"_s }, // beach_access
        { u"bulb"_s, 0xe0f0, u"bulb idea light"_s }, // lightbulb
        { u"puzzle"_s, 0xe87b, u"puzzle piece"_s }, // extension
        { u"dice"_s, 0xeb40, u"dice casino game luck"_s }, // casino
        { u"toy"_s, 0xe332, u"toy windmill pinwheel"_s }, // toys
        { u"party"_s, 0xea65, u"party celebration confetti"_s }, // celebration
        { u"festival"_s, 0xea68, u"festival tent circus"_s }, // festival
        { u"cake"_s, 0xe7e9, u"cake birthday"_s }, // cake
        { u"coffee"_s, 0xefef, u"coffee cup mug"_s }, // coffee
        { u"tea"_s, 0xea1b, u"tea cafe cup"_s }, // emoji_food_beverage
        { u"pizza"_s, 0xe552, u"pizza slice"_s }, // local_pizza
        { u"ramen"_s, 0xea64, u"ramen noodles bowl"_s }, // ramen_dining
        { u"icecream"_s, 0xea69, u"ice cream cone"_s }, // icecream
        { u"cookie"_s, 0xeaac, u"cookie biscuit"_s }, // cookie
        { u"bread"_s, 0xea53, u"bread croissant bakery"_s }, // bakery_dining
        { u"burger"_s, 0xea61, u"burger lunch"_s }, // lunch_dining
        { u"wine"_s, 0xf1e8, u"wine glass"_s }, // wine_bar
        { u"fork"_s, 0xe56c, u"fork knife restaurant food"_s }, // restaurant
        { u"football"_s, 0xea2f, u"football soccer ball"_s }, // sports_soccer
        { u"cricket"_s, 0xea27, u"cricket bat"_s }, // sports_cricket
        { u"basketball"_s, 0xea26, u"basketball hoop"_s }, // sports_basketball
        { u"tennis"_s, 0xea32, u"tennis racket"_s }, // sports_tennis
        { u"volleyball"_s, 0xea31, u"volleyball"_s }, // sports_volleyball
        { u"baseball"_s, 0xea51, u"baseball"_s }, // sports_baseball
        { u"golf"_s, 0xea2a, u"golf"_s }, // sports_golf
        { u"hockey"_s, 0xea2b, u"hockey stick"_s }, // sports_hockey
        { u"helmet"_s, 0xea2d, u"helmet racing motorsport"_s }, // sports_motorsports
        { u"gamepad"_s, 0xea28, u"gamepad games controller"_s }, // sports_esports
        { u"dumbbell"_s, 0xeb43, u"dumbbell gym fitness"_s }, // fitness_center
        { u"yoga"_s, 0xea78, u"yoga meditation calm"_s }, // self_improvement
        { u"martial"_s, 0xeae9, u"karate martial arts"_s }, // sports_martial_arts
        { u"hike"_s, 0xe50a, u"hike walk trek"_s }, // hiking
        { u"surf"_s, 0xe515, u"surf board wave"_s }, // surfing
        { u"ski"_s, 0xe509, u"ski snow"_s }, // downhill_skiing
        { u"skate"_s, 0xe511, u"skate skateboard"_s }, // skateboarding
        { u"swim"_s, 0xeb48, u"swim pool"_s }, // pool
        { u"kayak"_s, 0xe50c, u"kayak canoe paddle"_s }, // kayaking
        { u"dive"_s, 0xebce, u"scuba dive ocean"_s }, // scuba_diving
        { u"glide"_s, 0xe50f, u"paraglide fly"_s }, // paragliding
        { u"note"_s, 0xe405, u"music note song"_s }, // music_note
        { u"piano"_s, 0xe521, u"piano keys"_s }, // piano
        { u"headphones"_s, 0xf01f, u"headphones listen"_s }, // headphones
        { u"mic"_s, 0xe029, u"mic microphone voice"_s }, // mic
        { u"radio"_s, 0xe03e, u"radio"_s }, // radio
        { u"film"_s, 0xe02c, u"film movie clapper"_s }, // movie
        { u"theatre"_s, 0xe8da, u"theatre cinema masks"_s }, // theaters
        { u"palette"_s, 0xe40a, u"palette paint art"_s }, // palette
        { u"brush"_s, 0xe3ae, u"brush paint"_s }, // brush
        { u"camera"_s, 0xe412, u"camera photo"_s }, // photo_camera
        { u"video"_s, 0xe04b, u"video camera"_s }, // videocam
        { u"book"_s, 0xea19, u"book read"_s }, // menu_book
        { u"school"_s, 0xe80c, u"school graduate cap"_s }, // school
        { u"science"_s, 0xea4b, u"science flask lab"_s }, // science
        { u"dna"_s, 0xea3a, u"dna biology microscope"_s }, // biotech
        { u"maths"_s, 0xea5f, u"maths calculator numbers"_s }, // calculate
        { u"function"_s, 0xe24a, u"function sigma sum"_s }, // functions
        { u"chip"_s, 0xe322, u"chip cpu tech"_s }, // memory
        { u"terminal"_s, 0xeb8e, u"terminal shell code"_s }, // terminal
        { u"code"_s, 0xe86f, u"code brackets dev"_s }, // code
        { u"robot"_s, 0xf06c, u"robot bot ai"_s }, // smart_toy
        { u"arm"_s, 0xf049, u"robot arm factory"_s }, // precision_manufacturing
        { u"tools"_s, 0xf10b, u"tools handyman"_s }, // handyman
        { u"wrench"_s, 0xe869, u"wrench build"_s }, // build
        { u"mind"_s, 0xea4a, u"mind brain psychology"_s }, // psychology
        { u"heart"_s, 0xe87d, u"heart love"_s }, // favorite
        { u"smile"_s, 0xe815, u"smile happy face"_s }, // sentiment_very_satisfied
        { u"mood"_s, 0xe7f2, u"mood face"_s }, // mood
        { u"face"_s, 0xe87c, u"face person"_s }, // face
        { u"infinity"_s, 0xeb3d, u"infinity loop"_s }, // all_inclusive
        { u"triangle"_s, 0xe86b, u"triangle shape"_s }, // change_history
        { u"hexagon"_s, 0xeb39, u"hexagon shape"_s }, // hexagon
        { u"pentagon"_s, 0xeb50, u"pentagon shape"_s }, // pentagon
        { u"square"_s, 0xeb36, u"square shape"_s }, // square
        { u"circle"_s, 0xef4a, u"circle dot shape"_s }, // circle
        { u"dots"_s, 0xe5c3, u"dots grid pattern"_s }, // apps
        { u"scribble"_s, 0xe155, u"scribble gesture line"_s }, // gesture
        { u"radar"_s, 0xf04e, u"radar scan"_s }, // radar
        { u"hub"_s, 0xe9f4, u"hub network nodes"_s }, // hub
        { u"spoke"_s, 0xe1e2, u"spoke wheel network"_s }, // wifi_tethering
        { u"eq"_s, 0xe01d, u"equaliser sound bars"_s }, // equalizer
        { u"bubbles"_s, 0xe6dd, u"bubbles chart"_s }, // bubble_chart
        { u"flag"_s, 0xe153, u"flag"_s }, // flag
        { u"megaphone"_s, 0xef49, u"megaphone announce"_s }, // campaign
        { u"chat"_s, 0xe0bf, u"chat forum talk"_s }, // forum
        { u"mail"_s, 0xe158, u"mail letter envelope"_s }, // mail
        { u"send"_s, 0xe163, u"send paper plane"_s }, // send
        { u"temple"_s, 0xeaaf, u"temple hindu"_s }, // temple_hindu
        { u"church"_s, 0xeaae, u"church"_s }, // church
        { u"mosque"_s, 0xeab2, u"mosque"_s }, // mosque
        { u"pagoda"_s, 0xeab3, u"temple buddhist pagoda"_s }, // temple_buddhist
        { u"synagogue"_s, 0xeab0, u"synagogue"_s }, // synagogue
    };
}

// The row number is the colour number in an avatar code, so reordering rows recolours the avatars
// that use them. The row count has to follow `kColours`: extra rows do not compile, and missing
// ones would be filled with zeros, which are fully transparent colours.
constexpr std::pair<QRgb, QRgb> kGradients[AvatarPack::kColours] = {
    { 0xFF0B6AEF, 0xFFA504EC },
    { 0xFF00A6C4, 0xFF0B6AEF },
    { 0xFF2E9E5B, 0xFF00BF78 },
    { 0xFFF08A24, 0xFFE94E77 },
    { 0xFF7C4DFF, 0xFFE94E9C },
    { 0xFFD4AF37, 0xFFF08A24 },
    { 0xFF445B74, 0xFF1B2838 },
    { 0xFFB8263B, 0xFF7A1B2E },
    { 0xFF00897B, 0xFF2F8F6B },
    { 0xFF3F51B5, 0xFF7C4DFF },
    { 0xFFE05C8A, 0xFFF2B01E },
    { 0xFF6B9E2F, 0xFFB0782A },
};

const QHash<QString, const PackGlyph*>& keyIndex()
{
    // Built on the first lookup and kept. The stored addresses stay good because `glyphs()`
    // returns one constant list that is never changed or rebuilt; indexing a temporary copy of the
    // table would leave them dangling.
    static const QHash<QString, const PackGlyph*> index = [] {
        QHash<QString, const PackGlyph*> byKey;
        for (const PackGlyph& glyph : AvatarPack::glyphs())
            byKey.insert(glyph.key, &glyph);
        return byKey;
    }();
    return index;
}

// A decimal whole number, ASCII digits with an optional sign and nothing
// else; one too large for an int is out of range, not zero.
std::optional<int> colourNumber(QStringView text)
{
    static const QRegularExpression whole(u"^[+-]?[0-9]+$"_s);
    bool ok = false;
    // Text that fails the pattern leaves `ok` false, so the 0 is never taken for a colour. "+3"
    // gives 3 and "007" gives 7; "-1" gives -1, which `parse` then refuses by range; "99999999999"
    // passes the pattern but does not fit an int, so `toInt` clears `ok`.
    const int n = whole.match(text.toString()).hasMatch() ? text.toInt(&ok) : 0;
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

QString PackGlyph::icon() const
{
    // Converts from UCS-4, so a code point above 0xFFFF would also work and become a surrogate
    // pair; a single QChar could not hold it.
    return QString::fromUcs4(&codePoint, 1);
}

const QList<PackGlyph>& AvatarPack::glyphs()
{
    // Callers keep pointers to the entries, so this list must stay constant for the whole run.
    static const QList<PackGlyph> pack = packTable();
    return pack;
}

const PackGlyph* AvatarPack::byKey(const QString& key)
{
    // The match is exact and case-sensitive: "paw" is found, while "Paw" gives null.
    return keyIndex().value(key, nullptr);
}

std::pair<QColor, QColor> AvatarPack::gradient(int index)
{
    // Out-of-range numbers are pulled to the nearest end instead of failing: -1 gives the first
    // pair and `kColours` the last. `parse` is stricter and refuses such numbers.
    const auto& [from, to] = kGradients[std::clamp(index, 0, kColours - 1)];
    return { QColor::fromRgba(from), QColor::fromRgba(to) };
}

std::optional<AvatarCode> AvatarPack::parse(const QString& code)
{
    // For "paw:3" the colon is at 3, so the key is "paw" and the colour text "3". A missing colon
    // gives -1 and an empty key gives 0, and both are refused here.
    const qsizetype colon = code.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    const PackGlyph* glyph = byKey(code.left(colon));
    // Everything after the first colon must be the number, so "paw:" and "paw:1:2" both fail.
    const std::optional<int> colour = colourNumber(QStringView(code).mid(colon + 1));
    if (!glyph || !colour || *colour < 0 || *colour >= kColours)
        return std::nullopt;
    return AvatarCode { glyph, *colour };
}

QString AvatarPack::code(const PackGlyph& glyph, int colour)
{
    // The reverse of `parse` for a glyph of the pack and a colour from 0 to `kColours` - 1. The
    // colour is not checked here, so a number outside that range makes a code that `parse`
    // refuses. A code read as "paw:+3" is written back as "paw:3".
    return glyph.key + u':' + QString::number(colour);
}

QList<const PackGlyph*> AvatarPack::search(const QString& query)
{
    // The Unicode option lets `\s` match blanks beyond ASCII too, such as a no-break space in
    // pasted text.
    static const QRegularExpression blanks(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    const QStringList pieces = query.toLower().split(blanks, Qt::SkipEmptyParts);
    QList<const PackGlyph*> found;
    for (const PackGlyph& glyph : glyphs()) {
        // Every piece has to occur somewhere in the key or the words, in whatever order. "Sea
        // FISH" finds `fish` but not `hook`, whose words lack "sea". Pieces match inside words
        // too, so "ice" also finds `dice`. A blank query has no pieces, and `all_of` over nothing
        // is true, so the whole pack comes back in picker order.
        const bool all = std::all_of(pieces.begin(), pieces.end(),
            [&](const QString& piece) { return glyph.key.contains(piece) || glyph.words.contains(piece); });
        if (all)
            found.append(&glyph);
    }
    return found;
}

QVariantList AvatarPacks::gradients()
{
    QVariantList pairs;
    // Goes in index order, so a position in the list QML receives is the colour number to put in a
    // code.
    for (int i = 0; i < AvatarPack::kColours; ++i) {
        const auto [from, to] = AvatarPack::gradient(i);
        pairs.append(QVariantMap { { u"from"_s, from }, { u"to"_s, to } });
    }
    return pairs;
}

EchoPnAvatar::EchoPnAvatar(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    resize();
}

void EchoPnAvatar::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    // Parsed before `resize`, which reads the result to decide whether the item takes up room.
    m_parsed = AvatarPack::parse(code);
    resize();
    // Asks for a repaint explicitly, since going from "paw:3" to "paw:4" leaves the size as it was
    // and only the colours differ.
    update();
    Q_EMIT changed();
}

void EchoPnAvatar::setDiameter(qreal diameter)
{
    // The comparison is relative, so rounding noise causes no repaint: at 48 a difference of 1e-11
    // counts as equal, while 1e-10 does not.
    if (qFuzzyCompare(diameter, m_diameter))
        return;
    m_diameter = diameter;
    resize();
    update();
    Q_EMIT changed();
}

void EchoPnAvatar::resize()
{
    // Without a valid code the implicit size is 0, so a layout that goes by it leaves no gap for
    // the avatar.
    const qreal side = m_parsed ? m_diameter : 0;
    setImplicitSize(side, side);
}

void EchoPnAvatar::paint(QPainter* painter)
{
    if (!m_parsed)
        return;
    // Drawn from `m_diameter`, not from the item's actual width and height: an item stretched by
    // its parent still shows a circle of this size at its top left.
    const QRectF box(0, 0, m_diameter, m_diameter);
    const auto [from, to] = AvatarPack::gradient(m_parsed->colour);
    // The gradient runs corner to corner of the box, but the circle covers only about 15% to 85%
    // of that diagonal, so the pure end colours fall outside it.
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(box);

    // The icons are code points of this font; in another family they would come out as different
    // or missing glyphs.
    QFont font(TopicTable::iconFamily());
    // The icon takes 0.6 of the diameter: 48 gives 28.8, rounded to 29 pixels. The lower bound of
    // 1 is for a diameter near zero, as Qt does not accept a pixel size of 0.
    font.setPixelSize(std::max(1, qRound(0.6 * m_diameter)));
    painter->setFont(font);
    // Text is drawn with the pen, and the circle left it at `NoPen`, so without this line the icon
    // would not appear.
    painter->setPen(Qt::white);
    painter->drawText(box, Qt::AlignCenter, m_parsed->glyph->icon());
}

} // namespace velkani
