/*
 * Drives the app's device sync for a test and reports where it stands. Accepting an invite and
 * joining by code are started and answered at once, so a test follows them by asking "syncStatus"
 * repeatedly. Only the listening op waits, and just until its code is there. The removal ops at
 * the end work on the chat the caller looked up.
 */
#include "tests/e2e/peer_sync_ops.h"

#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/sync/device_sync_family.h"
#include "tests/e2e/peer_json.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace velkani::test {

bool PeerSyncOps::handles(const std::string& op)
{
    return op == "syncInvite" || op == "syncAccept" || op == "lanListen" || op == "lanJoin" || op == "syncCancel"
        || op == "syncStatus" || op == "deleteForMe" || op == "clearChat";
}

QCoro::Task<Json> PeerSyncOps::answer(Json request, Conversation* chat)
{
    const std::string op = request.value("op", "");
    DeviceSync& sync = m_state->deviceSync().run();
    if (op == "syncInvite") {
        // {"device"}: the invite goes out and the run waits for the answer.
        sync.startLinkedSync(qstr(request.value("device", "")), u"Linux PC"_s);
        co_return Json { { "sid", sync.syncSessionId().toStdString() } };
    }
    if (op == "syncAccept") {
        // The task is not awaited, as that would hold back the answer until it finished; dropping
        // a QCoro task does not cancel its coroutine.
        auto accepting = sync.acceptSyncInvite();
        Q_UNUSED(accepting);
        co_return Json { { "ok", true } };
    }
    if (op == "lanListen") {
        // {"code"} once it shows; the wait for a device goes on.
        auto listening = sync.startLanSyncListen();
        const std::optional<QString> code = co_await std::move(listening);
        // The reason comes from the run's state; "busy" is given when there is no state or it
        // holds no error.
        if (!code)
            co_return failure(sync.syncState() ? sync.syncState()->error.value_or(u"busy"_s) : u"busy"_s);
        co_return Json { { "code", code->toStdString() } };
    }
    if (op == "lanJoin") {
        // {"code"}: the join runs on after the answer.
        auto joining = sync.startLanSyncScan(qstr(request.value("code", "")));
        Q_UNUSED(joining);
        co_return Json { { "ok", true } };
    }
    if (op == "syncCancel") {
        sync.cancelSync();
        co_return Json { { "ok", true } };
    }
    if (op == "syncStatus")
        co_return status();
    // Checked only here, since the sync ops above work without a chat.
    if (!chat)
        co_return failure(u"no such chat"_s);
    if (op == "clearChat") {
        m_state->chats().clearChat(*chat);
        co_return Json { { "ok", true } };
    }
    // "deleteForMe" {"wireId"}.
    const QString wire = qstr(request.value("wireId", ""));
    for (const Message& message : chat->messages()) {
        if (message.wireId() == wire) {
            // Returns right after the removal, because the list being walked may have changed.
            m_state->messages().deleteForMe(*chat, message);
            co_return Json { { "ok", true } };
        }
    }
    co_return failure(u"no such message"_s);
}

Json PeerSyncOps::status() const
{
    const DeviceSync& sync = m_state->deviceSync().run();
    Json files = Json::array();
    const std::optional<QString> folder = VelkaniStorage::instance().dirFor(u"tmp");
    // Plain files only: subfolders and hidden files are not listed.
    for (const QString& name : QDir(folder.value_or(QString())).entryList(QDir::Files))
        files.push_back(name.toStdString());
    Json out { { "busy", sync.syncBusy() }, { "invite", m_state->values().pendingSyncInvite.value_or(Json()) },
        { "tmp", std::move(files) } };
    // Without a run these keys are absent rather than null, so a test must allow for a missing
    // "stage"; "busy", "invite" and "tmp" are there either way.
    if (const std::optional<DeviceSyncState>& run = sync.syncState()) {
        out.update(Json { { "stage", syncStageName(run->stage).toStdString() }, { "error", optionalText(run->error) },
            { "mode", run->mode.toStdString() }, { "label", run->label.toStdString() },
            { "code", optionalText(run->code) }, { "takenHere", run->takenHere }, { "takenThere", run->takenThere } });
    }
    return out;
}

} // namespace velkani::test
