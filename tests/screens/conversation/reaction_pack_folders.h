#pragma once

// Reaction packs for the chat's reaction tests: a pack folder with real
// WebP pictures (ImageMagick and img2webp, tests/expressive/reaction_fixtures.h)
// and its manifest, loaded into the state's packs as the start-up load
// loads an installed one.

#include "app/state/social/pack_family.h"
#include "tests/expressive/reaction_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace velkani::test {

struct PackCharacter {
    const char* id;
    const char* name;
    const char* faceColour; // ImageMagick colour of its one-frame face
};

struct PackTemplate {
    const char* id;
    const char* name;
    const char* kind; // "loop" or "sticker"
    const char* character;
    std::vector<const char*> tags;
    int frames = 2;
    int fps = 10;
    bool expr = true; // expression data for every frame
    bool bg = false;
};

inline constexpr int kTemplateSide = 64;

// One frame per colour cycling red, lime, blue.
inline QStringList frameColours(int frames)
{
    static const QStringList cycle { QStringLiteral("red"), QStringLiteral("lime"), QStringLiteral("blue") };
    QStringList out;
    for (int i = 0; i < frames; ++i)
        out.append(cycle[i % cycle.size()]);
    return out;
}

inline Json templateJson(const PackTemplate& t)
{
    Json track = Json::array();
    Json expr = Json::array();
    for (int i = 0; i < t.frames; ++i) {
        track.push_back(Json::array({ 32, 32, 12, 12, 0 }));
        expr.push_back(Json::array({ 0.1 * (i % 5), 0.2, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    }
    Json tags = Json::array();
    for (const char* tag : t.tags)
        tags.push_back(tag);
    Json out { { "id", t.id }, { "name", t.name }, { "kind", t.kind }, { "character", t.character },
        { "file", std::string(t.id) + ".webp" }, { "n", t.frames }, { "fps", t.fps }, { "w", kTemplateSide },
        { "h", kTemplateSide }, { "track", track }, { "tags", tags } };
    if (t.expr)
        out["expr"] = expr;
    if (t.bg)
        out["bg"] = "#203040";
    return out;
}

// Writes the pack's pictures and manifest into `dir`; its manifest, or
// none when the pictures could not be made.
inline std::optional<QByteArray> writePackFolder(const QDir& dir, const char* id,
    const std::vector<PackCharacter>& characters, const std::vector<PackTemplate>& templates)
{
    Json chars = Json::array();
    for (const PackCharacter& c : characters) {
        const QString face = QString::fromLatin1(c.id) + QStringLiteral("_face");
        if (!writeWebp(dir, face, QSize(32, 32), { QString::fromLatin1(c.faceColour) }))
            return std::nullopt;
        chars.push_back(Json { { "id", c.id }, { "name", c.name }, { "face", face.toStdString() + ".webp" } });
    }
    Json tmpls = Json::array();
    for (const PackTemplate& t : templates) {
        if (!writeWebp(dir, QString::fromLatin1(t.id), QSize(kTemplateSide, kTemplateSide), frameColours(t.frames)))
            return std::nullopt;
        tmpls.push_back(templateJson(t));
    }
    const Json manifest { { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", id }, { "name", id }, { "version", 1 },
        { "characters", chars }, { "templates", tmpls } };
    const QByteArray text = QByteArray::fromStdString(manifest.dump());
    QFile file(dir.filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return std::nullopt;
    return text;
}

// Writes the pack into a folder of its own (kept in `folders`) and loads
// it; false when the pictures could not be made.
inline bool loadPack(PackFamily& packs, std::vector<std::unique_ptr<QTemporaryDir>>& folders, const char* id,
    const std::vector<PackCharacter>& characters, const std::vector<PackTemplate>& templates)
{
    auto folder = std::make_unique<QTemporaryDir>();
    const std::optional<QByteArray> manifest = writePackFolder(QDir(folder->path()), id, characters, templates);
    if (!manifest)
        return false;
    packs._loadInstalledMmPack(folder->path(), *manifest);
    folders.push_back(std::move(folder));
    return packs.mmPack(QString::fromLatin1(id)) != nullptr;
}

} // namespace velkani::test
