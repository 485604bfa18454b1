// The next member of a place's chain: a delta of what changed since the
// state this device last stored for the place, or a new base when there is
// no readable state, the chain closed, the cloud keeps no chains, the place
// holds another number of this chain's files than the state expects, or the
// place refused one more member. The member is always at the place before
// the state moves on, so a crash in between shows as "broken" next time.

#include "app/backup/backup_names.h"
#include "app/backup/cloud_destination.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/backup/backup_events.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

BackupDestError buildFailed()
{
    return BackupDestError(BackupDestCode::build, tx(u"The backup could not be made on this device."_s));
}

QDateTime utcOf(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// QFileInfo gives 0 for a file that does not exist, so a missing archive is not reported here.
qint64 lengthOf(const QString& path)
{
    return QFileInfo(path).size();
}

// Counts over all chats: lists of 3 and 1 messages give 4. The document must have a "messages"
// member, because reading a const Json with [] does not create one.
qsizetype messageCount(const Json& delta)
{
    qsizetype count = 0;
    for (const auto& [chat, list] : delta["messages"].items())
        count += qsizetype(list.size());
    return count;
}

} // namespace

// Bundles what the sends of one backup share. The chain id is drawn up front but is used only if
// some place needs a new base.
std::shared_ptr<ChainRun> BackupFamily::_chainRun(CollectedBackup collected, QString key, qint64 startMs)
{
    auto run = std::make_shared<ChainRun>();
    run->collected = std::move(collected);
    run->key = std::move(key);
    run->startMs = startMs;
    run->chainId = BackupChain::newId();
    return run;
}

QCoro::Task<std::optional<QString>> BackupFamily::_baseArchive(std::shared_ptr<ChainRun> run)
{
    // The base is built at most once per run, and later calls reuse its path. The flag is set
    // before the await, so a failed build is not repeated and leaves the path empty. Calls on the
    // same run must follow one another: one made during the build would find no path yet.
    if (!run->baseTried) {
        run->baseTried = true;
        // Works on a copy, as the collected data is still needed for deltas and for the state
        // stored after a base.
        Json document = run->collected.data;
        document["chain"] = Json { { "id", run->chainId }, { "seq", 0 } };
        auto writing
            = _writeArchive(std::move(document), run->collected.sources, u"velkani-base-"_s + run->chainId, run->key);
        run->basePath = co_await std::move(writing);
    }
    std::optional<QString> path = run->basePath;
    co_return path;
}

// Chooses between a delta and a base. `why` stays empty as long as a delta is possible; the first
// test that fails names the reason and the later ones are skipped, which is also what makes
// dereferencing `state` below valid. Gives the uploaded size in bytes, or 0 when nothing had
// changed.
QCoro::Task<qint64> BackupFamily::_sendChainMember(
    BackupPlace place, std::shared_ptr<BackupDestination> destination, std::shared_ptr<ChainRun> run)
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = _readChainState(place.id, run->key);
    const std::optional<ChainState> state = co_await std::move(reading);
    life.check();
    QString why;
    if (!state)
        why = u"none"_s;
    else if (BackupChain::closeChain(*state, run->startMs))
        why = u"closed"_s;
    if (auto* cloud = dynamic_cast<CloudDestination*>(destination.get()); why.isEmpty() && cloud) {
        auto asking = cloud->keepsChains();
        const bool keeps = co_await std::move(asking);
        life.check();
        if (!keeps)
            why = u"store"_s;
    }
    if (why.isEmpty() && destination->canList()) {
        auto listing = destination->list();
        const std::vector<RemoteBackup> items = co_await std::move(listing);
        life.check();
        const auto members = std::count_if(items.begin(), items.end(),
            [&](const RemoteBackup& item) { return BackupChain::chainOf(item.name) == state->chain; });
        // The base has number 0, so a state at seq 3 expects four files of its chain: the base and
        // three deltas. Three or five both count as broken.
        if (members != state->seq + 1)
            why = u"broken"_s;
    }
    if (why.isEmpty()) {
        ChainDelta delta = BackupChain::delta(*state, run->collected.data);
        // Nothing is uploaded and the stored state stays as it is, so the next delta is again
        // measured from the same point.
        if (delta.unchanged) {
            logState(u"backup", u"place_ok",
                Json { { "kind", place.kind }, { "mode", "unchanged" }, { "seq", state->seq } });
            co_return 0;
        }
        try {
            auto sending = _sendDelta(place, destination, run, *state, std::move(delta));
            const qint64 size = co_await std::move(sending);
            co_return size;
        } catch (const BackupDestError& error) {
            // Only the code `chain` leads on to a base; other errors go to the caller. The base is
            // sent after the handler because C++ allows no co_await inside one.
            if (error.code() != BackupDestCode::chain)
                throw;
        }
        // The place takes no further member of this chain.
        life.check();
        why = u"chain_full"_s;
    }
    auto basing = _sendBase(std::move(place), std::move(destination), std::move(run), why);
    const qint64 size = co_await std::move(basing);
    co_return size;
}

