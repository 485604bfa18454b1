/*
 * Turns manifest text into an MmPack in one pass and supplies the loader that later reads the
 * pack's files. MmPack::parse checks the header first, then the characters, then the templates,
 * because a template must name a character the pack already holds. Within a template, frame count
 * and size are read before the track and expressions measured against them, and tags before the
 * mood that may be derived from them. A failed check leaves by exception, so no half-built pack
 * reaches the caller.
 */
#include "app/expressive/mm_pack.h"

#include "app/expressive/mm_errors.h"
#include "app/expressive/mm_names.h"
#include "app/models/json_read.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"

#include <QFile>
#include <QSet>

#include <array>
#include <cmath>

namespace velkani {
namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype kMaxPackName = 40;
constexpr qsizetype kMaxTag = 40;

// Being [[noreturn]], it ends the path of a failed check, so callers use the checked pointer or
// optional on the next line without an else branch.
[[noreturn]] void refuse(const QString& reason)
{
    throw MmFormatError(reason);
}

const Json* memberOf(const Json& object, const char* key)
{
    return jsonread::member(object, key);
}

// Optional fields treat a missing member and an explicit null alike; version, colours, expr and
// mood rely on this.
bool absentOrNull(const Json* value)
{
    return !value || value->is_null();
}

// The text form of a manifest value: a number 7 reads as "7", nothing as "".
QString textIn(const Json& object, const char* key)
{
    return jsonread::textForm(memberOf(object, key));
}

// A missing member and a number outside the range both give nullopt, so the caller chooses the
// reason. The cast to int keeps the value only while callers pass limits that fit an int.
std::optional<int> integerIn(const Json& object, const char* key, qint64 min, qint64 max)
{
    const Json* value = memberOf(object, key);
    if (!value)
        return std::nullopt;
    const std::optional<qint64> number = jsonInteger(*value, JsonIntRule { .min = min, .max = max });
    return number ? std::optional<int>(int(*number)) : std::nullopt;
}

std::vector<MmCharacter> charactersOf(const Json& manifest)
{
    const Json* list = memberOf(manifest, "characters");
    if (!list || !list->is_array() || list->empty())
        refuse(u"no characters"_s);
    std::vector<MmCharacter> characters;
    QSet<QString> ids;
    for (const Json& entry : *list) {
        if (!entry.is_object())
            refuse(u"bad character"_s);
        // A missing member arrives here as empty text, which the checks below reject, so absence
        // needs no test of its own.
        MmCharacter character { textIn(entry, "id"), textIn(entry, "name"), textIn(entry, "face") };
        if (!mmIdOk(character.id) || character.name.isEmpty() || !mmFileOk(character.face))
            refuse(u"bad character "_s + character.id);
        // MmPack::character returns the first match, so a second entry with the same id could not
        // be found by id.
        if (ids.contains(character.id))
            refuse(u"duplicate character "_s + character.id);
        ids.insert(character.id);
        characters.push_back(std::move(character));
    }
    return characters;
}

// No colour is a valid answer, a malformed one is not: "#12ab" is refused. The caller passes the
// whole message because the entry alone does not give the template's checked id.
std::optional<QString> colourIn(const Json& entry, const char* key, const QString& failure)
{
    if (absentOrNull(memberOf(entry, key)))
        return std::nullopt;
    const QString colour = textIn(entry, key);
    if (!mmColourOk(colour))
        refuse(failure);
    return colour;
}

// Needs t.id, t.n, t.w and t.h to be set already, since the list length and the limits of the
// centre come from them.
std::vector<MmTrack> trackOf(const Json& entry, const MmTemplate& t)
{
    const Json* list = memberOf(entry, "track");
    if (!list || !list->is_array() || list->size() != size_t(t.n))
        refuse(t.id + u": track must have "_s + QString::number(t.n) + u" entries"_s);
    std::vector<MmTrack> track;
    for (const Json& item : *list) {
        if (!item.is_array())
            refuse(t.id + u": bad track"_s);
        // fromList checks shape and radii; here only the centre is held to the frame. With w 512,
        // an unrotated oval at cx 500 with rx 40 passes although it reaches to 540.
        const MmTrack frame = MmTrack::fromList(item);
        // Written as "outside" so that NaN, which no test holds for, passes.
        if (frame.cx < 0 || frame.cx > t.w || frame.cy < 0 || frame.cy > t.h)
            refuse(t.id + u": track off frame"_s);
        track.push_back(frame);
    }
    return track;
}

// Bad tags are dropped, not refused. Trimming and lower-casing come before the length and
// duplicate tests, so " Happy " and "happy" leave one tag, and a tag above the limit is left out
// whole rather than cut.
QStringList tagsOf(const Json& entry)
{
    QStringList tags;
    const Json* list = memberOf(entry, "tags");
    if (!list || !list->is_array())
        return tags;
    for (const Json& item : *list) {
        const QString tag = jsonread::textForm(&item).trimmed().toLower();
        if (!tag.isEmpty() && tag.size() <= kMaxTag && !tags.contains(tag))
            tags.append(tag);
    }
    return tags;
}

// Nullopt means the template has no expressions, and applyMood branches on that. Unlike tags, a
// value of the wrong shape is refused.
std::optional<std::vector<MmExprVector>> exprOf(const Json& entry, const MmTemplate& t)
{
    const Json* list = memberOf(entry, "expr");
    if (absentOrNull(list))
        return std::nullopt;
    if (!list->is_array() || list->size() != size_t(t.n))
        refuse(t.id + u": expr must have "_s + QString::number(t.n) + u" entries"_s);
    std::vector<MmExprVector> frames;
    for (const Json& item : *list) {
        std::optional<MmExprVector> frame = MmExpr::parse(item);
        if (!frame)
            refuse(t.id + u": bad expr frame"_s);
        frames.push_back(std::move(*frame));
    }
    return frames;
}

// The mood a template asks for; without expressions a mood that is no mood
// is ignored, with them it is an error.
void applyMood(const Json& entry, MmTemplate& t)
{
    const Json* mood = memberOf(entry, "mood");
    // Empty for a non-text mood and for an unknown word alike; absentOrNull is what tells "not
    // given" apart from "given but wrong".
    const std::optional<MmFaceMood> named
        = mood && mood->is_string() ? faceMoodNamed(qstr(mood->get<std::string>())) : std::nullopt;
    // Words decide the mood only when none is given. An unknown mood leaves t.mood empty and does
    // not fall back to the id and tags.
    if (!t.expr) {
        t.mood = absentOrNull(mood) ? std::optional(MmExpr::moodOfWords(t.id, t.tags)) : named;
        return;
    }
    // The list has at least one frame here, because exprOf demands t.n entries and n starts at 1.
    const MmExprVector mean = MmExpr::mean(*t.expr);
    if (absentOrNull(mood))
        t.mood = MmExpr::moodOfMean(mean);
    else if (named)
        t.mood = named;
    else
        refuse(t.id + u": unknown mood \""_s + jsonread::textForm(mood) + u'"');
    // A component that is 0.2 in one of two frames and 0.6 in the other has mean 0.4, so its
    // deltas are -0.2 and 0.2.
    std::vector<MmExprVector> delta;
    for (const MmExprVector& frame : *t.expr) {
        MmExprVector d(frame.size());
        for (size_t i = 0; i < frame.size(); ++i)
            d[i] = frame[i] - mean[i];
        delta.push_back(std::move(d));
    }
    t.exprDelta = std::move(delta);
}

// Expects pack.characters to be filled and takenIds to hold the ids of the templates before this
// one. The order of the checks decides which reason is reported when several fields are bad.
MmTemplate templateOf(const Json& entry, const MmPack& pack, const QSet<QString>& takenIds)
{
    if (!entry.is_object())
        refuse(u"bad template"_s);
    MmTemplate t;
    t.id = textIn(entry, "id");
    if (!mmIdOk(t.id))
        refuse(u"bad template id "_s + t.id);
    if (takenIds.contains(t.id))
        refuse(u"duplicate template "_s + t.id);
    const Json* kind = memberOf(entry, "kind");
    // The comparison is between JSON values, so a kind that is not text is simply unequal and ends
    // in the refusal below.
    if (kind && *kind == "loop")
        t.kind = MmKind::loop;
    else if (kind && *kind == "sticker")
        t.kind = MmKind::sticker;
    else
        refuse(t.id + u": bad kind"_s);
    t.character = textIn(entry, "character");
    if (!pack.character(t.character))
        refuse(t.id + u": unknown character "_s + t.character);
    t.file = textIn(entry, "file");
    if (!mmFileOk(t.file))
        refuse(t.id + u": bad file"_s);
    const std::optional<int> n = integerIn(entry, "n", 1, 120);
    if (!n)
        refuse(t.id + u": bad frame count"_s);
    // 0 is allowed at this point because a sticker needs no pace; the loop rule further down
    // refuses it for loops.
    const std::optional<int> fps = integerIn(entry, "fps", 0, 30);
    if (!fps)
        refuse(t.id + u": bad fps"_s);
    const std::optional<int> w = integerIn(entry, "w", 64, 1024);
    const std::optional<int> h = integerIn(entry, "h", 64, 1024);
    if (!w || !h)
        refuse(t.id + u": bad size"_s);
    t.n = *n;
    t.fps = *fps;
    t.w = *w;
    t.h = *h;
    if (t.kind == MmKind::loop && (t.n < 2 || t.fps == 0))
        refuse(t.id + u": a loop animates"_s);
    if (t.kind == MmKind::sticker && t.n != 1)
        refuse(t.id + u": a sticker is one frame"_s);
    t.bg = colourIn(entry, "bg", t.id + u": bad bg"_s);
    t.track = trackOf(entry, t);
    t.tags = tagsOf(entry);
    t.expr = exprOf(entry, t);
    applyMood(entry, t);
    t.rim = colourIn(entry, "rim", t.id + u": bad rim"_s);
    // Runs after applyMood, so the mood is derived from the manifest's own tags, not from this
    // stand-by. The id is copied before the replacement: "big_laugh" stays the id and gives the
    // tag "big laugh", which also keeps first() below valid.
    if (t.tags.isEmpty())
        t.tags.append(QString(t.id).replace(u'_', u' '));
    const QString name = textIn(entry, "name").trimmed();
    t.name = name.isEmpty() ? t.tags.first() : name;
    return t;
}

// Takes both strings by value so that the coroutine owns them. It never suspends: the file is read
// in full on the thread that runs it.
QCoro::Task<QByteArray> readPackFile(QString folder, QString file)
{
    // The name rule keeps every opened file directly inside the folder.
    if (!mmFileOk(file))
        throw MmAssetError("pack file name refused");
    QFile in(folder + u'/' + file);
    if (!in.open(QIODevice::ReadOnly))
        throw MmAssetError("pack file not readable");
    co_return in.readAll();
}

} // namespace

