#include "app/data/sticker_packs.h"

#include "app/crypto/primitives/curve25519.h"
#include "app/data/velkani_storage.h"
#include "app/expressive/mm_errors.h"
#include "app/expressive/mm_pack.h"
#include "app/util/json.h"
#include "app/util/json_parse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#ifndef VELKANI_PACK_PUBLISHER_KEY_HEX
#error "VELKANI_PACK_PUBLISHER_KEY_HEX must be set by the build"
#endif

namespace velkani {
namespace {

const QByteArray kMagic = QByteArrayLiteral("VLKPK1\n");

[[noreturn]] void fail(const QString& sentence)
{
    throw StickerPackError(sentence);
}
[[noreturn]] void fail(const char* sentence)
{
    throw StickerPackError(QString::fromUtf8(sentence));
}

// The text form of a JSON value: a text as it is, nothing as the empty text,
// any other value as its JSON spelling (a number 7 reads as "7").
QString textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return qstr(it->get<std::string>());
    return qstr(it->dump());
}

const QRegularExpression& idPattern()
{
    // Anchored with \z: "$" would admit a final line feed into a folder name.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9_]{1,40}")));
    return re;
}

const QRegularExpression& fileNamePattern()
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9_-]{1,48}\\.(webp|png|gif)")));
    return re;
}

bool matches(const QRegularExpression& re, const QString& text)
{
    return re.match(text).hasMatch();
}

// "o" and "l" truncated to integers, -1 when absent; a present value that is
// not a number throws the JSON type error.
double truncatedNumber(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end())
        return -1;
    return std::trunc(it->get<double>());
}

// A reaction manifest must read as a reaction pack, and every picture it
// names must be among the pack's files.
void checkReactionPack(const QByteArray& manifestText, const Json& files)
{
    std::optional<MmPack> pack;
    try {
        pack = MmPack::parse(manifestText, [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); });
    } catch (const MmFormatError& e) {
        fail(QStringLiteral("Corrupt reaction pack (") + e.reason() + u')');
    }
    QSet<QString> listed;
    for (const Json& entry : files) {
        if (entry.is_object())
            listed.insert(textOf(entry, "n"));
    }
    for (const MmCharacter& character : pack->characters) {
        if (!listed.contains(character.face))
            fail(QStringLiteral("Corrupt reaction pack (face ") + character.face + QStringLiteral(" missing)"));
    }
    for (const MmTemplate& t : pack->templates) {
        if (!listed.contains(t.file))
            fail(QStringLiteral("Corrupt reaction pack (") + t.file + QStringLiteral(" missing)"));
    }
}

struct PackEntry {
    QString name;
    qsizetype start = 0;
    qsizetype length = 0;
};

std::vector<PackEntry> checkedEntries(const Json& files, qsizetype dataStart, qsizetype payloadSize)
{
    std::vector<PackEntry> out;
    const double dataLength = static_cast<double>(payloadSize - dataStart);
    for (const Json& entry : files) {
        if (!entry.is_object())
            fail("Corrupt pack (file entry)");
        const QString name = textOf(entry, "n");
        const double o = truncatedNumber(entry, "o");
        const double l = truncatedNumber(entry, "l");
        // The name pattern admits no "/", "\" or "..": an entry can only name
        // a file inside the pack folder. NaN fails both comparisons.
        if (!matches(fileNamePattern(), name) || !(o >= 0) || !(l >= 1))
            fail("Corrupt pack (file bounds)");
        if (o > dataLength || l > dataLength - o)
            fail("Corrupt pack (file bounds)");
        out.push_back({ name, dataStart + static_cast<qsizetype>(o), static_cast<qsizetype>(l) });
    }
    return out;
}

void writeFile(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes.data(), bytes.size()) != bytes.size()
        || !file.flush())
        throw StorageWriteError("cannot write pack file");
}

// Moves the staged files into the pack folder: the whole folder when the
// pack is new, else file by file so files of other names stay.
void moveIntoPlace(const QString& staging, const QString& packDir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path from(staging.toStdString());
    const fs::path to(packDir.toStdString());
    if (!fs::exists(to, ec)) {
        fs::rename(from, to, ec);
        if (ec)
            throw StorageWriteError("cannot move pack into place");
        return;
    }
    for (const auto& file : fs::directory_iterator(from, ec)) {
        fs::rename(file.path(), to / file.path().filename(), ec);
        if (ec)
            throw StorageWriteError("cannot move pack into place");
    }
    if (ec)
        throw StorageWriteError("cannot move pack into place");
    fs::remove_all(from, ec);
}

