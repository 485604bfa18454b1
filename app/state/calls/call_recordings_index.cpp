// The recording index as the screens use it: the list, lookups, plain
// copies under the no-export rule, rename and delete, and the settings that
// belong to recording.

#include "app/calls/call_engine.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/calls/call_indexes.h"
#include "app/state/calls/call_recordings.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The pointer leads into the index itself, not to a copy, so it must not be used once the entry
// may have been erased, for example after a wait.
const Json* entryOf(const QString& key)
{
    const auto& index = VelkaniStorage::instance().recordingIndex;
    const auto found = index.find(key);
    return found == index.end() || !found->second.is_object() ? nullptr : &found->second;
}

// No value means the field is missing or isn't text; an empty string that was stored comes back as
// an empty string.
std::optional<QString> textOf(const Json& entry, const char* field)
{
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_string())
        return std::nullopt;
    return qstr(found->get<std::string>());
}

// Only a stored boolean true counts: a missing field, or a number such as 1, reads as false.
bool flagOf(const Json& entry, const char* field)
{
    const auto found = entry.find(field);
    return found != entry.end() && found->is_boolean() && found->get<bool>();
}

qint64 tsOf(const Json& entry)
{
    const auto found = entry.find("ts");
    return found != entry.end() && found->is_number_integer() ? found->get<qint64>() : 0;
}

} // namespace

std::vector<std::pair<QString, Json>> CallRecordings::callRecordings() const
{
    std::vector<std::pair<QString, Json>> list;
    for (const auto& [key, entry] : VelkaniStorage::instance().recordingIndex) {
        if (entry.is_object())
            list.emplace_back(key, entry);
    }
    // Entries with an equal "ts" keep the order they have in the index, because the sort is
    // stable.
    std::stable_sort(
        list.begin(), list.end(), [](const auto& a, const auto& b) { return tsOf(a.second) > tsOf(b.second); });
    return list;
}

std::optional<QString> CallRecordings::recordingPath(const QString& name) const
{
    // The name becomes part of a file path, so one that plainIndexName() turns down gets no path
    // at all.
    if (!plainIndexName(name))
        return std::nullopt;
    return VelkaniStorage::instance().sealedBlobPath(u"recordings", name);
}

bool CallRecordings::recordingIsVideo(const QString& key) const
{
    const Json* entry = entryOf(key);
    return entry && textOf(*entry, "ct") == u"video/mp4"_s;
}

bool CallRecordings::recordingNoExport(const QString& key) const
{
    const Json* entry = entryOf(key);
    return entry && flagOf(*entry, "nx");
}

