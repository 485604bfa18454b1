// Signed sticker and reaction packs, signed by a throw-away publisher key
// that tests/media/oracle/pack_sign.py (python3-nacl) makes for each run.
#include "tests/data/storage_fixture.h"

#include "app/data/sticker_packs.h"
#include "tests/media/python_oracle.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

namespace velkani::test {
namespace {

// Builds the part of a pack that gets signed: the manifest's size in bytes as four big-endian
// bytes, the manifest as JSON text, then the file data. A 300-byte manifest therefore starts with
// 00 00 01 2C. Entry offsets count from the start of `data`, so a longer manifest does not shift
// them.
QByteArray payloadOf(const Json& manifest, const QByteArray& data)
{
    const QByteArray text = QByteArray::fromStdString(manifest.dump());
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(text.size()), out.data());
    return out + text + data;
}

// Offset and length are doubles so that a test can pass fractions such as 3.9 as well as whole or
// negative numbers.
Json entry(const char* name, double o, double l)
{
    return Json { { "n", name }, { "o", o }, { "l", l } };
}

// A template that installs as it stands, provided the manifest's file list has an entry for
// wave.webp.
Json waveTemplate()
{
    return Json { { "id", "wave" }, { "kind", "sticker" }, { "character", "bo" }, { "file", "wave.webp" }, { "n", 1 },
        { "fps", 0 }, { "w", 64 }, { "h", 64 }, { "track", Json::array({ Json::array({ 32, 32, 10, 10, 0 }) }) } };
}

// Two files are named outside the file list, bo_face.webp as the face and the template's own file,
// and both need an entry in `files`. A test passes its own `wave` to break the template while the
// rest stays valid.
Json reactionManifest(const Json& files, const Json& wave = waveTemplate())
{
    return Json { { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", "faces" }, { "name", "Faces" },
        { "characters", Json::array({ { { "id", "bo" }, { "name", "Bo" }, { "face", "bo_face.webp" } } }) },
        { "templates", Json::array({ wave }) }, { "files", files } };
}

// Tests build payloads, turn them into pack files with sign(), then install them against
// `publisher`. sign() has to come first because it fills in that key, and a second call would
// replace it.
class StickerPackTest : public StorageFixture {
protected:
    // Signs every payload with one fresh key; the key's public half goes to `publisher`.
    std::vector<QByteArray> sign(const std::vector<QByteArray>& payloads)
    {
        Json job { { "packs", Json::array() } };
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            // The index keeps the inputs apart, and each output lands beside its input, as in
            // payload0.vlkpk. Both lie in the temporary home rather than in the store, so signing
            // works before the store is initialised.
            const QString in = home.filePath(QStringLiteral("payload%1").arg(i));
            writeFile(in, payloads[i]);
            job["packs"].push_back(
                { { "payload", in.toStdString() }, { "out", (in + QStringLiteral(".vlkpk")).toStdString() } });
        }
        // The whole batch goes through one run of the script, so a single key verifies every pack
        // returned.
        const Json out = runMediaOracle("pack_sign.py", job);
        const QByteArray key = QByteArray::fromHex(QByteArray::fromStdString(out.value("public_key", "")));
        // A fatal assertion cannot be used in a function that returns a value. The copy below is
        // therefore bounded by the key's real size, so a missing or short key fails the test
        // without a read past its end.
        EXPECT_EQ(key.size(), 32);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(key.constData()), std::min<qsizetype>(key.size(), 32),
            publisher.begin());
        std::vector<QByteArray> files;
        // Reading in job order keeps result i matched to payload i, which the tests rely on when
        // they index the result.
        for (const Json& pack : job["packs"])
            files.push_back(readFile(qstr(pack["out"].get<std::string>())));
        return files;
    }

