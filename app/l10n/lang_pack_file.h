#pragma once

// The pack container inside a verified language pack file: a 4-byte
// big-endian manifest length, the JSON manifest, then the member files at
// the offsets the manifest names. The envelope's signature is checked before
// this by whoever read the file.

#include "app/l10n/lang_pack.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace velkani {

class LangPackFile {
public:
    // Opens the container and parses its "strings.json". Throws
    // LangFormatError: Corrupt when lengths, offsets or the member do not fit,
    // NotAPack for a manifest of another kind or a bad document, BadText for
    // malformed UTF-8; the JSON reader's error for a manifest that is not JSON.
    static std::shared_ptr<const LangPack> openVerified(const QByteArray& payload, const QString& sha256);

    // As openVerified, for a pack asked for by `code`: the code must have the
    // language-code form and the pack inside must be that language, otherwise
    // NotAPack or Corrupt is thrown.
    static std::shared_ptr<const LangPack> openRequested(
        const QString& code, const QByteArray& payload, const QString& sha256);

    // "<code>.vlkpack" for a well-formed code; none for anything else, so an
    // unchecked code never becomes part of a path.
    static std::optional<QString> fileNameFor(const QString& code);
};

} // namespace velkani
