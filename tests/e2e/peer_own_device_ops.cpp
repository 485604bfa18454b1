/*
 * Turns one JSON request about the account's own devices into calls on the app's state and answers
 * with a JSON map. Linking is a begin followed by repeated polls, and the poll that finds the
 * device linked also completes onboarding. A transfer is prepared first and then left running
 * unawaited, so its request is answered long before the bytes are through. The test follows it
 * with the status request, which reads the transfer engine and the temporary folder. No session is
 * kept here: it lives in the state's transfer object, which the requests share.
 */
#include "tests/e2e/peer_own_device_ops.h"

#include "app/data/velkani_storage.h"
#include "app/state/account/account_family.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/messages/messages_family.h"
#include "tests/e2e/peer_json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Indexed by the integer value of the engine's phase, so the names must stand in the order of
// TransferPhase, one for each value: value 4 reads "transferring". A phase added to the enum needs
// its name at the same place here.
constexpr const char* kPhases[]
    = { "idle", "preparing", "waiting", "connecting", "transferring", "verifying", "importing", "done", "failed" };

} // namespace

// Must name the same requests as answer, which does not turn down an op it does not know.
bool PeerOwnDeviceOps::handles(const std::string& op)
{
    return op == "linkBegin" || op == "linkPoll" || op == "editLast" || op == "xfDevices" || op == "xfPrepareSend"
        || op == "xfBeginSend" || op == "xfReceive" || op == "xfGetChats" || op == "xfAccept" || op == "xfReject"
        || op == "xfStatus";
}

// The request is taken by value so that it lives in the coroutine's own frame; a reference could
// dangle once the coroutine suspends.
QCoro::Task<Json> PeerOwnDeviceOps::answer(Json request)
{
    const std::string op = request.value("op", "");
    if (op == "linkBegin") {
        auto beginning = linkBegin();
        co_return co_await std::move(beginning);
    }
    if (op == "linkPoll") {
        auto polling = linkPoll();
        co_return co_await std::move(polling);
    }
    if (op == "editLast") {
        auto editing = editLast(std::move(request));
        co_return co_await std::move(editing);
    }
    if (op == "xfDevices") {
        auto listing = devices();
        co_return co_await std::move(listing);
    }
    if (op == "xfPrepareSend")
        co_return prepareSend(request);
    if (op == "xfBeginSend")
        co_return beginSend();
    if (op == "xfReceive")
        co_return receive(request);
    if (op == "xfGetChats") {
        m_state->calls().transfer().startHistoryReceive(qstr(request.value("device", "")));
        co_return Json { { "ok", true } };
    }
    if (op == "xfAccept" || op == "xfReject") {
        auto answering = answerInvite(op == "xfAccept");
        co_return co_await std::move(answering);
    }
    // Reached by "xfStatus", but also by an op that matched nothing above, so callers ask handles
    // first.
    co_return status();
}

// The link code is read after the begin has finished, so that it belongs to the same request as
// the QR text.
QCoro::Task<Json> PeerOwnDeviceOps::linkBegin()
{
    DeviceLink& link = m_state->account().deviceLink();
    auto beginning = link.beginDeviceLink(false);
    const QString qr = co_await std::move(beginning);
    co_return Json { { "qr", qr.toStdString() }, { "code", optionalText(link.linkCode()) } };
}

// Makes one poll per request; the test repeats it until "linked" is true. A DeviceLinkError
// becomes an error answer, while other exceptions pass on to whoever awaits the task.
QCoro::Task<Json> PeerOwnDeviceOps::linkPoll()
{
    bool linked = false;
    try {
        auto polling = m_state->account().deviceLink().pollDeviceLink();
        linked = co_await std::move(polling);
    } catch (const DeviceLinkError& error) {
        co_return failure(error.sentence());
    }
    if (linked) {
        // As the link screen goes on once linked.
        auto completing = m_state->account().completeOnboarding();
        // Awaited before answering, so {"linked": true} is not sent while onboarding is still
        // under way.
        co_await std::move(completing);
    }
    co_return Json { { "linked", linked } };
}

