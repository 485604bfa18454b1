#include "app/state/chats/chat_export_downloads.h"

#include "app/state/app_state.h"
#include "app/state/chats/chat_export_files.h"
#include "app/state/media/media_access_downloads.h"
#include "app/util/worker.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

std::pair<QString, QString> DownloadsText::nameParts(const QString& fileName)
{
    const QString clean = ExportFiles::keepOnly(fileName, u"_.- ");
    const qsizetype dot = clean.lastIndexOf(u'.');
    if (dot <= 0)
        return { clean, u".txt"_s };
    return { clean.left(dot), clean.mid(dot) };
}

QCoro::Task<std::optional<QString>> DownloadsText::write(AppState& state, QString fileName, QString text)
{
    const QPointer<AppState> guard(&state);
    MediaAccessDownloads::Outcome outcome { std::nullopt, u"no_downloads"_s };
    if (const std::optional<QString> folder = MediaAccessDownloads::downloadsFolder()) {
        auto job = [folder = *folder, parts = nameParts(fileName), bytes = text.toUtf8()] {
            return MediaAccessDownloads::createFree(folder, parts.first, parts.second,
                [&bytes](QFile& file) { return file.write(bytes) == bytes.size() && file.flush(); });
        };
        auto running = runOnWorker(std::move(job));
        outcome = co_await std::move(running);
    }
    if (!guard)
        co_return std::nullopt;
    if (!outcome.path) {
        guard->_log(u"error"_s, u"export_text_fail"_s, Json { { "err", outcome.err } });
        co_return std::nullopt;
    }
    guard->_log(u"data"_s, u"export_text_ok"_s, Json { { "bytes", text.size() } });
    co_return outcome.path;
}

} // namespace velkani
