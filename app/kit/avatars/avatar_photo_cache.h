#pragma once

// The decrypted avatar photos shared by every avatar of the process: at most
// kLimit photos in insertion order (the oldest goes first), and one pending
// read per path however many avatars ask for it at once. Main thread only;
// lives as long as the process.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velkani {

class AvatarPhotoCache {
public:
    static constexpr int kLimit = 96;

    // How a load ended: with the bytes, with none (no key, no file, did not
    // open), or with a read that threw (logged; not worth retrying).
    struct Result {
        std::optional<QByteArray> bytes;
        bool threw = false;
    };
    using Done = std::function<void(const Result&)>;
    // Reads and opens one sealed file.
    using Reader = std::function<QCoro::Task<std::optional<QByteArray>>(QString path)>;

    static AvatarPhotoCache& instance();

    std::optional<QByteArray> cached(const QString& path) const;
    // Calls `done` at once from the cache, else when the path's one pending
    // read completes.
    void load(const QString& path, Done done);

    // Replaces the file store's reader (none restores it), for counting reads.
    void setReader(Reader reader);

private:
    AvatarPhotoCache();
    QCoro::Task<> read(QString path);
    void put(const QString& path, QByteArray bytes);

    std::vector<std::pair<QString, QByteArray>> m_cache;
    QHash<QString, std::vector<Done>> m_inflight;
    Reader m_reader;
};

} // namespace velkani
