/*
 * Serves the face-set and reaction-pack requests: it sets the user's own faces, offers them to a
 * contact, sends a reaction on them, installs a pack, and reads back the faces kept for a contact.
 * Most requests go straight to one family of the state and report its outcome. Installing a pack
 * works on disk first and then loads from the installed folder, while reading a contact's faces
 * goes from the kept path through sealed storage to the decoder.
 */
#include "tests/e2e/peer_face_ops.h"

#include "app/data/velkani_storage.h"
#include "app/expressive/face_set.h"
#include "app/state/account/account_family.h"
#include "app/state/app_state.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media/media_family.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/own_account/own_account_family.h"
#include "tests/e2e/peer_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani::test {

bool PeerFaceOps::handles(const std::string& op)
{
    return op == "setFace" || op == "showFace" || op == "ownFaceReaction" || op == "peerFace" || op == "loadPack";
}

// The chat is taken by value, so the coroutine has its own while it waits. An op that matches none
// of the tests falls through to peerFace, so handles has to be asked first.
QCoro::Task<Json> PeerFaceOps::answer(Json request, Conversation chat)
{
    const std::string op = request.value("op", "");
    if (op == "setFace") {
        auto setting = setFace(QByteArray::fromHex(QByteArray::fromStdString(request.value("hex", ""))));
        co_return co_await std::move(setting);
    }
    if (op == "showFace")
        co_return showFace(chat);
    if (op == "loadPack")
        co_return loadPack(qstr(request.value("folder", "")));
    if (op == "ownFaceReaction") {
        auto sending
            = ownFaceReaction(std::move(chat), qstr(request.value("pack", "")), qstr(request.value("tmpl", "")));
        co_return co_await std::move(sending);
    }
    auto reading = peerFace(std::move(chat));
    co_return co_await std::move(reading);
}

QCoro::Task<Json> PeerFaceOps::setFace(QByteArray bytes)
{
    auto setting = m_state->ownAccount().setMyFaceCard(std::move(bytes));
    co_await std::move(setting);
    co_return Json { { "ok", true } };
}

Json PeerFaceOps::showFace(const Conversation& chat)
{
    const std::optional<QString>& peer = chat.contact().accountId();
    if (!peer)
        return failure(u"no account"_s);
    m_state->account()._maybeSendFaceCard(*peer);
    // "ok" says that the contact has an account id and the offer was made, not that a face set
    // went out.
    return Json { { "ok", true } };
}

Json PeerFaceOps::loadPack(const QString& folder)
{
    // Installed as a pack file installs one: its files in the profile's
    // stickers folder under its id, where the app's start-up load finds it.
    QFile manifest(folder + u"/manifest.json"_s);
    if (!manifest.open(QIODevice::ReadOnly))
        return failure(u"no manifest"_s);
    const QByteArray text = manifest.readAll();
    const std::string id = Json::parse(text.toStdString(), nullptr, false).value("id", "");
    // Both the id and the stickers folder are needed to form the target path, so they are checked
    // before anything is written.
    const std::optional<QString> stickers = VelkaniStorage::instance().dirFor(u"stickers");
    if (id.empty() || !stickers)
        return failure(u"no pack id or no stickers folder"_s);
    const QString installed = *stickers + u'/' + qstr(id);
    // mkpath also succeeds for a folder that already exists, so installing an id again gets past
    // this step.
    if (!QDir().mkpath(installed))
        return failure(u"could not make the pack folder"_s);
    // Only files directly in the folder are copied, not subfolders. QFile::copy does not
    // overwrite, so a file already installed under that name stays as it is.
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        QFile::copy(file.absoluteFilePath(), installed + u'/' + file.fileName());
    PackFamily& packs = m_state->media().packs();
    // The count tells whether the load worked: going from 2 packs to 3 is success, while staying
    // at 2 is answered as a failure.
    const std::size_t before = packs.mmPacks().size();
    packs._loadInstalledMmPack(installed, text);
    if (packs.mmPacks().size() == before)
        return failure(u"the pack did not load"_s);
    m_state->update([](AppStateValues&) {});
    return Json { { "ok", true } };
}

QCoro::Task<Json> PeerFaceOps::ownFaceReaction(Conversation chat, QString pack, QString tmpl)
{
    auto sending = m_state->mediaSend().sendExpression(std::move(chat), MmRef { pack, tmpl, u"self"_s });
    const bool sent = co_await std::move(sending);
    // A send that did not go through is answered as "sent": false, not as an error.
    co_return Json { { "sent", sent } };
}

QCoro::Task<Json> PeerFaceOps::peerFace(Conversation chat)
{
    const std::optional<QString>& peer = chat.contact().accountId();
    const std::map<QString, QString>& kept = m_state->inbound().peerPictures().faceCards();
    // A contact without an account id gets the end iterator, so it is answered like one with no
    // kept faces.
    const auto path = peer ? kept.find(*peer) : kept.end();
    if (path == kept.end())
        co_return Json { { "kept", false } };
    VelkaniStorage& storage = VelkaniStorage::instance();
    auto reading = storage.readSealed(path->second, storage.avatarKeyFor(path->second));
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    // A file that cannot be read and bytes that do not decode both end as an empty set, answered
    // as kept with a null set.
    const std::optional<FaceSet> set = bytes ? FaceSet::decode(*bytes) : std::nullopt;
    if (!set)
        co_return Json { { "kept", true }, { "set", nullptr } };
    Json cards = Json::array();
    // Each card is encoded again from its decoded form, so the hex shows what the decoder
    // understood, not the stored bytes.
    for (const auto& [mood, card] : set->cards())
        cards.push_back(Json { { "mood", faceMoodName(mood) }, { "encoded", card.encode().toHex().toStdString() } });
    co_return Json { { "kept", true }, { "set", { { "style", set->style() }, { "cards", std::move(cards) } } } };
}

} // namespace velkani::test
