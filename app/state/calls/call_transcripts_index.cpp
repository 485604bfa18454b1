// The transcript index as the screens use it: lookups, the text, summaries,
// edits, renames and deletes.

#include "app/data/velkani_storage.h"
#include "app/l10n/lang.h"
#include "app/safety/extractive_summary.h"
#include "app/state/calls/call_indexes.h"
#include "app/state/calls/call_transcripts.h"
#include "app/state/calls/transcript_languages.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

std::map<QString, Json>& transcripts()
{
    return VelkaniStorage::instance().transcriptIndex;
}

// Gives a pointer into the live index, so writing through it changes the stored entry. An entry
// that is not a JSON object counts as missing, which lets callers set fields without checking. The
// pointer is good only until the entry is erased, so coroutines must look the key up again after a
// wait.
Json* transcriptEntry(const QString& key)
{
    const auto found = transcripts().find(key);
    return found == transcripts().end() || !found->second.is_object() ? nullptr : &found->second;
}

// A field that is absent or holds something other than a string, such as a number or null, gives
// none; the type is checked first because get<std::string>() throws on other types.
std::optional<QString> textAt(const Json& entry, const char* field)
{
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_string())
        return std::nullopt;
    return qstr(found->get<std::string>());
}

// The file of a transcript key; none for a key that is no plain file name
// or before the store has a root.
std::optional<QString> transcriptPath(const QString& key)
{
    if (!plainIndexName(key))
        return std::nullopt;
    return VelkaniStorage::instance().sealedBlobPath(u"transcripts", key);
}

