/*
 * Writes the call log or the call records as CSV into the tmp folder and hands the result to the
 * share sheet. The text builders work on plain values, while the two export coroutines fetch the
 * data, write the file and wait for sharing to end. A records export also shares plain copies of
 * the recordings that may leave the app. A TmpFiles object owns every file made, so they are
 * removed when the coroutine ends, however it ends. Exceptions are caught and logged.
 */
#include "app/screens/calls/calls_export.h"

#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/platform/share_sheet.h"
#include "app/screens/calls/call_records_rules.h"
#include "app/screens/calls/calls_log_rules.h"
#include "app/screens/calls/calls_names.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/util/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQuickItem>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString exportText(const Json& entry, const char* key)
{
    const auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// A missing or non-number value reads as 0, so a line is still written for an incomplete entry.
qint64 exportInt(const Json& entry, const char* key)
{
    const auto found = entry.find(key);
    return found != entry.end() && found->is_number() ? found->get<qint64>() : 0;
}

bool writeExportText(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The write result needs no check of its own: QSaveFile remembers a failed write and commit
    // then returns false. The target path only appears on a successful commit.
    file.write(text.toUtf8());
    return file.commit();
}

// Removes every file it was handed when it goes, in the order handed.
class TmpFiles {
public:
    ~TmpFiles()
    {
        for (const QString& path : m_paths)
            VelkaniStorage::instance().disposeTmp(path);
    }
    void add(const QString& path) { m_paths.append(path); }

private:
    QStringList m_paths;
};

QString exportDate()
{
    // The first ten characters of the local ISO time are its date: 2024-03-05T14:07:09.120 gives
    // 2024-03-05.
    return CallsExport::localIso(Clock::instance().nowMs()).left(10);
}

QCoro::Task<> shareExport(QQuickItem* context, QList<ShareFile> files, QString subject)
{
    ShareRequest request;
    request.subject = std::move(subject);
    request.files = std::move(files);
    auto sharing = shareThroughSheet(context, std::move(request));
    co_await std::move(sharing);
}

} // namespace

QString CallsExport::quoted(const QString& field)
{
    QString inner = field;
    // Doubling inner quotes keeps the field whole in CSV, so Ann "A" becomes "Ann ""A""". Commas
    // and line breaks inside the outer quotes need no change.
    inner.replace(u'"', u"\"\""_s);
    return u'"' + inner + u'"';
}

QString CallsExport::localIso(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
}

QString CallsExport::callLogCsv(
    const std::vector<CallLogEntry>& log, const std::function<QString(const CallLogEntry&)>& nameOf)
{
    QString text = kLogHeader + u'\n';
    for (const CallLogEntry& entry : log) {
        // The order of the columns has to stay in step with kLogHeader.
        text += localIso(entry.ts) + u',' + quoted(nameOf(entry)) + u','
            + (entry.incoming ? u"incoming"_s : u"outgoing"_s) + u',' + CallsLogRules::exportOutcome(entry) + u','
            + (entry.video ? u"yes"_s : u"no"_s) + u',' + QString::number(entry.duration) + u'\n';
    }
    return text;
}

QString CallsExport::callRecordsCsv(const std::vector<RecordExportLine>& lines)
{
    QString text = kRecordsHeader + u'\n';
    for (const RecordExportLine& line : lines) {
        // The length is exported in whole seconds: an ms of 95999 becomes 95.
        text += quoted(line.file) + u',' + quoted(line.handle) + u',' + localIso(exportInt(line.entry, "ts")) + u','
            + QString::number(exportInt(line.entry, "ms") / 1000) + u',' + quoted(line.summary) + u'\n';
    }
    return text;
}

QCoro::Task<> CallsExport::exportCallLog(QQuickItem* context, AppState* state)
{
    const std::optional<QString> tmp = VelkaniStorage::instance().dirFor(u"tmp");
    if (!tmp || !state)
        co_return;
    const QPointer<QQuickItem> screen = context;
    // Declared outside the try so that it outlives the wait for the share sheet and still removes
    // the file after an exception.
    TmpFiles made;
    try {
        const QString date = exportDate();
        const QString path = *tmp + u"/velkani-call-log-"_s + date + u".csv"_s;
        // The state is read in full before the only wait below, so it needs no guard here, unlike
        // in exportCallRecords.
        const QString text = callLogCsv(
            state->storeBacked().callLog, [state](const CallLogEntry& e) { return callNameOf(*state, e); });
        // Registered before writing, so a failed write is cleaned up too.
        made.add(path);
        if (!writeExportText(path, text))
            throw std::runtime_error("call log file not written");
        auto sharing = shareExport(screen, { ShareFile { path, u"text/csv"_s } }, u"Velkani call log "_s + date);
        co_await std::move(sharing);
    } catch (const std::exception& error) {
        EventLog::instance().log(u"call"_s, u"log_export_failed"_s, Json { { "error", error.what() } });
    }
}

QCoro::Task<> CallsExport::exportCallRecords(QQuickItem* context, AppState* state, QString search)
{
    const std::optional<QString> tmp = VelkaniStorage::instance().dirFor(u"tmp");
    if (!tmp || !state)
        co_return;
    const QPointer<QQuickItem> screen = context;
    // Making copies suspends this coroutine, and the state can go away meanwhile; it is checked
    // again after each wait.
    const QPointer<AppState> s = state;
    // This is an own list of recordings, so changes to the stored ones during the waits do not
    // disturb the loop.
    const auto recordings = CallRecordsRules::filtered(*state, search);
    if (recordings.empty()) {
        if (screen)
            showVelkaniSnack(screen, { .text = u"No call records to export."_s });
        co_return;
    }
    TmpFiles made;
    try {
        const QString date = exportDate();
        std::vector<RecordExportLine> lines;
        QList<ShareFile> copies;
        for (const auto& [key, entry] : recordings) {
            if (!s)
                co_return;
            RecordExportLine line { .entry = entry };
            line.handle = recordingHandle(*s, entry);
            // A record-only entry gets a line with its handle, date and length, but no copy is
            // made and its summary is left out.
            if (entry.value("nx", false)) {
                line.file = u"record only, kept in Velkani"_s;
            } else {
                auto copying = s->calls().recordings().recordingPlainCopy(key, true);
                const std::optional<QString> copy = co_await std::move(copying);
                if (!s)
                    co_return;
                // Without a copy the line is still written, with an empty file name and any
                // summary.
                if (copy) {
                    made.add(*copy);
                    copies.append(ShareFile { *copy, exportText(entry, "ct") });
                    line.file = QFileInfo(*copy).fileName();
                }
                CallTranscripts& transcripts = s->calls().transcripts();
                if (const std::optional<QString> transcript = transcripts.transcriptForRecording(key)) {
                    const QString summary = transcripts.summaryFor(*transcript).value_or(QString());
                    if (!summary.trimmed().isEmpty())
                        line.summary = summary;
                }
            }
            lines.push_back(std::move(line));
        }
        const QString path = *tmp + u"/velkani-call-records-"_s + date + u".csv"_s;
        made.add(path);
        if (!writeExportText(path, callRecordsCsv(lines)))
            throw std::runtime_error("call records file not written");
        // Puts the CSV ahead of the recordings in the shared list.
        copies.prepend(ShareFile { path, u"text/csv"_s });
        auto sharing = shareExport(screen, std::move(copies), u"Velkani call records "_s + date);
        co_await std::move(sharing);
    } catch (const std::exception& error) {
        EventLog::instance().log(u"call"_s, u"records_export_failed"_s, Json { { "error", error.what() } });
    }
}

} // namespace velkani