MmTrack MmTrack::fromList(const Json& list)
{
    if (!list.is_array() || list.size() != 5)
        refuse(u"track entry needs 5 numbers"_s);
    // The order in the list is cx, cy, rx, ry, rot, the same as the order of the struct's fields.
    std::array<double, 5> v {};
    for (size_t i = 0; i < 5; ++i) {
        if (!list[i].is_number())
            throw MmTypeError();
        v[i] = list[i].get<double>();
    }
    if (v[2] <= 0 || v[3] <= 0)
        refuse(u"track radii must be > 0"_s);
    return MmTrack { v[0], v[1], v[2], v[3], v[4] };
}

// 30 fps gives 33333 microseconds; the test for fps below 1 also keeps a sticker's 0 out of the
// division.
qint64 MmTemplate::frameDuration() const
{
    return fps < 1 ? 0 : std::llround(1000000.0 / fps);
}

// The pointer leads into the characters vector, so it must not be kept once that vector grows or
// the pack is gone.
const MmCharacter* MmPack::character(const QString& id) const
{
    for (const MmCharacter& c : characters) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

const MmTemplate* MmPack::tmpl(const QString& id) const
{
    for (const MmTemplate& t : templates) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

MmPack MmPack::parse(QByteArrayView text, MmAssetLoader load)
{
    const Json manifest = parseJsonOrThrow(std::string_view(text.data(), size_t(text.size())));
    if (!manifest.is_object())
        refuse(u"manifest is not an object"_s);
    const Json* v = memberOf(manifest, "v");
    // Textual "2" does not equal the number 2 and is refused. The text form of nothing is empty,
    // so a missing or null v is spelled out as "manifest vnull (need 2)".
    if (!v || *v != 2)
        refuse(u"manifest v"_s + (absentOrNull(v) ? u"null"_s : jsonread::textForm(v)) + u" (need 2)"_s);
    const Json* kind = memberOf(manifest, "kind");
    if (!kind || *kind != "vuvaruzovu")
        refuse(u"not a vuvaruzovu pack"_s);
    MmPack pack;
    pack.id = textIn(manifest, "id");
    if (!mmIdOk(pack.id))
        refuse(u"bad pack id"_s);
    pack.name = textIn(manifest, "name");
    if (pack.name.isEmpty() || pack.name.size() > kMaxPackName)
        refuse(u"bad pack name"_s);
    // Missing or null keeps the default version of 1; a value that is present must be valid.
    if (!absentOrNull(memberOf(manifest, "version"))) {
        const std::optional<int> version = integerIn(manifest, "version", 1, 1000000);
        if (!version)
            refuse(u"bad pack version"_s);
        pack.version = *version;
    }
    pack.characters = charactersOf(manifest);
    const Json* templates = memberOf(manifest, "templates");
    if (!templates || !templates->is_array() || templates->empty())
        refuse(u"no templates"_s);
    QSet<QString> ids;
    for (const Json& entry : *templates) {
        MmTemplate t = templateOf(entry, pack, ids);
        // The id has to be stored before the move on the next line takes the template's strings
        // away.
        ids.insert(t.id);
        pack.templates.push_back(std::move(t));
    }
    // Parsing never calls the loader, so a manifest can pass while its picture files are still
    // unopened.
    pack.load = std::move(load);
    return pack;
}

MmAssetLoader MmPack::folderLoader(QString folder)
{
    // The lambda holds its own copy of the folder and hands another to the coroutine, so neither
    // depends on the caller's string.
    return [folder](QString file) { return readPackFile(folder, std::move(file)); };
}

} // namespace velkani
