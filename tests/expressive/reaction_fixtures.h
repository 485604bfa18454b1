#pragma once

// Reaction packs for the compositor's tests: animated WebP files made at
// test time with ImageMagick (the frames) and img2webp (the animation) in a
// temporary pack folder, and a pack over that folder whose loader counts
// what it reads.

#include "app/expressive/mm_pack.h"
#include "tests/support/prerequisite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace velkani::test {

// Writes `<dir>/<name>.webp`: one frame per colour (ImageMagick names), each
// width by height. False when a tool is missing or fails.
inline bool writeWebp(const QDir& dir, const QString& name, QSize size, const QStringList& colours)
{
    QStringList args { QStringLiteral("-size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()) };
    for (const QString& colour : colours)
        args << QStringLiteral("xc:") + colour;
    args << dir.filePath(name + QStringLiteral("_%d.png"));
    if (QProcess::execute(QStringLiteral("convert"), args) != 0)
        return false;
    QStringList webp { QStringLiteral("-lossless"), QStringLiteral("-d"), QStringLiteral("100") };
    for (int i = 0; i < colours.size(); ++i)
        webp << dir.filePath(QStringLiteral("%1_%2.png").arg(name).arg(i));
    webp << QStringLiteral("-o") << dir.filePath(name + QStringLiteral(".webp"));
    QProcess run;
    run.start(QStringLiteral("img2webp"), webp);
    const bool made = run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    for (int i = 0; i < colours.size(); ++i)
        QFile::remove(dir.filePath(QStringLiteral("%1_%2.png").arg(name).arg(i)));
    return made;
}

struct PackFolder {
    QTemporaryDir dir;
    std::shared_ptr<std::map<QString, int>> loads = std::make_shared<std::map<QString, int>>();

    bool writeWebp(const QString& name, QSize size, const QStringList& colours)
    {
        return test::writeWebp(QDir(dir.path()), name, size, colours);
    }

    MmAssetLoader loader() const
    {
        return [folder = MmPack::folderLoader(dir.path()), loads = loads](QString file) -> QCoro::Task<QByteArray> {
            ++(*loads)[file];
            auto reading = folder(file);
            QByteArray bytes = co_await std::move(reading);
            co_return bytes;
        };
    }

    int loadsOf(const QString& file) const
    {
        const auto found = loads->find(file);
        return found == loads->end() ? 0 : found->second;
    }
};

// ImageMagick colour names, separated by spaces.
inline QStringList colourList(const char* names)
{
    return QString::fromUtf8(names).split(u' ');
}

inline MmTemplate templateOf(const QString& id, QSize size, int n, int fps)
{
    MmTemplate t;
    t.id = id;
    t.name = id;
    t.kind = MmKind::loop;
    t.file = id + QStringLiteral(".webp");
    t.n = n;
    t.fps = fps;
    t.w = size.width();
    t.h = size.height();
    t.track.assign(
        size_t(n), MmTrack { size.width() / 2.0, size.height() / 2.0, size.width() / 4.0, size.height() / 4.0, 0 });
    t.tags = { QStringLiteral("test") };
    return t;
}

inline MmPack packOver(const PackFolder& folder, std::vector<MmTemplate> templates)
{
    MmPack pack;
    pack.id = QStringLiteral("testpack");
    pack.name = QStringLiteral("Test pack");
    pack.templates = std::move(templates);
    pack.load = folder.loader();
    return pack;
}

} // namespace velkani::test

// Ends the test when ImageMagick or img2webp cannot make a fixture.
#define VELKANI_WRITE_WEBP(folder, name, size, colours)                                                                \
    do {                                                                                                               \
        if (!(folder).writeWebp((name), (size), (colours)))                                                            \
            VELKANI_SKIP_OR_FAIL("ImageMagick convert and img2webp (packages imagemagick, webp)");                     \
    } while (false)
