/*
 * Carries out a test's requests about splitting the recovery phrase among contacts and putting it
 * together again. answer() picks the handler by "op": the split and the taking back are awaited,
 * while the listing, the block switch and the rebuild finish at once. The piece texts that
 * shares() reports are in the form rebuild() decodes, so a test can collect them from several
 * programs and hand them to one.
 */
#include "tests/e2e/peer_share_ops.h"

#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/e2e/peer_json.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

bool PeerShareOps::handles(const std::string& op)
{
    return op == "shareSetup" || op == "shareRemove" || op == "shares" || op == "shareRebuild" || op == "blockContact";
}

QCoro::Task<Json> PeerShareOps::answer(Json request)
{
    const std::string op = request.value("op", "");
    if (op == "shareSetup") {
        auto setting = setUp(std::move(request));
        co_return co_await std::move(setting);
    }
    if (op == "shareRemove") {
        auto removing = takeBack();
        co_return co_await std::move(removing);
    }
    if (op == "shares")
        co_return shares();
    if (op == "blockContact") {
        // As the contact's block switch does.
        m_state->contacts().setBlocked(qstr(request.value("with", "")), true);
        co_return Json { { "ok", true } };
    }
    // "shareRebuild" is what remains, so a new op must be handled above this line.
    co_return rebuild(request);
}

QCoro::Task<Json> PeerShareOps::setUp(Json request)
{
    QStringList ids;
    for (const Json& id : request.value("ids", Json::array()))
        ids.append(qstr(id.get<std::string>()));
    // Without a "threshold" in the request, two pieces are asked for.
    auto setting = m_state->backup().shares().setupTrustedContacts(ids, request.value("threshold", 2));
    const std::optional<QString> refusal = co_await std::move(setting);
    co_return refusal ? failure(*refusal) : Json { { "ok", true } };
}

QCoro::Task<Json> PeerShareOps::takeBack()
{
    auto removing = m_state->backup().shares().removeTrustedContacts();
    co_await std::move(removing);
    co_return Json { { "ok", true } };
}

Json PeerShareOps::shares() const
{
    const RecoveryShares& shares = m_state->backup().shares();
    Json holders = Json::array();
    for (const ShareHolder& holder : shares.holders())
        holders.push_back(holder.toJson());
    Json held = Json::array();
    for (const HeldShare& record : shares.heldShares()) {
        Json row = record.toJson();
        // The record's own JSON is extended with the encoded piece.
        row["text"] = record.piece.encode().toStdString();
        held.push_back(std::move(row));
    }
    return Json { { "fp", shares._myShareFp().toStdString() }, { "threshold", shares.threshold() },
        { "holders", std::move(holders) }, { "held", std::move(held) } };
}

Json PeerShareOps::rebuild(const Json& request)
{
    std::vector<RecoveryShare> pieces;
    // Texts that do not decode are dropped without an error: of three texts with one garbled, two
    // pieces go on to the rebuild.
    for (const Json& text : request.value("texts", Json::array()))
        if (std::optional<RecoveryShare> piece = RecoveryShare::decode(qstr(text.get<std::string>())))
            pieces.push_back(std::move(*piece));
    // "words" is null when the pieces yield no phrase.
    return Json { { "words", optionalText(RecoveryShares::mnemonicFromShares(pieces)) } };
}

} // namespace velkani::test