PublicKey32 keyOfHex(const QByteArray& hex)
{
    const QByteArray bytes = QByteArray::fromHex(QByteArray(hex));
    PublicKey32 key {};
    if (bytes.size() == 32)
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 32, key.begin());
    return key;
}

} // namespace

const PublicKey32& StickerPackFile::publisherKey()
{
    // A deployment may name its own publisher, as a local origin does that
    // signs its packs with a key of its own; read once per process.
    static const PublicKey32 key = [] {
        const QByteArray set = qgetenv("VELKANI_PACK_PUBLISHER_KEY");
        return keyOfHex(set.isEmpty() ? QByteArray(VELKANI_PACK_PUBLISHER_KEY_HEX) : set);
    }();
    return key;
}

bool StickerPackFile::_startsWith(const QByteArray& bytes, const QByteArray& prefix)
{
    return bytes.startsWith(prefix);
}

QByteArray StickerPackFile::payloadOf(const QByteArray& bytes)
{
    if (bytes.size() < kMinimumBytes || !_startsWith(bytes, kMagic))
        fail("Not a Velkani sticker pack");
    return bytes.sliced(kHeaderBytes);
}

QByteArray StickerPackFile::verifiedPayload(const QByteArray& bytes, const PublicKey32& publisher)
{
    QByteArray payload = payloadOf(bytes);
    const QByteArrayView signature = QByteArrayView(bytes).sliced(kMagic.size(), 64);
    const ByteView message(
        reinterpret_cast<const std::uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size()));
    const ByteView sig(reinterpret_cast<const std::uint8_t*>(signature.data()), 64);
    if (!ed25519Verify(publisher, message, sig))
        fail("Signature check failed \u2014 this pack was not published by Velkani, or it was modified after it was.");
    return payload;
}

InstalledPack StickerPackFile::install(const QByteArray& bytes, const PublicKey32& publisher)
{
    return installVerified(verifiedPayload(bytes, publisher));
}

InstalledPack StickerPackFile::installVerified(const QByteArray& payload)
{
    if (payload.size() < 4)
        fail("Corrupt pack (manifest length)");
    const qint64 manifestLength = qFromBigEndian<quint32>(payload.constData());
    if (payload.size() < manifestLength + 4)
        fail("Corrupt pack (manifest length)");
    const QByteArray manifestText = payload.sliced(4, manifestLength);
    const Json manifest = parseJsonOrThrow(manifestText);
    if (manifest.is_object() && manifest.contains("kind") && manifest["kind"] == "lang")
        fail("This is a language pack, not stickers.");
    if (!manifest.is_object())
        fail("Corrupt pack (manifest)");
    const QString id = textOf(manifest, "id");
    const QString name = textOf(manifest, "name");
    const auto files = manifest.find("files");
    if (id.isEmpty() || name.isEmpty() || files == manifest.end() || !files->is_array() || files->empty()
        || !matches(idPattern(), id))
        fail("Corrupt pack (manifest)");
    const bool reactionPack
        = manifest.contains("v") && manifest["v"] == 2 && manifest.contains("kind") && manifest["kind"] == "vuvaruzovu";
    if (reactionPack)
        checkReactionPack(manifestText, *files);
    const std::vector<PackEntry> entries = checkedEntries(*files, 4 + manifestLength, payload.size());

    // Everything is checked; only now is anything written.
    const auto stickers = VelkaniStorage::instance().dirFor(u"stickers");
    if (!stickers)
        fail("Storage unavailable");
    const QString packDir = *stickers + u'/' + id;
    // A dot name can never be a pack id, so the staging folder never meets a pack.
    const QString staging = *stickers + QStringLiteral("/.install-") + id;
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging))
        throw StorageWriteError("cannot create pack folder");
    try {
        for (const PackEntry& entry : entries)
            writeFile(staging + u'/' + entry.name, QByteArrayView(payload).sliced(entry.start, entry.length));
        if (reactionPack)
            writeFile(staging + QStringLiteral("/manifest.json"), manifestText);
        moveIntoPlace(staging, packDir);
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    return { id, name, static_cast<int>(entries.size()) };
}

} // namespace velkani
