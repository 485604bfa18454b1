/*
 * Chooses and builds the destination object for one stored backup place. The place's kind picks a
 * branch, and the place's text settings, read through a small reader that supplies defaults, fill
 * the settings of the object that is returned. Credentials arrive separately from the place: the
 * cloud seed, the host key prompt and the secret are parameters. An unmatched kind falls through
 * every branch to the throw at the end.
 */
#include "app/backup/destination_for.h"

#include "app/backup/backup_texts.h"
#include "app/backup/cloud_destination.h"
#include "app/backup/destinations/dest_drive.h"
#include "app/backup/destinations/dest_email.h"
#include "app/backup/destinations/dest_folder.h"
#include "app/backup/destinations/dest_ftp.h"
#include "app/backup/destinations/dest_icloud.h"
#include "app/backup/destinations/dest_s3.h"
#include "app/backup/destinations/dest_sftp.h"
#include "app/backup/destinations/dest_webdav.h"
#include "app/backup/place_secret.h"
#include "app/l10n/lang.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr int kSftpPort = 22;
constexpr int kFtpPort = 21;
constexpr int kEmailPort = 587;

bool isFolderKind(const QString& kind)
{
    return kind == u"folder" || kind == u"icloud_folder" || kind == u"gdrive_folder" || kind == u"onedrive_folder"
        || kind == u"dropbox_folder";
}

// Holds a reference, so the place must outlive the reader. The destinations are built from the
// strings it returns by value, not from the reader itself.
class PlaceReader {
public:
    explicit PlaceReader(const BackupPlace& place) : m_place(place) { }
    QString text(const QString& key, const QString& fallback = QString()) const
    {
        return m_place.s(key).value_or(fallback);
    }
    // A decimal port, else the protocol's default.
    int port(int fallback) const
    {
        // An absent port reads as empty text, which toInt rejects just like letters do, so both
        // take the default: "2222" gives 2222, "22a" gives the fallback.
        bool ok = false;
        const int value = text(u"port"_s).toInt(&ok);
        return ok ? value : fallback;
    }

private:
    const BackupPlace& m_place;
};

std::unique_ptr<BackupDestination> cloud(const PlaceReader& s, const std::optional<QByteArray>& seed)
{
    // The seed is checked before it is dereferenced below; without it the cloud place cannot be
    // built at all.
    if (!seed)
        throw BackupDestError(BackupDestCode::config,
            tx(u"This device has no recovery phrase to make the %1 key from."_s).arg(BackupTexts::kCloudName));
    return std::make_unique<CloudDestination>(s.text(u"region"_s, u"eu"_s), *seed);
}

std::unique_ptr<BackupDestination> s3(const PlaceReader& s, const QString& secret)
{
    // Ends up either empty or closed by one slash: an absent prefix becomes "velkani/", "a/b"
    // becomes "a/b/", and a stored empty one stays empty.
    QString prefix = s.text(u"prefix"_s, u"velkani/"_s);
    if (!prefix.isEmpty() && !prefix.endsWith(u'/'))
        prefix += u'/';
    return std::make_unique<S3Destination>(S3Settings { QUrl(s.text(u"endpoint"_s)), s.text(u"bucket"_s), prefix,
        s.text(u"path_style"_s) != u"0", s.text(u"access"_s), secret, s.text(u"region"_s, u"us-east-1"_s) });
}

std::unique_ptr<BackupDestination> sftp(
    const PlaceReader& s, const HostKeyPrompt& prompt, const std::optional<QString>& secret)
{
    const QString pinned = s.text(u"hostkey"_s);
    const std::map<QString, QString> parts = PlaceSecret::sftp(secret);
    // A key missing from the parsed secret stays nullopt rather than turning into an empty string,
    // so the two remain distinguishable in the settings.
    const auto part = [&](const char16_t* key) -> std::optional<QString> {
        const auto it = parts.find(QString::fromUtf16(key));
        return it == parts.end() ? std::nullopt : std::optional(it->second);
    };
    return std::make_unique<SftpDestination>(SftpSettings { s.text(u"host"_s), s.port(kSftpPort),
                                                 { s.text(u"user"_s), part(u"pw"), part(u"key"), part(u"pass") },
                                                 pinned.isEmpty() ? std::nullopt : std::optional(pinned) },
        s.text(u"dir"_s, BackupTexts::kBackupsFolder.toString()), prompt);
}

} // namespace

std::unique_ptr<BackupDestination> destinationFor(const BackupPlace& place, std::optional<QByteArray> cloudSeed,
    HostKeyPrompt hostKeyPrompt, std::optional<QString> secret)
{
    const PlaceReader s(place);
    // Flattens a missing secret to an empty password for the kinds that take a plain string. SFTP
    // is given the original optional instead, because it parses several parts out of it.
    const QString password = secret.value_or(QString());
    const QString& kind = place.kind;
    if (kind == u"cloud")
        return cloud(s, cloudSeed);
    if (isFolderKind(kind))
        return std::make_unique<FolderDestination>(s.text(u"path"_s), kind);
    if (kind == u"icloud")
        return std::make_unique<ICloudDestination>(ICloudDestination::hostMessenger());
    if (kind == u"drive")
        return std::make_unique<DriveDestination>();
    if (kind == u"webdav") {
        QUrl url(s.text(u"url"_s));
        // Relative URL resolution replaces whatever follows the last slash: "a.bin" against "/dav"
        // gives "/a.bin", but against "/dav/" it gives "/dav/a.bin".
        if (!url.isEmpty() && !url.path().endsWith(u'/'))
            url.setPath(url.path() + u'/');
        const QString user = s.text(u"user"_s);
        return std::make_unique<WebDavDestination>(
            url, u"Basic "_s + QString::fromLatin1((user + u':' + password).toUtf8().toBase64()));
    }
    if (kind == u"s3")
        return s3(s, password);
    if (kind == u"sftp")
        return sftp(s, hostKeyPrompt, secret);
    // TLS is on unless the setting is exactly "0", so a place that lacks the setting gets it too.
    if (kind == u"ftp")
        return std::make_unique<FtpDestination>(
            FtpSettings { s.text(u"host"_s), s.port(kFtpPort), s.text(u"user"_s), password, s.text(u"tls"_s) != u"0" },
            s.text(u"dir"_s, BackupTexts::kBackupsFolder.toString()));
    if (kind == u"email")
        return std::make_unique<EmailDestination>(EmailSettings {
            SmtpServer { s.text(u"host"_s), s.port(kEmailPort), s.text(u"ssl"_s) == u"1", s.text(u"user"_s), password },
            s.text(u"to"_s) });
    throw BackupDestError(BackupDestCode::config, tx(u"Unknown backup place (%1)."_s).arg(kind));
}

} // namespace velkani
