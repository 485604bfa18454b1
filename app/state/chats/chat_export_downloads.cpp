/*
 * Writes a text into Downloads under a cleaned name and gives back the path. The name and the
 * bytes are prepared on the calling thread, a worker creates the file, and the result is judged
 * and logged after the return. A missing folder and a failed write take the same way out, as an
 * outcome without a path.
 */
#include "app/state/chats/chat_export_downloads.h"

#include "app/state/chats/chat_export_files.h"
#include "app/state/common/state_log.h"
#include "app/state/media/media_access_downloads.h"
#include "app/util/worker.h"

using namespace Qt::StringLiterals;

namespace velkani {

std::pair<QString, QString> DownloadsText::nameParts(const QString& fileName)
{
    const QString clean = ExportFiles::keepOnly(fileName, u"_.- ");
    const qsizetype dot = clean.lastIndexOf(u'.');
    // Covers both no dot (-1) and a dot in first place (0): "notes" gives "notes" and ".txt",
    // ".env" gives ".env" and ".txt". Otherwise the last dot splits, so "a.tar.gz" gives "a.tar"
    // and ".gz".
    if (dot <= 0)
        return { clean, u".txt"_s };
    return { clean.left(dot), clean.mid(dot) };
}

QCoro::Task<std::optional<QString>> DownloadsText::write(LifeToken::Watch life, QString fileName, QString text)
{
    // This starting value is what remains, and is logged, when there is no Downloads folder.
    MediaAccessDownloads::Outcome outcome { std::nullopt, u"no_downloads"_s };
    if (const std::optional<QString> folder = MediaAccessDownloads::downloadsFolder()) {
        // The job owns copies of all it needs, because it runs on another thread and must not
        // reach into this coroutine.
        auto job = [folder = *folder, parts = nameParts(fileName), bytes = text.toUtf8()] {
            // A short write or a failed flush counts as a failure, so a full disk is not reported
            // as success. The inner function may refer to the bytes because they belong to the job
            // around it.
            return MediaAccessDownloads::createFree(folder, parts.first, parts.second,
                [&bytes](QFile& file) { return file.write(bytes) == bytes.size() && file.flush(); });
        };
        auto running = runOnWorker(std::move(job));
        outcome = co_await std::move(running);
    }
    // Once the state has ended the caller gets none and nothing is logged, even if the file was
    // written.
    if (life.gone())
        co_return std::nullopt;
    if (!outcome.path) {
        logState(u"error", u"export_text_fail", Json { { "err", outcome.err } });
        co_return std::nullopt;
    }
    logState(u"data", u"export_text_ok", Json { { "bytes", text.size() } });
    co_return outcome.path;
}

} // namespace velkani
