#include "app/state/calls/call_notes.h"

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/calls/calls_hooks.h"
#include "app/util/clock.h"

#include <QRandomGenerator>

#include <algorithm>

namespace velkani {

namespace {

QString storedTitle(const QString& title)
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Call note") : trimmed;
}

std::map<QString, Json>& notes()
{
    return VelkaniStorage::instance().callNotes;
}

} // namespace

std::vector<std::pair<QString, Json>> CallNotes::callNotes() const
{
    std::vector<std::pair<QString, Json>> out(notes().begin(), notes().end());
    std::stable_sort(out.begin(), out.end(),
        [](const auto& a, const auto& b) { return a.second.value("ts", qint64(0)) > b.second.value("ts", qint64(0)); });
    return out;
}

std::optional<QString> CallNotes::noteForCall(const QString& callKey) const
{
    for (const auto& [key, note] : callNotes())
        if (note.value("call", std::string()) == callKey.toStdString())
            return key;
    return std::nullopt;
}

std::optional<Json> CallNotes::note(const QString& id) const
{
    const auto found = notes().find(id);
    return found == notes().end() ? std::nullopt : std::optional<Json>(found->second);
}

QString CallNotes::addCallNote(
    const QString& body, const std::optional<QString>& call, const std::optional<QString>& rec, const QString& title)
{
    const qint64 nowMs = Clock::instance().nowMs();
    const QString key = QStringLiteral("note_%1_%2").arg(nowMs * 1000).arg(QRandomGenerator::global()->generate());
    Json note { { "title", storedTitle(title).toStdString() }, { "body", body.toStdString() }, { "ts", nowMs } };
    if (call)
        note["call"] = call->toStdString();
    if (rec)
        note["rec"] = rec->toStdString();
    notes()[key] = std::move(note);
    persist();
    EventLog::instance().log(u"call", u"note_added");
    m_hooks.notify();
    return key;
}

void CallNotes::updateCallNote(const QString& id, const QString& body, const QString& title)
{
    const auto found = notes().find(id);
    if (found == notes().end())
        return;
    found->second["title"] = storedTitle(title).toStdString();
    found->second["body"] = body.toStdString();
    persist();
    m_hooks.notify();
}

void CallNotes::deleteCallNote(const QString& id)
{
    if (notes().erase(id) == 0)
        return;
    persist();
    EventLog::instance().log(u"call", u"note_deleted");
    m_hooks.notify();
}

void CallNotes::persist()
{
    Json out = Json::object();
    for (const auto& [key, value] : notes())
        out[key.toStdString()] = value;
    auto saving = m_hooks.settings->saveCallNotes(QString::fromStdString(out.dump()));
    Q_UNUSED(saving);
}

} // namespace velkani