// Fixes one time per run, so each place gets the same one, and keeps member times a whole second
// or more apart. If the last member was at 10200 ms and this run began at 10500, both fall in
// second 10 and the time becomes 11000. This also holds when the clock was set back.
QString BackupFamily::_memberName(ChainRun& run, const QString& chain)
{
    if (!run.memberAtMs) {
        qint64 at = run.startMs;
        if (m_lastMemberAtMs > 0 && at / 1000 <= m_lastMemberAtMs / 1000)
            at = (m_lastMemberAtMs / 1000 + 1) * 1000;
        run.memberAtMs = at;
        m_lastMemberAtMs = at;
    }
    return BackupNames::make(utcOf(*run.memberAtMs), chain);
}

// Sends one delta and moves the state to delta.next only once the upload is through. If the upload
// throws, the old state stays and still describes what the place holds.
QCoro::Task<qint64> BackupFamily::_sendDelta(BackupPlace place, std::shared_ptr<BackupDestination> destination,
    std::shared_ptr<ChainRun> run, ChainState state, ChainDelta delta)
{
    const LifeToken::Watch life = m_life.watch();
    const qint64 seq = delta.next.seq;
    Json document = std::move(delta.document);
    document["chain"] = Json { { "id", state.chain }, { "seq", seq } };
    const qsizetype messages = messageCount(document);
    QStringList files;
    for (const qsizetype index : delta.mediaIndexes) {
        // An index beyond the collected sources is skipped rather than read past the end of the
        // list.
        if (index < run->collected.sources.size())
            files.append(run->collected.sources[index]);
    }
    auto writing = _writeArchive(
        std::move(document), files, u"velkani-delta-"_s + state.chain + u'-' + QString::number(seq), run->key);
    const std::optional<QString> path = co_await std::move(writing);
    life.check();
    if (!path)
        throw buildFailed();
    run->keepTemporary(*path);
    const qint64 size = lengthOf(*path);
    auto uploading = destination->upload(*path, _memberName(*run, state.chain), run->progress);
    co_await std::move(uploading);
    life.check();
    auto saving = _saveChainState(place.id, delta.next.withDelta(size), run->key);
    co_await std::move(saving);
    life.check();
    logState(u"backup", u"place_ok",
        Json { { "kind", place.kind }, { "mode", "delta" }, { "seq", seq }, { "msgs", messages },
            { "files", files.size() }, { "kb", size / 1024 } });
    co_return size;
}

// Starts a new chain at the place. The state is saved before pruning, so trouble while deleting
// old chains cannot cost the record of the new base.
QCoro::Task<qint64> BackupFamily::_sendBase(
    BackupPlace place, std::shared_ptr<BackupDestination> destination, std::shared_ptr<ChainRun> run, QString why)
{
    const LifeToken::Watch life = m_life.watch();
    auto making = _baseArchive(run);
    const std::optional<QString> path = co_await std::move(making);
    life.check();
    if (!path)
        throw buildFailed();
    run->keepTemporary(*path);
    const qint64 size = lengthOf(*path);
    auto uploading = destination->upload(*path, _memberName(*run, run->chainId), run->progress);
    co_await std::move(uploading);
    life.check();
    auto saving = _saveChainState(
        place.id, BackupChain::baseState(run->chainId, run->collected.data, size, run->startMs), run->key);
    co_await std::move(saving);
    life.check();
    auto pruning = _pruneBackups(destination);
    co_await std::move(pruning);
    life.check();
    logState(u"backup", u"place_ok",
        Json { { "kind", place.kind }, { "mode", "base" }, { "why", why }, { "mb", BackupEvents::megabytes(size) } });
    co_return size;
}

QCoro::Task<> BackupFamily::_pruneBackups(std::shared_ptr<BackupDestination> destination)
{
    if (!destination->canList())
        co_return;
    const std::optional<QDateTime> oldBackupsAt = m_hooks.oldBackupsAt();
    // A time still ahead holds back all pruning; one that has passed, or none at all, lets it go
    // on.
    if (oldBackupsAt && oldBackupsAt->toMSecsSinceEpoch() > Clock::instance().nowMs())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // The newest chain, which holds the base just stored, is always kept.
    std::size_t kept = std::size_t(std::max(m_hooks.keep(), 1));
    if (destination->kind() == u"cloud")
        kept = 1;
    try {
        auto listing = destination->list();
        const std::vector<RemoteBackup> items = co_await std::move(listing);
        life.check();
        const std::vector<RemoteChain> chains = BackupChain::group(items);
        // Chains go as a whole, since deltas build on their base. With `kept` at 2 and five
        // chains, those at index 2, 3 and 4 are removed.
        for (std::size_t i = kept; i < chains.size(); ++i) {
            for (const RemoteBackup& member : chains[i].members) {
                auto removing = destination->remove(member);
                co_await std::move(removing);
                life.check();
            }
        }
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception& error) {
        // The backup itself has already been stored, so a failed clean-up is logged and not passed
        // on.
        logState(
            u"backup", u"prune_fail", Json { { "kind", destination->kind() }, { "e", EventLog::errorType(error) } });
    }
}

} // namespace velkani
