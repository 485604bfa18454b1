/*
 * Ends each operation in fail, which throws one config error. The co_return after it is not
 * reached but makes the method a coroutine, so the error is held in the returned task and surfaces
 * when that is awaited.
 */
#include "app/backup/protocol_destination.h"

#include "app/l10n/lang.h"

namespace velkani {

void ProtocolDestination::fail() const
{
    throw BackupDestError(
        BackupDestCode::config, tx(QStringLiteral("This kind of backup place cannot be used on this device yet.")));
}

QCoro::Task<> ProtocolDestination::check()
{
    fail();
    co_return;
}

QCoro::Task<std::vector<RemoteBackup>> ProtocolDestination::list()
{
    fail();
    co_return {};
}

QCoro::Task<> ProtocolDestination::upload(QString, QString, BackupProgress)
{
    fail();
    co_return;
}

QCoro::Task<> ProtocolDestination::download(RemoteBackup, QString, BackupProgress)
{
    fail();
    co_return;
}

QCoro::Task<> ProtocolDestination::remove(RemoteBackup)
{
    fail();
    co_return;
}

} // namespace velkani