QCoro::Task<Json> PeerOwnDeviceOps::editLast(Json request)
{
    const QString with = qstr(request.value("with", ""));
    const QList<Conversation>* chats = m_state->loadedConversations();
    // A null list means the conversations are not loaded yet; a loaded but empty list ends in "no
    // chat" below.
    if (!chats)
        co_return failure(u"not loaded"_s);
    const auto chat = std::find_if(
        chats->begin(), chats->end(), [&with](const Conversation& c) { return c.contact().accountId() == with; });
    if (chat == chats->end())
        co_return failure(u"no chat"_s);
    // Searches from the back and skips messages without a wire id. With own A (sent), the peer's B
    // and own C (no wire id yet), A is the one edited.
    const auto mine = std::find_if(
        chat->messages().rbegin(), chat->messages().rend(), [](const Message& m) { return m.mine() && m.wireId(); });
    if (mine == chat->messages().rend())
        co_return failure(u"nothing of mine"_s);
    // Copied out before the await: `chat` and `mine` point into lists the state owns, which may
    // change while the edit is suspended.
    const Json wire = optionalText(mine->wireId());
    auto editing = m_state->messages().editMessage(*chat, *mine, qstr(request.value("text", "")));
    co_await std::move(editing);
    co_return Json { { "wireId", wire } };
}

QCoro::Task<Json> PeerOwnDeviceOps::devices()
{
    auto refreshing = m_state->account().refreshDevices();
    co_await std::move(refreshing);
    const OwnDevices& own = m_state->account().ownDevices();
    Json ids = Json::array();
    for (const Json& device : own.devices())
        ids.push_back(device.value("device_id", ""));
    co_return Json { { "device", optionalText(own.deviceId()) }, { "devices", std::move(ids) } };
}

Json PeerOwnDeviceOps::prepareSend(const Json& request)
{
    const std::optional<QString> sid
        = m_state->calls().transfer().prepareSend(qstr(request.value("device", "")), qstr(request.value("path", "")));
    return sid ? Json { { "sid", sid->toStdString() } } : failure(u"not prepared"_s);
}

// The task is dropped unawaited. A QCoro task starts running at the call and goes on after its
// handle is gone, so "ok" means started, not delivered.
Json PeerOwnDeviceOps::beginSend()
{
    // The sender's verdict shows in the engine's phase.
    auto sending = m_state->calls().transfer()._xfBeginSend();
    Q_UNUSED(sending);
    return Json { { "ok", true } };
}

Json PeerOwnDeviceOps::receive(const Json& request)
{
    DeviceTransfer& transfer = m_state->calls().transfer();
    // The session must be prepared before either way of receiving below is started; a refusal ends
    // the request here.
    if (!transfer.prepareReceive(
            qstr(request.value("device", "")), qstr(request.value("sid", "")), request.value("bytes", qint64(0))))
        return failure(u"not prepared"_s);
    if (request.value("import", false)) {
        auto importing = transfer._xfReceive();
        Q_UNUSED(importing);
    } else {
        auto receiving = transfer.receiveArchive();
        Q_UNUSED(receiving);
    }
    return Json { { "ok", true } };
}

// Accepting is awaited, while rejecting is a plain call on the state and is done when it returns.
QCoro::Task<Json> PeerOwnDeviceOps::answerInvite(bool accept)
{
    if (accept) {
        auto accepting = m_state->calls().transfer().acceptTransferInvite();
        co_await std::move(accepting);
    } else {
        m_state->rejectTransferInvite();
    }
    co_return Json { { "ok", true } };
}

Json PeerOwnDeviceOps::status() const
{
    const DeviceTransfer& transfer = m_state->calls().transfer();
    const std::optional<QString> folder = VelkaniStorage::instance().dirFor(u"tmp");
    Json files = Json::array();
    for (const QString& name : QDir(folder.value_or(QString())).entryList(QDir::Files))
        files.push_back(name.toStdString());
    Json out { { "sid", transfer.sid().toStdString() }, { "awaiting", transfer.awaitingInvite() },
        { "invite", m_state->values().pendingTransferInvite.value_or(Json()) }, { "tmp", std::move(files) } };
    const TransferEngine* engine = transfer.engine();
    // Without an engine the answer has the phase "none" and lacks the "error", "done", "total" and
    // "file" keys.
    if (!engine) {
        out["phase"] = "none";
        return out;
    }
    out.update(Json { { "phase", kPhases[int(engine->phase())] }, { "error", optionalText(engine->error()) },
        { "done", engine->bytesDone() }, { "total", engine->totalBytes() } });
    QFile file(QDir(folder.value_or(QString())).filePath(u"xf-"_s + transfer.sid() + u".velkani"_s));
    // Relies on the order of the phases: importing (6), done (7) and failed (8) count as settled,
    // verifying (5) does not, so a file still being received is not hashed. After a failure the
    // file may be incomplete, and its size and digest are then those of what is there.
    const bool settled = engine->phase() >= TransferPhase::importing;
    // The sending side has no received file to report. When the file cannot be opened, for
    // instance because it was deleted after an import, the "file" key is left out.
    if (settled && !engine->sending() && folder && file.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        out["file"] = Json { { "size", file.size() }, { "sha256", hash.result().toHex().toStdString() } };
    }
    return out;
}

} // namespace velkani::test