    // Needs an initialised store: before init() dirFor() answers none, and dereferencing that is
    // undefined.
    QString stickers() const { return *store().dirFor(u"stickers"); }
    QStringList packFiles(const char* id) const
    {
        // Hidden files are listed too, so a leftover dot file would break the exact comparisons.
        // Sorting by name keeps the expected lists stable.
        return QDir(stickers() + u'/' + QString::fromLatin1(id)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    PublicKey32 publisher {};
};

TEST_F(StickerPackTest, genuine_packs_install_and_reinstalls_merge)
{
    store().init();
    const QByteArray data = QByteArrayLiteral("0123456789abcdefghij");
    // The second pack reuses the id cats_2, moves a.webp to bytes 10 to 14 and adds c.gif.
    // Installing it over the first shows one file replaced, one added and b-1.png kept although
    // the new manifest does not list it.
    const auto files = sign({
        payloadOf({ { "id", "cats_2" }, { "name", "Cats" },
                      { "files", Json::array({ entry("a.webp", 0, 10), entry("b-1.png", 3.9, 4.2) }) } },
            data),
        payloadOf({ { "id", "cats_2" }, { "name", "Cats" },
                      { "files", Json::array({ entry("a.webp", 10, 5), entry("c.gif", 0, 1) }) } },
            data),
        payloadOf(reactionManifest(Json::array({ entry("bo_face.webp", 0, 2), entry("wave.webp", 2, 3) })), data),
        payloadOf({ { "v", 1 }, { "kind", "vuvaruzovu" }, { "id", "old" }, { "name", "Old" },
                      { "files", Json::array({ entry("x.png", 0, 1) }) } },
            data),
    });
    const InstalledPack first = StickerPackFile::install(files[0], publisher);
    EXPECT_EQ(first.id, QStringLiteral("cats_2"));
    EXPECT_EQ(first.name, QStringLiteral("Cats"));
    EXPECT_EQ(first.files, 2);
    EXPECT_EQ(readFile(stickers() + QStringLiteral("/cats_2/a.webp")), data.first(10));
    EXPECT_EQ(readFile(stickers() + QStringLiteral("/cats_2/b-1.png")), data.sliced(3, 4)); // 3.9 and 4.2 truncated

    StickerPackFile::install(files[1], publisher);
    EXPECT_EQ(packFiles("cats_2"),
        (QStringList { QStringLiteral("a.webp"), QStringLiteral("b-1.png"), QStringLiteral("c.gif") }));
    EXPECT_EQ(readFile(stickers() + QStringLiteral("/cats_2/a.webp")), data.sliced(10, 5));

    // The count covers the listed files only; the manifest.json that a reaction pack also leaves
    // in its folder is not part of it.
    EXPECT_EQ(StickerPackFile::install(files[2], publisher).files, 2);
    EXPECT_EQ(packFiles("faces"),
        (QStringList { QStringLiteral("bo_face.webp"), QStringLiteral("manifest.json"), QStringLiteral("wave.webp") }));
    const QByteArray manifestText = readFile(stickers() + QStringLiteral("/faces/manifest.json"));
    EXPECT_EQ(Json::parse(manifestText.toStdString()),
        reactionManifest(Json::array({ entry("bo_face.webp", 0, 2), entry("wave.webp", 2, 3) })));

    // The same kind at version 1 installs without characters or templates, and its folder gets no
    // manifest.json.
    StickerPackFile::install(files[3], publisher);
    EXPECT_EQ(packFiles("old"), QStringList { QStringLiteral("x.png") });
    // Only the pack folders remain: no staging folder is left behind.
    EXPECT_EQ(QDir(stickers()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

TEST_F(StickerPackTest, envelope_failures_name_the_first_problem)
{
    store().init();
    const QByteArray payload
        = payloadOf({ { "id", "p" }, { "name", "P" }, { "files", Json::array({ entry("a.png", 0, 1) }) } }, "z");
    // The second payload is only a manifest length of zero. With 7 magic bytes and a 64-byte
    // signature in front, its 4 bytes make a file of exactly 75 bytes.
    const auto signedFiles = sign({ payload, QByteArray(4, '\0') });
    const QByteArray genuine = signedFiles[0];
    const QString notPack = QStringLiteral("Not a Velkani sticker pack");
    const QString badSignature = QStringLiteral(
        "Signature check failed \u2014 this pack was not published by Velkani, or it was modified after it was.");
    QByteArray flippedPayload = genuine;
    flippedPayload[genuine.size() - 1] = static_cast<char>(flippedPayload[genuine.size() - 1] ^ 1);
    QByteArray flippedMagic = genuine;
    flippedMagic[2] = 'X';
    // 7 magic bytes and 67 zeros give 74, one byte short of the smallest size that reaches the
    // signature check. The row after it adds the missing byte and must get the other error.
    QByteArray shortFile = QByteArrayLiteral("VLKPK1\n") + QByteArray(67, '\0');
    const struct {
        const char* name;
        QByteArray bytes;
        PublicKey32 key;
        QString error;
    } rows[] = {
        { "74 bytes", shortFile, publisher, notPack },
        { "75 bytes reach the signature", shortFile + 'x', publisher, badSignature },
        { "flipped payload byte", flippedPayload, publisher, badSignature },
        { "flipped magic byte", flippedMagic, publisher, notPack },
        { "another publisher", genuine, StickerPackFile::publisherKey(), badSignature },
        { "genuine 75-byte file with an empty manifest", signedFiles[1], publisher, QString() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            StickerPackFile::install(row.bytes, row.key);
            // No row may get this far, not even the one with an empty expected error: that one has
            // to end in an exception of another type.
            ADD_FAILURE() << "installed";
        } catch (const StickerPackError& e) {
            EXPECT_EQ(e.sentence(), row.error);
        } catch (const std::exception&) {
            // The empty manifest is not JSON: the decoder's own error.
            EXPECT_TRUE(row.error.isEmpty());
        }
    }
    // init() does not create the stickers folder, so its absence shows that none of the rows wrote
    // anything.
    EXPECT_FALSE(QFileInfo::exists(stickers()));
}

// Every payload here is properly signed, so the refusals come from the checks made after the
// signature has passed.
TEST_F(StickerPackTest, refused_packs_write_nothing)
{
    store().init();
    const QByteArray data(9, 'd');
    const Json goodEntry = entry("a.png", 0, 9);
    auto plain = [&](Json files, const char* id = "pack") {
        return payloadOf({ { "id", id }, { "name", "Pack" }, { "files", std::move(files) } }, data);
    };
    // The length is overwritten before signing, so the signature covers it. 0xFFFFFFFF is
    // 4294967295, but it would be -1 if read as a signed number and could then slip under a plain
    // upper limit.
    QByteArray hugeLength = plain(Json::array({ goodEntry }));
    qToBigEndian<quint32>(0xFFFFFFFFu, hugeLength.data());
    // With nine data bytes, goodEntry (0, 9) just fits and a length of 10 ends one byte too far.
    // Rows that put goodEntry before a bad entry also show that the good file is not written
    // before the bad one is found.
    const struct {
        const char* name;
        QByteArray payload;
        const char* error;
    } rows[] = {
        { "manifest length beyond the payload", hugeLength, "Corrupt pack (manifest length)" },
        { "language pack",
            payloadOf(
                { { "kind", "lang" }, { "id", "de" }, { "name", "Deutsch" }, { "files", Json::array({ goodEntry }) } },
                data),
            "This is a language pack, not stickers." },
        { "upper-case id", plain(Json::array({ goodEntry }), "Pack"), "Corrupt pack (manifest)" },
        { "41-character id", plain(Json::array({ goodEntry }), "abcdefghijabcdefghijabcdefghijabcdefghijk"),
            "Corrupt pack (manifest)" },
        { "no files", plain(Json::array()), "Corrupt pack (manifest)" },
        { "entry not an object", plain(Json::array({ goodEntry, 5 })), "Corrupt pack (file entry)" },
        { "past the data area", plain(Json::array({ entry("a.webp", 0, 10) })), "Corrupt pack (file bounds)" },
        { "negative offset", plain(Json::array({ entry("a.webp", -1, 1) })), "Corrupt pack (file bounds)" },
        { "zero length", plain(Json::array({ entry("a.webp", 0, 0) })), "Corrupt pack (file bounds)" },
        { "parent folder", plain(Json::array({ goodEntry, entry("../a.png", 0, 1) })), "Corrupt pack (file bounds)" },
        { "slash", plain(Json::array({ entry("x/a.png", 0, 1) })), "Corrupt pack (file bounds)" },
        { "backslash", plain(Json::array({ entry("x\\a.png", 0, 1) })), "Corrupt pack (file bounds)" },
        { "upper-case name", plain(Json::array({ entry("A.png", 0, 1) })), "Corrupt pack (file bounds)" },
        { "other extension", plain(Json::array({ entry("a.jpg", 0, 1) })), "Corrupt pack (file bounds)" },
        { "name ending in a line feed", plain(Json::array({ entry("a.png\n", 0, 1) })), "Corrupt pack (file bounds)" },
        { "id ending in a line feed", plain(Json::array({ goodEntry }), "pack\n"), "Corrupt pack (manifest)" },
        { "template the reader refuses",
            payloadOf(reactionManifest(Json::array({ entry("bo_face.webp", 0, 1), entry("wave.webp", 1, 1) }),
                          Json { { "id", "wave" }, { "file", "wave.webp" } }),
                data),
            "Corrupt reaction pack (wave: bad kind)" },
        { "template file not listed", payloadOf(reactionManifest(Json::array({ entry("bo_face.webp", 0, 1) })), data),
            "Corrupt reaction pack (wave.webp missing)" },
        { "face not listed", payloadOf(reactionManifest(Json::array({ entry("wave.webp", 0, 1) })), data),
            "Corrupt reaction pack (face bo_face.webp missing)" },
        { "no characters",
            payloadOf({ { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", "faces" }, { "name", "F" },
                          { "files", Json::array({ goodEntry }) } },
                data),
            "Corrupt reaction pack (no characters)" },
    };
    std::vector<QByteArray> payloads;
    for (const auto& row : rows)
        payloads.push_back(row.payload);
    const auto files = sign(payloads);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        try {
            StickerPackFile::install(files[i], publisher);
            ADD_FAILURE() << "installed";
        } catch (const StickerPackError& e) {
            EXPECT_EQ(e.sentence(), QString::fromUtf8(rows[i].error));
        }
        // Checked after each row, so the first failure reported belongs to the pack that wrote
        // something.
        EXPECT_FALSE(QFileInfo::exists(stickers()));
    }
}

TEST_F(StickerPackTest, without_storage_nothing_installs)
{
    // The pack is genuine and init() is left out on purpose, so the missing storage is the only
    // reason left to refuse it.
    const auto files = sign(
        { payloadOf({ { "id", "p" }, { "name", "P" }, { "files", Json::array({ entry("a.png", 0, 1) }) } }, "z") });
    try {
        StickerPackFile::install(files[0], publisher);
        ADD_FAILURE() << "installed";
    } catch (const StickerPackError& e) {
        EXPECT_EQ(e.sentence(), QStringLiteral("Storage unavailable"));
    }
}

} // namespace
} // namespace velkani::test
