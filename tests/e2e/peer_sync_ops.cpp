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
    return op == "syncInvite" || op == "syncAccept" || op == "syncStatus" || op == "deleteForMe" || op == "clearChat";
}

Json PeerSyncOps::answer(const Json& request, Conversation* chat)
{
    const std::string op = request.value("op", "");
    DeviceSync& sync = m_state->deviceSync().run();
    if (op == "syncInvite") {
        // {"device"}: the invite goes out and the run waits for the answer.
        sync.startLinkedSync(qstr(request.value("device", "")), u"Linux PC"_s);
        return Json { { "sid", sync.syncSessionId().toStdString() } };
    }
    if (op == "syncAccept") {
        auto accepting = sync.acceptSyncInvite();
        Q_UNUSED(accepting);
        return Json { { "ok", true } };
    }
    if (op == "syncStatus")
        return status();
    if (!chat)
        return failure(u"no such chat"_s);
    if (op == "clearChat") {
        m_state->chats().clearChat(*chat);
        return Json { { "ok", true } };
    }
    // "deleteForMe" {"wireId"}.
    const QString wire = qstr(request.value("wireId", ""));
    for (const Message& message : chat->messages()) {
        if (message.wireId() == wire) {
            m_state->messages().deleteForMe(*chat, message);
            return Json { { "ok", true } };
        }
    }
    return failure(u"no such message"_s);
}

Json PeerSyncOps::status() const
{
    const DeviceSync& sync = m_state->deviceSync().run();
    Json files = Json::array();
    const std::optional<QString> folder = VelkaniStorage::instance().dirFor(u"tmp");
    for (const QString& name : QDir(folder.value_or(QString())).entryList(QDir::Files))
        files.push_back(name.toStdString());
    Json out { { "busy", sync.syncBusy() }, { "invite", m_state->values().pendingSyncInvite.value_or(Json()) },
        { "tmp", std::move(files) } };
    if (const std::optional<DeviceSyncState>& run = sync.syncState()) {
        out.update(Json { { "stage", syncStageName(run->stage).toStdString() }, { "error", optionalText(run->error) },
            { "mode", run->mode.toStdString() }, { "label", run->label.toStdString() }, { "takenHere", run->takenHere },
            { "takenThere", run->takenThere } });
    }
    return out;
}

} // namespace velkani::test
