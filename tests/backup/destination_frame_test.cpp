// Places turned into destinations: the settings each protocol is built
// from, the two refusals, and the SFTP place's settings and secret's forms.

#include "app/backup/cloud_destination.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/dest_email.h"
#include "app/backup/destinations/dest_folder.h"
#include "app/backup/destinations/dest_ftp.h"
#include "app/backup/destinations/dest_s3.h"
#include "app/backup/destinations/dest_sftp.h"
#include "app/backup/destinations/dest_webdav.h"
#include "app/backup/place_secret.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The id is the same for every place, since these tests look only at what the kind and the
// settings lead to.
BackupPlace placeOf(const QString& kind, std::map<QString, QString> settings)
{
    return BackupPlace { u"p1"_s, kind, true, std::move(settings) };
}

// The error `destinationFor` or an operation of its destination raises.
template <typename Fn> std::optional<BackupDestError> errorOf(Fn&& fn)
{
    // destinationFor throws directly and not through a task, so no event loop is needed.
    // Exceptions of other types pass through and fail the test.
    try {
        fn();
    } catch (const BackupDestError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(DestinationFrameTest, each_kind_gets_the_settings_its_protocol_is_built_from)
{
    // Needed only for the cloud place further down; its bytes do not matter, as only the region is
    // read there.
    const QByteArray seed(32, '\x07');
    struct S3Row {
        const char* name;
        std::map<QString, QString> settings;
        std::optional<QString> secret;
        QString prefix;
        QString region;
        bool pathStyle;
    };
    // A missing prefix and an empty one differ: missing gives "velkani/", empty stays empty and
    // puts the files at the top, and "team" becomes "team/". Path style is on unless the setting
    // is "0".
    const S3Row s3Rows[] = {
        { "s3_prefix_gets_a_slash", { { u"prefix"_s, u"team"_s } }, u"k"_s, u"team/"_s, u"us-east-1"_s, true },
        { "s3_empty_prefix_stays_empty",
            { { u"prefix"_s, QString() }, { u"region"_s, u"eu-west-1"_s }, { u"path_style"_s, u"0"_s } }, std::nullopt,
            QString(), u"eu-west-1"_s, false },
        { "s3_without_prefix", {}, std::nullopt, u"velkani/"_s, u"us-east-1"_s, true },
    };
    for (const S3Row& row : s3Rows) {
        SCOPED_TRACE(row.name);
        const auto destination = destinationFor(placeOf(u"s3"_s, row.settings), std::nullopt, {}, row.secret);
        const auto* built = dynamic_cast<const S3Destination*>(destination.get());
        // The cast gives null for any other class, so this checks the kind of destination and also
        // guards the reads below.
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->settings().prefix, row.prefix);
        EXPECT_EQ(built->settings().region, row.region);
        EXPECT_EQ(built->settings().pathStyle, row.pathStyle);
        // A place without a saved secret gets an empty one here and is still built, not refused.
        EXPECT_EQ(built->settings().secret, row.secret.value_or(QString()));
    }

    struct FtpRow {
        const char* name;
        std::map<QString, QString> settings;
        std::optional<QString> secret;
        QString folder;
        int port;
        bool tls;
    };
    // "/" becomes an empty folder, which stands for the folder the login lands in. From
    // "/backups/phone/" only the final slash goes, and the leading one stays. TLS has to be
    // switched off explicitly with "0".
    const FtpRow ftpRows[] = {
        { "ftp_root_is_the_login_folder", { { u"dir"_s, u"/"_s }, { u"tls"_s, u"0"_s } }, u"pw"_s, QString(), 21,
            false },
        { "ftp_is_tls_by_default", {}, std::nullopt, u"Velkani Backups"_s, 21, true },
        { "ftp_one_final_slash_cut", { { u"dir"_s, u"/backups/phone/"_s }, { u"port"_s, u"2121"_s } }, std::nullopt,
            u"/backups/phone"_s, 2121, true },
    };
    for (const FtpRow& row : ftpRows) {
        SCOPED_TRACE(row.name);
        const auto destination = destinationFor(placeOf(u"ftp"_s, row.settings), std::nullopt, {}, row.secret);
        const auto* built = dynamic_cast<const FtpDestination*>(destination.get());
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->folder(), row.folder);
        EXPECT_EQ(built->settings().port, row.port);
        EXPECT_EQ(built->settings().tls, row.tls);
        EXPECT_EQ(built->settings().password, row.secret.value_or(QString()));
    }

    struct EmailRow {
        const char* name;
        std::map<QString, QString> settings;
        int port;
        bool implicitTls;
    };
    // A port that is no number is no error: "abc" without implicit TLS falls back to 587.
    for (const EmailRow& row :
        { EmailRow { "email_port_not_a_number", { { u"port"_s, u"abc"_s }, { u"ssl"_s, u"0"_s } }, 587, false },
            EmailRow { "email_implicit_tls", { { u"ssl"_s, u"1"_s }, { u"port"_s, u"465"_s } }, 465, true } }) {
        SCOPED_TRACE(row.name);
        // Copied because the rows are const, and the user and recipient are the same for both.
        std::map<QString, QString> settings = row.settings;
        settings[u"user"_s] = u"me@example.org"_s;
        settings[u"to"_s] = u"vault@example.org"_s;
        const auto destination = destinationFor(placeOf(u"email"_s, settings), std::nullopt, {}, u"pw"_s);
        const auto* built = dynamic_cast<const EmailDestination*>(destination.get());
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->settings().server.port, row.port);
        EXPECT_EQ(built->settings().server.implicitTls, row.implicitTls);
        EXPECT_EQ(built->settings().server.user, u"me@example.org"_s) << "the login is the sender too";
        EXPECT_EQ(built->settings().server.password, u"pw"_s);
        EXPECT_EQ(built->settings().to, u"vault@example.org"_s);
    }

    struct DavRow {
        const char* name;
        QString url;
        QString folder;
    };
    for (const DavRow& row : { DavRow { "webdav_path_gets_a_slash", u"https://h/dav"_s, u"https://h/dav/"_s },
             DavRow { "webdav_bare_host_is_its_root", u"https://h"_s, u"https://h/"_s } }) {
        SCOPED_TRACE(row.name);
        const auto destination = destinationFor(
            placeOf(u"webdav"_s, { { u"url"_s, row.url }, { u"user"_s, u"ann"_s } }), std::nullopt, {}, u"p\u00e4ss"_s);
        const auto* built = dynamic_cast<const WebDavDestination*>(destination.get());
        ASSERT_NE(built, nullptr);
        // The folder ends in a slash in both rows: one is added to the path "/dav", and a bare
        // host gets "/" as its path.
        EXPECT_EQ(built->folder().toString(), row.folder);
        EXPECT_EQ(built->authorization(), u"Basic YW5uOnDDpHNz"_s);
    }
    // A cloud place speaks to its region, Europe unless it names one.
    const auto cloud = destinationFor(placeOf(u"cloud"_s, {}), seed, {}, std::nullopt);
    // This is the one kind in the test that is handed a seed, because its key is made from it; the
    // others are built with none.
    const auto* region = dynamic_cast<const CloudDestination*>(cloud.get());
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->region(), u"eu"_s);

    // Both kinds are served by the same class, so kind() has to report the one the place was saved
    // with.
    for (const QString& kind : { u"folder"_s, u"gdrive_folder"_s }) {
        const auto folder = destinationFor(placeOf(kind, { { u"path"_s, u"/srv/b"_s } }), std::nullopt, {}, {});
        const auto* built = dynamic_cast<const FolderDestination*>(folder.get());
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->kind(), kind);
        EXPECT_EQ(built->path(), u"/srv/b"_s);
    }
}

