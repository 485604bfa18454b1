#include "tests/e2e/peer_restore_ops.h"

#include "app/data/message_store.h"
#include "app/state/account/account_family.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "tests/e2e/peer_json.h"

#include <QCryptographicHash>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

Json digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

BackupPlace folderAt(const Json& request)
{
    return BackupPlace { u"prestore"_s, u"folder"_s, true, { { u"path"_s, qstr(request.value("path", "")) } } };
}

} // namespace

bool PeerRestoreOps::handles(const std::string& op)
{
    return op == "cloudPlace" || op == "setHandle" || op == "storeEdit" || op == "storeDelete" || op == "restoreWords"
        || op == "restored" || op == "backupsIn" || op == "restoreFrom" || op == "holdings";
}

QCoro::Task<Json> PeerRestoreOps::answer(Json request)
{
    const std::string op = request.value("op", "");
    if (op == "cloudPlace") {
        auto adding = cloudPlace(std::move(request));
        co_return co_await std::move(adding);
    }
    if (op == "setHandle") {
        auto setting = setHandle(std::move(request));
        co_return co_await std::move(setting);
    }
    if (op == "storeEdit" || op == "storeDelete") {
        auto changing = changeStored(std::move(request));
        co_return co_await std::move(changing);
    }
    if (op == "restoreWords") {
        auto restoring = restoreWords(std::move(request));
        co_return co_await std::move(restoring);
    }
    if (op == "restored")
        co_return restored();
    if (op == "backupsIn") {
        auto listing = backupsIn(std::move(request));
        co_return co_await std::move(listing);
    }
    if (op == "restoreFrom") {
        auto restoring = restoreFrom(std::move(request));
        co_return co_await std::move(restoring);
    }
    auto reading = holdings();
    co_return co_await std::move(reading);
}

QCoro::Task<Json> PeerRestoreOps::cloudPlace(Json request)
{
    auto adding = m_state->backup().addBackupPlace(
        u"cloud"_s, { { u"region"_s, qstr(request.value("region", "eu")) } }, std::nullopt);
    const BackupPlace place = co_await std::move(adding);
    co_return Json { { "place", place.id.toStdString() } };
}

QCoro::Task<Json> PeerRestoreOps::setHandle(Json request)
{
    auto setting = m_state->account().setHandle(qstr(request.value("handle", "")));
    const std::optional<QString> refusal = co_await std::move(setting);
    co_return refusal ? failure(*refusal) : Json { { "ok", true } };
}

QCoro::Task<Json> PeerRestoreOps::changeStored(Json request)
{
    const QString chat = qstr(request.value("chat", ""));
    const QString id = qstr(request.value("id", ""));
    if (request.value("op", "") == "storeEdit") {
        auto editing = m_state->messageStore().updateMessageText(chat, id, qstr(request.value("text", "")));
        co_await std::move(editing);
    } else {
        auto deleting = m_state->messageStore().deleteMessage(chat, id);
        co_await std::move(deleting);
    }
    // The next backup reads the chat's history from the database again.
    if (Conversation* loaded = m_state->loadedConversation(chat))
        loaded->setHistoryComplete(false);
    co_return Json { { "ok", true } };
}

QCoro::Task<Json> PeerRestoreOps::restoreWords(Json request)
{
    const QString pin = qstr(request.value("pin", ""));
    m_state->pinAsker = [pin](PinAsk) -> QCoro::Task<PinAnswer> { co_return PinTyped { pin }; };
    auto restoring = m_state->account().restoreFromPhrase(qstr(request.value("words", "")));
    const std::optional<QString> result = co_await std::move(restoring);
    if (!result) {
        // As the restore screen goes on once the words were taken.
        auto completing = m_state->account().completeOnboarding();
        co_await std::move(completing);
    }
    co_return Json { { "result", optionalText(result) } };
}

Json PeerRestoreOps::restored() const
{
    static constexpr const char* kStatus[] = { "offline", "registering", "registered", "error" };
    return Json { { "account", optionalText(m_state->values().accountId) },
        { "handle", optionalText(m_state->settings().account.handle) }, { "offer", m_state->values().restoreOfferDue },
        { "relay", kStatus[int(m_state->relayStatus())] } };
}

QCoro::Task<Json> PeerRestoreOps::backupsIn(Json request)
{
    auto making = m_state->backup().destinationOf(folderAt(request));
    const std::shared_ptr<BackupDestination> place = co_await std::move(making);
    auto listing = BackupFamily::backupsIn(place);
    const std::vector<RemoteBackup> entries = co_await std::move(listing);
    Json rows = Json::array();
    for (const RemoteBackup& entry : entries)
        rows.push_back(Json { { "name", entry.name.toStdString() }, { "size", entry.size } });
    co_return Json { { "entries", std::move(rows) } };
}

QCoro::Task<Json> PeerRestoreOps::restoreFrom(Json request)
{
    auto making = m_state->backup().destinationOf(folderAt(request));
    const std::shared_ptr<BackupDestination> place = co_await std::move(making);
    auto listing = place->list();
    const std::vector<RemoteBackup> listed = co_await std::move(listing);
    const std::string name = request.value("name", "");
    const auto chosen = std::find_if(
        listed.begin(), listed.end(), [&name](const RemoteBackup& item) { return item.name.toStdString() == name; });
    if (chosen == listed.end())
        co_return failure(u"not at the place"_s);
    auto restoring = m_state->backup().restoreFrom(place, *chosen);
    const std::optional<qint64> count = co_await std::move(restoring);
    if (!count)
        co_return failure(m_state->backup().importError().value_or(u"no sentence"_s));
    co_return Json { { "messages", *count } };
}

QCoro::Task<Json> PeerRestoreOps::holdings()
{
    Json chats = Json::object();
    const QList<Conversation>* loaded = m_state->loadedConversations();
    if (!loaded)
        co_return failure(u"not loaded"_s);
    QStringList ids;
    for (const Conversation& chat : *loaded)
        ids.append(chat.contact().id());
    for (const QString& id : ids) {
        auto loading = m_state->messageStore().loadAllMessages(id);
        const QList<Message> stored = co_await std::move(loading);
        Json rows = Json::array();
        for (const Message& m : stored) {
            if (m.system())
                continue;
            rows.push_back(Json { { "id", m.id().toStdString() }, { "text", m.text().toStdString() },
                { "media", m.mediaPath() ? digestOf(m_state->_resolveMedia(*m.mediaPath())) : Json() } });
        }
        chats[id.toStdString()] = std::move(rows);
    }
    co_return Json { { "chats", std::move(chats) } };
}

} // namespace velkani::test
