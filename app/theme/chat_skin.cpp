/*
 * Holds a chat skin as optional colour codes, names and flags, and converts it to and from JSON
 * text. A colour code is either an index into the preset table or a custom colour with a marker
 * bit; valid, colour and custom share that scheme. Reading is lenient, so an unusable member is
 * left unset while the others survive. The editing methods leave the skin alone and return a
 * changed copy.
 */
#include "app/theme/chat_skin.h"

#include "app/util/json_int.h"
#include "app/util/json_parse.h"

#include <QRegularExpression>

#include <array>

namespace velkani {
namespace {

// A preset code is a position in this table, and toJson stores that number. Reordering or
// inserting entries would recolour saved skins, so new ones belong at the end.
constexpr std::array<Argb, 24> kPresets = {
    0xFF96BE37,
    0xFF5A7F13,
    0xFFB7DA5E,
    0xFF10150B,
    0xFF1C2712,
    0xFFE8F1CF,
    0xFF173A5E,
    0xFF2F6FA3,
    0xFFD8E7F6,
    0xFF0F4C4C,
    0xFF2A9D8F,
    0xFFD5F0EC,
    0xFF6B2A1C,
    0xFFE76F51,
    0xFFF4A261,
    0xFFFCE9D8,
    0xFF3D2B56,
    0xFF8E6BBF,
    0xFFEDE3F7,
    0xFF000000,
    0xFF1A1A1A,
    0xFF5C5C5C,
    0xFFF2F2F2,
    0xFFFFFFFF,
};

// Custom codes carry bit 24 above the 24 bits of RGB, which keeps them apart from the preset
// indexes: black is 0x1000000 as a custom colour and 19 as a preset.
constexpr ColourCode kCustomFirst = 0x1000000;
constexpr ColourCode kCustomLast = 0x1FFFFFF;

// This table and kPartNames are indexed by enum value, so their order must match the enumerations.
// The names are also what JSON stores; renaming one would make saved skins lose that setting.
const char* const kWallpaperNames[]
    = { "none", "dots", "grid", "waves", "diagonal", "hex", "rings", "leaves", "crosshatch", "confetti" };
const char* const kPartNames[] = { "text", "time", "name", "quote", "quoteBar", "card", "border" };
constexpr BubblePart kParts[] = { BubblePart::text, BubblePart::time, BubblePart::name, BubblePart::quote,
    BubblePart::quoteBar, BubblePart::card, BubblePart::border };

PartCodes<BubblePart> partsFromJson(const Json& j, const char* key)
{
    PartCodes<BubblePart> parts;
    const auto it = j.find(key);
    if (it == j.end() || !it->is_object())
        return parts;
    // Only known part names are looked up, so other members are ignored, and a part with an
    // unusable code is left out.
    for (BubblePart part : kParts) {
        const auto member = it->find(kPartNames[int(part)]);
        if (member == it->end())
            continue;
        if (const auto code = colourCodeFromJson(*member))
            parts.set(part, *code);
    }
    return parts;
}

Json partsToJson(const PartCodes<BubblePart>& parts)
{
    Json out = Json::object();
    for (const auto& [part, code] : parts.entries())
        out[kPartNames[int(part)]] = code;
    return out;
}

std::optional<bool> boolFromJson(const Json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() ? std::optional<bool>(it->get<bool>()) : std::nullopt;
}

std::optional<ColourCode> codeFromJson(const Json& j, const char* key)
{
    const auto it = j.find(key);
    return it == j.end() ? std::nullopt : colourCodeFromJson(*it);
}

template <typename T> void apply(std::optional<T>& field, const std::optional<T>& value, bool clear)
{
    // Clearing wins over a value, and with neither the field stays as it is. The separate flag is
    // needed because an empty value already means no change.
    if (clear)
        field.reset();
    else if (value)
        field = value;
}

} // namespace

QString wallpaperName(Wallpaper wallpaper)
{
    return QString::fromLatin1(kWallpaperNames[int(wallpaper)]);
}

std::optional<Wallpaper> wallpaperFromName(const QString& name)
{
    for (int i = 0; i < int(std::size(kWallpaperNames)); ++i) {
        if (name == QLatin1String(kWallpaperNames[i]))
            return Wallpaper(i);
    }
    return std::nullopt;
}

QString bubblePartName(BubblePart part)
{
    return QString::fromLatin1(kPartNames[int(part)]);
}

std::optional<ColourCode> colourCodeFromJson(const Json& value)
{
    // These bounds span the gap between the last preset, 23, and kCustomFirst, so valid has the
    // final say: 24 lies within them but is no code.
    const auto code = jsonInteger(value, { .min = 0, .max = kCustomLast, .reals = JsonReals::Truncated });
    return ChatSkin::valid(code) ? code : std::nullopt;
}

std::optional<Argb> ChatSkin::colour(std::optional<ColourCode> code)
{
    if (!valid(code))
        return std::nullopt;
    if (*code < ColourCode(kPresets.size()))
        return kPresets[size_t(*code)];
    // The mask strips the marker bit and full opacity is added, so 0x1FF8800 becomes 0xFFFF8800.
    return Argb(0xFF000000) | Argb(*code & 0xFFFFFF);
}

bool ChatSkin::valid(std::optional<ColourCode> code)
{
    return code
        && ((*code >= 0 && *code < ColourCode(kPresets.size())) || (*code >= kCustomFirst && *code <= kCustomLast));
}

ColourCode ChatSkin::custom(Argb colour)
{
    // The alpha is dropped here, so a translucent colour comes back from colour() opaque.
    return kCustomFirst | ColourCode(colour & 0xFFFFFF);
}

QString ChatSkin::hex(Argb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<Argb> ChatSkin::parseHex(const QString& text)
{
    QString s = text.trimmed();
    const qsizetype hash = s.indexOf(u'#');
    if (hash >= 0)
        s.remove(hash, 1);
    // The short form doubles each digit, so "f80" becomes "ff8800".
    if (s.size() == 3)
        s = QString(s[0]) + s[0] + s[1] + s[1] + s[2] + s[2];
    // Admitting exactly six hex digits is what lets the toUInt below go without an error check.
    // Unlike $, \z does not match before a trailing newline.
    static const QRegularExpression sixHex(QStringLiteral("^[0-9a-fA-F]{6}\\z"));
    if (!sixHex.match(s).hasMatch())
        return std::nullopt;
    return Argb(0xFF000000) | Argb(s.toUInt(nullptr, 16));
}

ChatSkin ChatSkin::decode(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Malformed text gives a default skin instead of an exception, so a caller cannot tell it from
    // empty text.
    try {
        return fromJson(parseJsonOrThrow(text));
    } catch (...) {
        return {};
    }
}

ChatSkin ChatSkin::fromJson(const Json& j)
{
    ChatSkin skin;
    if (!j.is_object())
        return skin;
    const auto p = j.find("p");
    // Read before the wallpaper, whose handling depends on it. A missing or non-string preset
    // counts as custom, so a stored "none" is then kept as an explicit choice; under another
    // preset it leaves the wallpaper unset and the theme's own applies.
    skin.preset = p != j.end() && p->is_string() ? qstr(p->get<std::string>()) : QStringLiteral("custom");
    if (const auto w = j.find("w"); w != j.end() && w->is_string()) {
        const QString name = qstr(w->get<std::string>());
        // "none" only means an empty wallpaper once the user has edited the skin.
        if (skin.preset == u"custom" || name != u"none")
            skin.wallpaper = wallpaperFromName(name);
    }
    skin.sent = codeFromJson(j, "s");
    skin.received = codeFromJson(j, "r");
    skin.background = codeFromJson(j, "b");
    skin.button = codeFromJson(j, "k");
    // An empty path counts as no image; a set but empty one would make isDefault false and switch
    // the wallpaper off in withChatSkin.
    if (const auto i = j.find("i"); i != j.end() && i->is_string() && !i->get_ref<const std::string&>().empty())
        skin.image = qstr(i->get<std::string>());
    skin.sentParts = partsFromJson(j, "sp");
    skin.receivedParts = partsFromJson(j, "rp");
    skin.sentShadow = boolFromJson(j, "ss");
    skin.receivedShadow = boolFromJson(j, "rs");
    return skin;
}

Json ChatSkin::toJson() const
{
    Json j = Json::object();
    // Written even for a default skin, because fromJson reads a missing preset as custom.
    j["p"] = preset;
    if (sent)
        j["s"] = *sent;
    if (received)
        j["r"] = *received;
    if (background)
        j["b"] = *background;
    if (wallpaper)
        j["w"] = wallpaperName(*wallpaper);
    if (button)
        j["k"] = *button;
    if (image)
        j["i"] = *image;
    if (!sentParts.empty())
        j["sp"] = partsToJson(sentParts);
    if (!receivedParts.empty())
        j["rp"] = partsToJson(receivedParts);
    if (sentShadow)
        j["ss"] = *sentShadow;
    if (receivedShadow)
        j["rs"] = *receivedShadow;
    return j;
}

QString ChatSkin::encode() const
{
    return qstr(toJson().dump());
}

ChatSkin ChatSkin::copyWith(const Change& change) const
{
    ChatSkin out = *this;
    // The preset changes only when the caller passes one, whereas withShadow and withPart set it
    // to custom themselves.
    if (change.preset)
        out.preset = *change.preset;
    apply(out.sent, change.sent, change.clearSent);
    apply(out.received, change.received, change.clearReceived);
    apply(out.background, change.background, change.clearBackground);
    apply(out.wallpaper, change.wallpaper, change.clearWallpaper);
    apply(out.button, change.button, change.clearButton);
    apply(out.image, change.image, change.clearImage);
    return out;
}

// Passing none removes the override. withChatSkin then gives sent bubbles no shadow and received
// ones a shadow only under a light palette.
ChatSkin ChatSkin::withShadow(bool mine, std::optional<bool> value) const
{
    ChatSkin out = *this;
    out.preset = QStringLiteral("custom");
    (mine ? out.sentShadow : out.receivedShadow) = value;
    return out;
}

ChatSkin ChatSkin::withPart(bool mine, BubblePart part, std::optional<ColourCode> code) const
{
    ChatSkin out = *this;
    out.preset = QStringLiteral("custom");
    auto& parts = mine ? out.sentParts : out.receivedParts;
    if (code)
        parts.set(part, *code);
    else
        parts.remove(part);
    return out;
}

bool ChatSkin::isDefault() const
{
    // The preset is not consulted, so a skin labelled custom that sets nothing is still a default
    // one. operator== does compare it, so two default skins can be unequal.
    return !sent && !received && !background && !button && !wallpaper && !image && sentParts.empty()
        && receivedParts.empty() && !sentShadow && !receivedShadow;
}

bool ChatSkin::operator==(const ChatSkin& o) const
{
    return preset == o.preset && sent == o.sent && received == o.received && background == o.background
        && wallpaper == o.wallpaper && button == o.button && image == o.image && sentShadow == o.sentShadow
        && receivedShadow == o.receivedShadow && sentParts == o.sentParts && receivedParts == o.receivedParts;
}

size_t ChatSkin::hash() const
{
    // Absent values contribute 0, and flags map none, false and true to 0, 1 and 2, so an unset
    // shadow differs from one switched off. Every field hashed here is also compared by
    // operator==; hashing one that is not would let equal skins hash differently.
    auto opt = [](const auto& v) { return v ? ::qHash(*v) + 1 : 0; };
    auto flag = [](std::optional<bool> v) { return v ? (*v ? 2u : 1u) : 0u; };
    return qHashMulti(0, preset, opt(sent), opt(received), opt(background), wallpaper ? int(*wallpaper) + 1 : 0,
        opt(button), opt(image), flag(sentShadow), flag(receivedShadow), sentParts.hash(), receivedParts.hash() * 31);
}

} // namespace velkani
