#pragma once

// Reading a backup archive back: which form an input has, where its sealed
// document lies, and the media files that follow it, each streamed from its
// byte range into the account's folders (they stay sealed with their own
// keys). Older inputs ("VLKB1\n", "VLKC1\n" or a bare sealed document) carry
// no media. Never holds more than one chunk of a media file in memory.

#include "app/util/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velkani {

// A range of the archive could not be read or a target could not be
// written; the text names no file.
class BackupReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BackupReader {
public:
    BackupReader() = delete;

    static constexpr QByteArrayView kOlderMagics[] = { "VLKB1\n", "VLKC1\n" };
    // The largest sealed document an archive may name, checked before it is read.
    static constexpr qint64 kMaxDocumentBytes = qint64(1) << 30;
    // Bytes of a media range copied at a time.
    static constexpr qint64 kCopyChunk = 1 << 20;

    static bool _startsWith(QByteArrayView bytes, QByteArrayView prefix);
    // The unsigned big-endian number in bytes 6 to 9; none when shorter.
    static std::optional<quint32> _u32beAt(QByteArrayView bytes);
    // The document length of an archive whose head is `head` and whose file
    // is `fileBytes` long, when 1 <= L <= 2^30 and the document fits the file.
    static std::optional<qint64> documentLength(QByteArrayView head, qint64 fileBytes);
    // The sealed document of an older input: the bytes after the first
    // older magic they begin with, else all of them.
    static QByteArray olderSealed(const QByteArray& bytes);

    // Conversation id -> message id -> path of the written file.
    using MediaPaths = std::map<QString, std::map<QString, QString>>;
    struct Placed {
        MediaPaths mediaPaths;
        // {"role", "who", "path", "k"} per written profile picture, in archive order.
        std::vector<Json> faces;
        int written = 0;
    };
    // The folder of a category ("media", "files", "profile", "recordings",
    // "transcripts"); none without a data root.
    using FolderOf = std::function<std::optional<QString>(const QString& category)>;
    struct Placement {
        FolderOf folderOf;
        // The device-sync placement: media and files under fresh "y" names,
        // existing recordings left alone.
        bool sync = false;
        // Microseconds since the epoch, for the fresh names.
        qint64 nowUs = 0;
    };
    // Places each entry of `media` from `offset` on: an entry without bytes
    // ("len" below 1) keeps the offset; one without a usable name or folder
    // is passed over. Outside sync a file of the same name is replaced only
    // by identical bytes; different bytes go under a fresh name. Throws
    // BackupReadError.
    static Placed placeMedia(QFile& archive, qint64 offset, const Json& media, const Placement& placement);

    // The name with every character outside A-Z a-z 0-9 _ . - turned into
    // "_"; empty for a name made only of dots.
    static QString safeName(const QString& name);
};

} // namespace velkani
