#include "app/backup/protocol_destination.h"

#include "app/l10n/lang.h"

namespace velkani {

void ProtocolDestination::fail() const
{
    if (m_hostKeyUnchecked)
        throw BackupDestError(BackupDestCode::hostKey,
            tx(QStringLiteral("The server's key has not been accepted yet, so nothing was sent. Check the place "
                              "again to accept it.")));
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
