#pragma once

// The destination of a place whose protocol this build does not speak yet:
// it holds the settings destinationFor fixed for that protocol (in the order
// set) and fails every operation with "config".

#include "app/backup/backup_destination.h"
#include "app/util/json.h"

namespace velkani {

class ProtocolDestination : public BackupDestination {
public:
    ProtocolDestination(QString kind, Json settings) : m_kind(std::move(kind)), m_settings(std::move(settings)) { }

    QString kind() const override { return m_kind; }
    // What the protocol destination is built from; secrets included, so
    // never logged.
    const Json& settings() const { return m_settings; }

    QCoro::Task<> check() override;
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    QCoro::Task<> remove(RemoteBackup item) override;

private:
    [[noreturn]] void fail() const;

    const QString m_kind;
    const Json m_settings;
};

} // namespace velkani
