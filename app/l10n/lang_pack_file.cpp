/*
 * Unpacks a language pack container and hands its strings document to `LangPack::parse`.
 * `openVerified` works from the front: length prefix, manifest, member entry, member bytes,
 * checking each range before slicing it, since slicing outside the payload is undefined.
 * `openRequested` adds the check that the content is the language asked for. Failures found here
 * leave through `fail` as a `LangFormatError`, so no partly read pack is returned.
 */
#include "app/l10n/lang_pack_file.h"

#include "app/l10n/l10n_errors.h"
#include "app/util/json.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"

#include <QStringDecoder>
#include <QtEndian>

namespace velkani {
namespace {

[[noreturn]] void fail(LangFormatError::Kind kind)
{
    throw LangFormatError(kind);
}

QString decodeUtf8(QByteArrayView bytes)
{
    // Stateless makes a character cut off at the end an error instead of state kept for a next
    // call. The conversion runs when the result becomes a QString, so `hasError` is meaningful
    // only after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail(LangFormatError::Kind::BadText);
    return text;
}

// Member offsets and lengths must be non-negative JSON integers; the caller
// checks that they fit the data area.
qint64 memberNumber(const Json& member, const char* key)
{
    const auto it = member.find(key);
    const auto number = it == member.end() ? std::nullopt : jsonInteger(*it, { .min = 0 });
    if (!number)
        fail(LangFormatError::Kind::Corrupt);
    return *number;
}

} // namespace

std::shared_ptr<const LangPack> LangPackFile::openVerified(const QByteArray& payload, const QString& sha256)
{
    if (payload.size() < 4)
        fail(LangFormatError::Kind::Corrupt);
    // Widened to 64 bits before adding: a length of 0xFFFFFFFF gives 4294967299 and fails the size
    // check, where 32-bit arithmetic would wrap to 3.
    const qint64 manifestLength = qFromBigEndian<quint32>(payload.constData());
    const qint64 dataStart = 4 + manifestLength;
    if (payload.size() < dataStart)
        fail(LangFormatError::Kind::Corrupt);

    const Json manifest = parseJsonOrThrow(decodeUtf8(QByteArrayView(payload).sliced(4, manifestLength)));
    if (!manifest.is_object() || !manifest.contains("kind") || manifest["kind"] != "lang" || !manifest.contains("files")
        || !manifest["files"].is_array())
        fail(LangFormatError::Kind::NotAPack);

    const Json* strings = nullptr;
    for (const Json& member : manifest["files"]) {
        if (member.is_object() && member.contains("n") && member["n"] == "strings.json") {
            strings = &member;
            break;
        }
    }
    if (!strings)
        fail(LangFormatError::Kind::Corrupt);
    const qint64 offset = memberNumber(*strings, "o");
    const qint64 length = memberNumber(*strings, "l");
    // Compared piece by piece so that huge values cannot overflow the sum.
    const qint64 dataLength = payload.size() - dataStart;
    // With 60 data bytes, offset 50 and length 10 fit, but length 11 does not. Testing the offset
    // first keeps the subtraction from going negative.
    if (offset > dataLength || length > dataLength - offset)
        fail(LangFormatError::Kind::Corrupt);
    return LangPack::parse(decodeUtf8(QByteArrayView(payload).sliced(dataStart + offset, length)), sha256);
}

std::shared_ptr<const LangPack> LangPackFile::openRequested(
    const QString& code, const QByteArray& payload, const QString& sha256)
{
    // Checked before the payload is touched, so a malformed code is reported as NotAPack whatever
    // the payload holds.
    if (!isLanguageCode(code))
        fail(LangFormatError::Kind::NotAPack);
    auto pack = openVerified(payload, sha256);
    // A genuine pack of another language under this code's name is a broken
    // installation, not a translation of the language the user chose.
    if (pack->code() != code)
        fail(LangFormatError::Kind::Corrupt);
    return pack;
}

std::optional<QString> LangPackFile::fileNameFor(const QString& code)
{
    if (!isLanguageCode(code))
        return std::nullopt;
    return code + QStringLiteral(".vlkpack");
}

} // namespace velkani
