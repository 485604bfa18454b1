/*
 * Keeps the chain state of each place in a sealed file of its own in the backup folder. Saving,
 * reading and forgetting build the path in the same way, so a place id that is refused has no file
 * for any of them. A state can be read back only with the key it was sealed with. Saving reports a
 * failed write by an exception, while reading answers none for whatever it cannot use.
 */
#include "app/state/backup/chain_state_files.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/velkani_storage.h"
#include "app/util/json_parse.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Place ids come from stored settings: only a plain name may become part of
// a file name.
bool plainId(const QString& id)
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9_-]{1,64}$"_s);
    return pattern.match(id).hasMatch();
}

std::optional<QString> chainFolder()
{
    // Without a storage root there is no folder, and the calls that need one then do nothing.
    const std::optional<QString>& root = VelkaniStorage::instance().root();
    if (!root)
        return std::nullopt;
    return *root + u"/backup"_s;
}

} // namespace

std::optional<QString> ChainStateFiles::_pathOf(const QString& placeId)
{
    const std::optional<QString> folder = chainFolder();
    if (!folder || !plainId(placeId))
        return std::nullopt;
    return *folder + u"/chain-"_s + placeId + u".state"_s;
}

QCoro::Task<> ChainStateFiles::_saveChainState(QString placeId, ChainState state, QString key)
{
    const std::optional<QString> path = _pathOf(placeId);
    if (!path)
        co_return;
    const std::string text = state.toJson().dump();
    auto sealing = MediaCrypto::sealWithKey(QByteArray(text.data(), qsizetype(text.size())), std::move(key));
    const QByteArray sealed = co_await std::move(sealing);
    if (!QDir().mkpath(*chainFolder()))
        throw ChainStateWriteError();
    // Written beside the old file and flushed to disk before the rename puts it in place. A write
    // that fails halfway therefore leaves the earlier state readable.
    const QString fresh = *path + u".new"_s;
    QFile out(fresh);
    const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(sealed) == sealed.size()
        && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    // The rename replaces the old file in one step; if it or the write fails, the partial file is
    // removed.
    if (!written || std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(*path).constData()) != 0) {
        QFile::remove(fresh);
        throw ChainStateWriteError();
    }
}

QCoro::Task<std::optional<ChainState>> ChainStateFiles::_readChainState(QString placeId, QString key)
{
    const std::optional<QString> path = _pathOf(placeId);
    if (!path)
        co_return std::nullopt;
    QFile in(*path);
    if (!in.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    const QByteArray sealed = in.readAll();
    in.close();
    try {
        auto opening = MediaCrypto::open(sealed, std::move(key));
        const QByteArray plain = co_await std::move(opening);
        const Json value = parseJson(plain);
        std::optional<ChainState> state = value.is_discarded() ? std::nullopt : ChainState::fromJson(value);
        co_return state;
    } catch (const std::exception&) {
        // A wrong key or damaged file ends here and looks to the caller like a place without a
        // state.
        co_return std::nullopt;
    }
}

void ChainStateFiles::_forgetChainState(const QString& placeId)
{
    if (const std::optional<QString> path = _pathOf(placeId))
        QFile::remove(*path);
}

} // namespace velkani
