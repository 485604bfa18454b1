/*
 * Passes a share to the installed sheet and removes its temporary files afterwards. The current
 * sheet is a single pointer shared by the whole process and not owned here. shareThroughSheet
 * reads it once, awaits the presentation and only then deletes, because the sheet may read the
 * files until it finishes.
 */
#include "app/platform/share_sheet.h"

#include "app/diag/event_log.h"

#include <QFile>
#include <utility>

namespace velkani {

namespace {

ShareSheet*& currentSheet()
{
    static ShareSheet* sheet = nullptr;
    return sheet;
}

void deleteTemporaries(const QList<ShareFile>& files)
{
    for (const ShareFile& file : files) {
        if (file.temporary)
            QFile::remove(file.path);
    }
}

} // namespace

ShareSheet* ShareSheet::current()
{
    return currentSheet();
}

ShareSheet* ShareSheet::setCurrent(ShareSheet* sheet)
{
    return std::exchange(currentSheet(), sheet);
}

QCoro::Task<bool> shareThroughSheet(QObject* context, ShareRequest request)
{
    // Copied first, because the request is moved into the sheet and the list is still needed for
    // the deletion.
    const QList<ShareFile> files = request.files;
    ShareSheet* sheet = ShareSheet::current();
    if (!sheet) {
        EventLog::instance().log(u"share", u"no_sheet");
        deleteTemporaries(files);
        co_return false;
    }
    bool shown = true;
    // Covers both the call and the wait, so a failure in either still reaches the deletion below.
    try {
        auto presenting = sheet->present(context, std::move(request));
        co_await std::move(presenting);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"share_failed", error);
        shown = false;
    }
    deleteTemporaries(files);
    co_return shown;
}

} // namespace velkani
