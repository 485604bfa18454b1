#pragma once

// The place of kind "email": each backup goes as the one attachment of a
// mail to one address through the user's own SMTP server. Send-only: it
// lists nothing, deletes nothing, and restores through the saved
// attachment. No password leaves without TLS and the server's certificate
// is always checked.

#include "app/backup/backup_destination.h"
#include "app/backup/destinations/smtp_sender.h"

namespace velkani {

struct EmailSettings {
    SmtpServer server;
    QString to;
};

class EmailDestination : public BackupDestination {
public:
    // The largest backup a mail carries.
    static constexpr qint64 kMaxBytes = 18 * 1024 * 1024;
    static constexpr std::chrono::seconds kSendLimit { 300 };
    static constexpr std::chrono::seconds kCheckLimit { 45 };

    explicit EmailDestination(EmailSettings settings) : m_settings(std::move(settings)) { }
    const EmailSettings& settings() const { return m_settings; }

    QString kind() const override { return QStringLiteral("email"); }
    // Sends a short test mail.
    QCoro::Task<> check() override;
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    QCoro::Task<> remove(RemoteBackup item) override;

private:
    QCoro::Task<> _send(SmtpMessage message, std::chrono::seconds limit, bool backup);

    const EmailSettings m_settings;
};

} // namespace velkani