TEST(DestinationFrameTest, a_cloud_place_without_a_phrase_and_an_unknown_kind_are_refused_as_config)
{
    struct Row {
        const char* name;
        BackupPlace place;
        QString message;
    };
    // Both are refused while the destination is being built, before any connection, and with the
    // code "config", which sets them apart from failures of the network.
    const Row rows[] = {
        { "cloud_without_seed", placeOf(u"cloud"_s, {}),
            u"This device has no recovery phrase to make the Velkani Cloud key from."_s },
        { "unknown_kind", placeOf(u"x"_s, {}), u"Unknown backup place (x)."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The result is dropped on purpose: the call itself has to throw.
        const auto error = errorOf([&] { destinationFor(row.place, std::nullopt, {}, {}); });
        // Without an error the reads below would look into an empty optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), u"config"_s);
        EXPECT_EQ(error->message(), row.message);
    }
}

TEST(DestinationFrameTest, sftp_places_get_their_folder_port_credentials_and_pin)
{
    struct Row {
        const char* name;
        std::map<QString, QString> settings;
        std::optional<QString> secret;
        QString folder;
        int port;
        SftpCredentials credentials;
        std::optional<QString> hostKey;
    };
    // Unlike FTP, "/" is kept as it is, and an empty folder becomes ".", the login's own folder.
    // The port "x" falls back to 22. A plain secret fills the password, while a JSON one with
    // "key" and "pass" fills the private key and its passphrase and leaves the password unset.
    const Row rows[] = {
        { "trailing_slash_removed", { { u"dir"_s, u"/backups/"_s }, { u"hostkey"_s, u"AAAA"_s } }, u"plain pw"_s,
            u"/backups"_s, 22, { QString(), u"plain pw"_s, std::nullopt, std::nullopt }, u"AAAA"_s },
        { "root_kept", { { u"dir"_s, u"/"_s }, { u"port"_s, u"2222"_s }, { u"user"_s, u"me"_s } }, std::nullopt, u"/"_s,
            2222, { u"me"_s, std::nullopt, std::nullopt, std::nullopt }, std::nullopt },
        { "empty_folder_is_dot", { { u"dir"_s, QString() }, { u"port"_s, u"x"_s } }, std::nullopt, u"."_s, 22, {},
            std::nullopt },
        { "default_folder_and_key", {}, uR"({"key":"K","pass":"P"})"_s, u"Velkani Backups"_s, 22,
            { QString(), std::nullopt, u"K"_s, u"P"_s }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto destination = destinationFor(placeOf(u"sftp"_s, row.settings), std::nullopt, {}, row.secret);
        const auto* built = dynamic_cast<const SftpDestination*>(destination.get());
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->kind(), u"sftp"_s);
        EXPECT_EQ(built->folder(), row.folder);
        EXPECT_EQ(built->settings().port, row.port);
        // A missing user is an empty text, while the other three credentials are optional, so "not
        // given" stays different from "given but empty".
        EXPECT_EQ(built->settings().credentials.user, row.credentials.user);
        EXPECT_EQ(built->settings().credentials.password, row.credentials.password);
        EXPECT_EQ(built->settings().credentials.privateKey, row.credentials.privateKey);
        EXPECT_EQ(built->settings().credentials.passphrase, row.credentials.passphrase);
        // Without a saved host key the pin is absent, not an empty text.
        EXPECT_EQ(built->settings().hostKey, row.hostKey);
    }
}

TEST(DestinationFrameTest, sftp_secret_is_a_json_object_or_else_the_whole_password)
{
    struct Row {
        const char* name;
        std::optional<QString> secret;
        std::map<QString, QString> parts;
    };
    // Only a JSON object is taken apart. "[1]" and "42" are valid JSON too, but somebody's
    // password may look like that, so they stay whole under "pw". Inside an object a number turns
    // into its text, 7 into "7". An absent or empty secret gives no parts at all, not an empty
    // password.
    const Row rows[] = {
        { "absent", std::nullopt, {} },
        { "empty", u""_s, {} },
        { "plain_text", u"hunter2"_s, { { u"pw"_s, u"hunter2"_s } } },
        { "empty_object", u"{}"_s, {} },
        { "object", uR"({"pw":"a","key":"K","pass":7})"_s,
            { { u"pw"_s, u"a"_s }, { u"key"_s, u"K"_s }, { u"pass"_s, u"7"_s } } },
        { "array", u"[1]"_s, { { u"pw"_s, u"[1]"_s } } },
        { "number", u"42"_s, { { u"pw"_s, u"42"_s } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PlaceSecret::sftp(row.secret), row.parts);
    }
}

} // namespace
} // namespace velkani
