#pragma once

// The place of kind "icloud": backups in the app's iCloud Drive container,
// whose folder the host names over the method channel "velkani/icloud".
// From there on it is a folder place, plus iCloud's placeholders: a backup
// N not yet on this device shows as ".N.icloud", and the host is asked to
// bring it down before it is read. A host without that channel (this
// desktop's) leaves every operation with the "not available" sentence.

#include "app/backup/destinations/dest_folder.h"

#include <chrono>
#include <memory>

namespace velkani {

namespace channels {
class BinaryMessenger;
}

class ICloudDestination : public BackupDestination {
public:
    static constexpr std::chrono::seconds kDirLimit { 20 };
    static constexpr std::chrono::seconds kDownloadPoll { 2 };
    static constexpr std::chrono::seconds kDownloadLimit { 1800 };

    // `messenger`: the host's, none in a run without a host window.
    explicit ICloudDestination(channels::BinaryMessenger* messenger);
    ~ICloudDestination() override;

    // The host's messenger of the window's lifetime, set by the app runtime.
    static channels::BinaryMessenger* hostMessenger();
    static void setHostMessenger(channels::BinaryMessenger* messenger);

    QString kind() const override { return QStringLiteral("icloud"); }
    QCoro::Task<> check() override;
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    QCoro::Task<> remove(RemoteBackup item) override;

    // The container's folder, or none when the host gives none in time.
    QCoro::Task<std::optional<QString>> dir();

private:
    QCoro::Task<FolderDestination*> _f();

    channels::BinaryMessenger* const m_messenger;
    std::unique_ptr<FolderDestination> m_folder;
};

} // namespace velkani