QCoro::Task<std::optional<QByteArray>> CallRecordings::recordingThumb(QString key)
{
    const Json* entry = entryOf(key);
    if (!entry)
        co_return std::nullopt;
    const std::optional<QString> thumb = textOf(*entry, "thumb");
    // The thumbnail's name comes from the entry and goes through the same name check as a
    // recording's key.
    const std::optional<QString> path = thumb ? recordingPath(*thumb) : std::nullopt;
    if (!path)
        co_return std::nullopt;
    // The thumbnail has a key of its own, "tk". Everything needed from the entry is read before
    // the wait, so a deletion meanwhile can't leave a dangling pointer in use.
    auto reading = VelkaniStorage::instance().readSealed(*path, textOf(*entry, "tk"));
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<QString>> CallRecordings::recordingPlainCopy(QString key, bool exportCopy)
{
    const Json* entry = entryOf(key);
    // An unknown key gives no path, so past the check below the entry pointer is known to be set.
    const std::optional<QString> path = entry ? recordingPath(key) : std::nullopt;
    if (!path)
        co_return std::nullopt;
    // Decided before any copying, so a refused export leaves no plain file behind in "tmp".
    if (exportCopy && flagOf(*entry, "nx")) {
        logState(u"call", u"rec_export_refused");
        co_return std::nullopt;
    }
    // A missing "ct" becomes empty text and falls through to the last choice, "call.m4a".
    const QString type = textOf(*entry, "ct").value_or(QString());
    const QString name
        = type == u"video/mp4"_s ? u"call.mp4"_s : (type == u"audio/wav"_s ? u"call.wav"_s : u"call.m4a"_s);
    auto copying = VelkaniStorage::instance().tmpPlainCopy(*path, textOf(*entry, "k"), name);
    co_return co_await std::move(copying);
}

QCoro::Task<> CallRecordings::renameRecording(QString key, QString label)
{
    auto& index = VelkaniStorage::instance().recordingIndex;
    const auto found = index.find(key);
    if (found == index.end() || !found->second.is_object())
        co_return;
    const QString trimmed = label.trimmed();
    // A blank label removes the field, so no entry ever gets an empty label from here.
    if (trimmed.isEmpty())
        found->second.erase("label");
    else
        found->second["label"] = trimmed;
    saveIndex();
    logState(u"call", u"rec_renamed");
    notify();
}

QCoro::Task<> CallRecordings::deleteRecording(QString key)
{
    VelkaniStorage& storage = VelkaniStorage::instance();
    auto& index = storage.recordingIndex;
    const auto found = index.find(key);
    if (found == index.end())
        co_return;
    int transcripts = 0;
    // Erasing invalidates the current iterator, so the loop goes on from the one erase() returns
    // and steps forward itself only when it keeps the entry.
    for (auto it = storage.transcriptIndex.begin(); it != storage.transcriptIndex.end();) {
        if (it->second.is_object() && it->second.value("rec", std::string()) == key.toStdString()) {
            // An entry whose name fails the check still leaves the index, but no file is touched
            // for it.
            if (plainIndexName(it->first))
                storage.deleteSealed(storage.sealedBlobPath(u"transcripts", it->first));
            it = storage.transcriptIndex.erase(it);
            ++transcripts;
        } else {
            ++it;
        }
    }
    if (transcripts > 0)
        saveTranscripts();
    // The files go before the index entry, because the thumbnail's name can only be read from that
    // entry. The iterator found above is still valid: the loop changed only the transcript index.
    storage.deleteSealed(recordingPath(key));
    if (found->second.is_object()) {
        if (const std::optional<QString> thumb = textOf(found->second, "thumb"))
            storage.deleteSealed(recordingPath(*thumb));
    }
    index.erase(found);
    saveIndex();
    logState(u"call", u"rec_deleted");
    notify();
}

QCoro::Task<> CallRecordings::setBlockCallRecording(bool blocked)
{
    m_hooks.recordings.blockRecording() = blocked;
    saveDetached(m_hooks.settings->saveBlockCallRec(blocked));
    logState(u"call", blocked ? u"block_rec_on" : u"block_rec_off");
    CallEngine& engine = m_hooks.engine();
    // The peer is told only while a call is active; at other times the choice is just kept and
    // saved.
    if (engine.phase() == CallPhase::active && engine.session()) {
        m_sendCallCtl(engine.session()->peer,
            Json { { "op", "call" }, { "kind", "rec_policy" }, { "callId", engine.session()->callId },
                { "blocked", blocked } });
    }
    notify();
    co_return;
}

bool CallRecordings::callToolOn(const QString& tool) const
{
    // The set holds the tools that are switched off, so a tool that was never set counts as on.
    return !m_hooks.recordings.toolsOff().contains(tool);
}

QCoro::Task<> CallRecordings::setCallTool(QString tool, bool on)
{
    QSet<QString>& off = m_hooks.recordings.toolsOff();
    if (on)
        off.remove(tool);
    else
        off.insert(tool);
    // A QSet has no fixed order; sorting makes the same set give the same saved text, so "b" and
    // "a" are stored as "a,b".
    QStringList names(off.begin(), off.end());
    names.sort();
    saveDetached(m_hooks.settings->saveCallToolsOff(names.join(u',')));
    notify();
    co_return;
}

// Like the two savers below, writes the whole index, turned into text at this moment, without
// waiting for the save. Callers must therefore finish their change to the index first.
void CallRecordings::saveIndex()
{
    saveDetached(m_hooks.settings->saveRecIndex(indexText(VelkaniStorage::instance().recordingIndex)));
}

void CallRecordings::saveTranscripts()
{
    saveDetached(m_hooks.settings->saveTranscripts(indexText(VelkaniStorage::instance().transcriptIndex)));
}

void CallRecordings::saveNotes()
{
    saveDetached(m_hooks.settings->saveCallNotes(indexText(VelkaniStorage::instance().callNotes)));
}

} // namespace velkani