// The presence of "from" is what tells a translation from a source transcript; its value is not
// looked at here. The map is walked in key order, so with several matches the smallest key wins:
// "tr-1000.txt.enc" comes before "tr-2000.txt.enc". An entry without "rec" matches no recording.
std::optional<QString> firstFor(const QString& rec, bool translation)
{
    for (const auto& [key, entry] : transcripts()) {
        if (entry.is_object() && textAt(entry, "rec") == rec && entry.contains("from") == translation)
            return key;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> CallTranscripts::transcriptForRecording(const QString& rec) const
{
    return firstFor(rec, false);
}

std::optional<QString> CallTranscripts::translationForRecording(const QString& rec) const
{
    return firstFor(rec, true);
}

QCoro::Task<std::optional<QString>> CallTranscripts::transcriptText(QString key)
{
    const Json* entry = transcriptEntry(key);
    const std::optional<QString> path = entry ? transcriptPath(key) : std::nullopt;
    if (!path)
        co_return std::nullopt;
    // The media key is taken from the entry before the wait, and entry is not touched after it, so
    // a delete in between leaves no dangling read. Nothing of this object is used after the wait
    // either, which is why there is no life check.
    auto reading = VelkaniStorage::instance().readSealed(*path, textAt(*entry, "k"));
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return std::nullopt;
    // The whole file is decoded in one go. Stateless makes a sequence cut off at the end an error
    // instead of something held back for a next chunk. decode() works lazily, so hasError() means
    // something only once the result has become a QString.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        co_return std::nullopt;
    co_return text;
}

std::optional<QString> CallTranscripts::transcriptLabel(const QString& key) const
{
    const Json* entry = transcriptEntry(key);
    const std::optional<QString> label = entry ? textAt(*entry, "label") : std::nullopt;
    if (!label || label->trimmed().isEmpty())
        return std::nullopt;
    return label->trimmed();
}

std::optional<QString> CallTranscripts::transcriptLanguageName(const QString& key) const
{
    const Json* entry = transcriptEntry(key);
    const std::optional<QString> lang = entry ? textAt(*entry, "lang") : std::nullopt;
    if (!lang)
        return std::nullopt;
    return TranscriptLanguages::languageName(*lang);
}

// A blank summary reads as none, but one with text comes back untrimmed, as it was typed. If the
// user clears a summary, the next summarizeTranscript therefore makes a new one.
std::optional<QString> CallTranscripts::summaryFor(const QString& key) const
{
    const Json* entry = transcriptEntry(key);
    const std::optional<QString> summary = entry ? textAt(*entry, "summary") : std::nullopt;
    if (!summary || summary->trimmed().isEmpty())
        return std::nullopt;
    return summary;
}

// Tries three sources in order: the stored summary, the host's summariser, then key lines picked
// from the text. Whichever of the last two answers is written to the entry together with its kind,
// so a later call returns it without reading the file.
QCoro::Task<std::optional<QString>> CallTranscripts::summarizeTranscript(QString key)
{
    const Json* entry = transcriptEntry(key);
    if (!entry)
        co_return std::nullopt;
    if (std::optional<QString> stored = summaryFor(key))
        co_return stored;
    // Copied out now because the entry may be erased during the waits below. Lower case lets a tag
    // such as "EN-us" pass the prefix test.
    const QString lang = textAt(*entry, "lang").value_or(QString()).toLower();
    const LifeToken::Watch life = m_life.watch();
    auto reading = transcriptText(key);
    const std::optional<QString> text = co_await std::move(reading);
    if (life.gone() || !text || text->trimmed().isEmpty())
        co_return std::nullopt;
    std::optional<QString> summary;
    QString kind = u"genai"_s;
    // Other languages, and entries with no language, skip the host and go straight to key lines.
    if (lang.startsWith(u"en"_s) || lang.startsWith(u"ja"_s) || lang.startsWith(u"ko"_s)) {
        auto asking = m_hooks.transcripts.summarize(*text);
        summary = co_await std::move(asking);
        if (life.gone())
            co_return std::nullopt;
    }
    // Reached when the host was not asked or gave no answer. Lines "A" and "B" become "• A\n• B",
    // and the kind changes to "keylines" to show where the text came from.
    if (!summary) {
        const QStringList lines = ExtractiveSummary::keyLines(*text);
        if (lines.isEmpty())
            co_return std::nullopt;
        QStringList bulleted;
        for (const QString& line : lines)
            bulleted.append(u"• "_s + line);
        summary = bulleted.join(u'\n');
        kind = u"keylines"_s;
    }
    // The transcript may have gone while the summary was made.
    Json* stillThere = transcriptEntry(key);
    // A summary whose transcript is gone is dropped, not returned, since there is no entry left to
    // hold it.
    if (!stillThere)
        co_return std::nullopt;
    (*stillThere)["summary"] = *summary;
    (*stillThere)["summaryKind"] = kind;
    saveIndex();
    notify();
    co_return summary;
}

// The "edited" kind marks the text as the user's. Text that is not blank is from then on what
// summarizeTranscript returns, without asking the host. An unknown key is ignored, with no save or
// notify.
void CallTranscripts::updateSummary(const QString& key, const QString& text)
{
    Json* entry = transcriptEntry(key);
    if (!entry)
        return;
    (*entry)["summary"] = text;
    (*entry)["summaryKind"] = "edited";
    saveIndex();
    notify();
}

QCoro::Task<std::optional<QString>> CallTranscripts::updateTranscriptText(QString key, QString text)
{
    const std::optional<QString> path = transcriptEntry(key) ? transcriptPath(key) : std::nullopt;
    if (!path)
        co_return tx(u"No such transcript."_s);
    // Two edits of one transcript would share the spare file below.
    if (m_editing.contains(key))
        co_return tx(u"Could not store the transcript."_s);
    VelkaniStorage& storage = VelkaniStorage::instance();
    // Sealed beside the old file and renamed over it only once whole: until
    // then the old file and its key in the index still open the old text.
    const QString spareName = key + u".new"_s;
    const LifeToken::Watch life = m_life.watch();
    // Set before the first wait, so a second edit that starts while this one is sealing is turned
    // away by the check above.
    m_editing.insert(key);
    std::optional<SealedFile> sealed;
    // A write error leaves sealed empty and is handled with the other failures below, so the
    // bookkeeping in between runs either way.
    try {
        auto sealing = storage.sealAndWrite(u"transcripts"_s, spareName, text.toUtf8());
        sealed = co_await std::move(sealing);
    } catch (const StorageWriteError&) {
    }
    // Must come before the next line, which touches a member.
    if (life.gone())
        co_return std::nullopt;
    // Cleared ahead of the success and failure paths, so a failed write does not block the next
    // edit.
    m_editing.remove(key);
    // A transcript deleted meanwhile is not brought back.
    Json* entry = transcriptEntry(key);
    // The error_code form of rename reports failure without throwing. If no rename is tried it
    // stays clear, so the test below also has to look at sealed and entry.
    std::error_code renameError;
    if (sealed && entry)
        std::filesystem::rename(sealed->path.toStdString(), path->toStdString(), renameError);
    // Covers a failed write, a transcript deleted during sealing and a failed rename. In the last
    // two the spare file may be on disk and is removed, as no index entry names it.
    if (!sealed || !entry || renameError) {
        if (sealed && QFileInfo(sealed->path).isFile())
            QFile::remove(sealed->path);
        co_return tx(u"Could not store the transcript."_s);
    }
    // After the rename the spare path names nothing and the final path holds new bytes under a new
    // key, so both are evicted. The "chars" field below counts UTF-16 units, so one emoji outside
    // the basic plane adds 2.
    storage.evict(sealed->path);
    storage.evict(*path);
    (*entry)["k"] = sealed->keyB64;
    (*entry)["chars"] = text.size();
    (*entry)["edited"] = Clock::instance().nowMs();
    saveIndex();
    notify();
    co_return std::nullopt;
}

void CallTranscripts::renameTranscript(const QString& key, const QString& label)
{
    Json* entry = transcriptEntry(key);
    if (!entry)
        return;
    const QString trimmed = label.trimmed();
    // Since naming also overwrites the title, clearing the label does not bring an earlier title
    // back: after "Dentist" and then a blank, the title is still "Dentist".
    if (trimmed.isEmpty()) {
        entry->erase("label");
    } else {
        (*entry)["label"] = trimmed;
        (*entry)["title"] = trimmed;
    }
    saveIndex();
    logState(u"call", u"transcript_renamed", Json::object());
    notify();
}

void CallTranscripts::deleteTranscript(const QString& key)
{
    // Names are gathered first and erased afterwards, because erasing inside the range loop would
    // invalidate its iterator. Translations are found by a "from" equal to this key, one level
    // deep.
    QStringList gone { key };
    for (const auto& [other, entry] : transcripts()) {
        if (entry.is_object() && textAt(entry, "from") == key)
            gone.append(other);
    }
    VelkaniStorage& storage = VelkaniStorage::instance();
    int removed = 0;
    for (const QString& name : gone) {
        storage.deleteSealed(transcriptPath(name));
        // Counts index entries, not files: a transcript with two translations logs 3, and an
        // unknown key with none logs 0.
        removed += int(transcripts().erase(name));
    }
    saveIndex();
    logState(u"call", u"transcript_deleted", Json { { "n", removed } });
    notify();
}

} // namespace velkani
