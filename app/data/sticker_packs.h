#pragma once

// StickerPackFile: signed sticker and reaction pack files.
//
// Envelope: "VLKPK1\n", a 64-byte Ed25519 signature by the pack publisher
// over the payload, then the payload (at least 4 bytes). Payload: a 4-byte
// big-endian manifest length L, the UTF-8 JSON manifest, then the data area
// holding the packed files at the offsets the manifest names.
//
// A pack is checked whole (envelope, manifest, every entry's name and bounds)
// before anything is written; its files are then written into a private
// folder beside the packs and moved into "stickers/<id>" of the file store,
// so a refused pack leaves nothing behind. Files of the same names are
// replaced; other files of an installed pack stay.
//
// Failures are StickerPackError carrying the finished English sentence that
// screens show; a manifest that is not valid UTF-8 or JSON fails with the
// decoder's error, a non-numeric offset or length with the JSON type error.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>

namespace velkani {

class StickerPackError : public std::runtime_error {
public:
    explicit StickerPackError(const QString& sentence) : std::runtime_error(sentence.toStdString()) { }
    QString sentence() const { return QString::fromStdString(what()); }
};

struct InstalledPack {
    QString id;
    QString name;
    int files = 0;
};

class StickerPackFile {
public:
    static constexpr qsizetype kHeaderBytes = 71;
    static constexpr qsizetype kMinimumBytes = 75;

    // The publisher key packs are checked against: a build setting.
    static const PublicKey32& publisherKey();

    // The payload after checking length and magic (not the signature).
    static QByteArray payloadOf(const QByteArray& bytes);
    static QByteArray verifiedPayload(const QByteArray& bytes, const PublicKey32& publisher = publisherKey());
    static InstalledPack install(const QByteArray& bytes, const PublicKey32& publisher = publisherKey());
    static InstalledPack installVerified(const QByteArray& payload);

    static bool _startsWith(const QByteArray& bytes, const QByteArray& prefix);
};

} // namespace velkani
