// Places turned into destinations: the settings each protocol is built
// from, the two refusals, the SFTP secret's forms, and an SFTP place whose
// server key nobody accepted sending nothing.

#include "app/backup/cloud_destination.h"
#include "app/backup/destination_for.h"
#include "app/backup/destinations/dest_email.h"
#include "app/backup/destinations/dest_folder.h"
#include "app/backup/destinations/dest_ftp.h"
#include "app/backup/destinations/dest_s3.h"
#include "app/backup/destinations/dest_webdav.h"
#include "app/backup/place_secret.h"
#include "app/backup/protocol_destination.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

BackupPlace placeOf(const QString& kind, std::map<QString, QString> settings)
{
    return BackupPlace { u"p1"_s, kind, true, std::move(settings) };
}

// The error `destinationFor` or an operation of its destination raises.
template <typename Fn> std::optional<BackupDestError> errorOf(Fn&& fn)
{
    try {
        fn();
    } catch (const BackupDestError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(DestinationFrameTest, each_kind_gets_the_settings_its_protocol_is_built_from)
{
    const QByteArray seed(32, '\x07');
    struct Row {
        const char* name;
        QString kind;
        std::map<QString, QString> settings;
        std::optional<QString> secret;
        // Members of the built settings that must hold these values.
        Json expected;
    };
    const Row rows[] = {
        { "sftp_trailing_slash_removed", u"sftp"_s, { { u"dir"_s, u"/backups/"_s }, { u"hostkey"_s, u"AAAA"_s } },
            u"plain pw"_s, { { "dir", "/backups" }, { "port", 22 }, { "pw", "plain pw" }, { "hostkey", "AAAA" } } },
        { "sftp_root_kept", u"sftp"_s, { { u"dir"_s, u"/"_s }, { u"port"_s, u"2222"_s } }, std::nullopt,
            { { "dir", "/" }, { "port", 2222 } } },
        { "sftp_empty_folder_is_dot", u"sftp"_s, { { u"dir"_s, QString() } }, std::nullopt, { { "dir", "." } } },
        { "sftp_default_folder", u"sftp"_s, {}, uR"({"key":"K","pass":"P"})"_s,
            { { "dir", "Velkani Backups" }, { "pw", nullptr }, { "key", "K" }, { "pass", "P" } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto destination = destinationFor(placeOf(row.kind, row.settings), seed, {}, row.secret);
        const auto* built = dynamic_cast<const ProtocolDestination*>(destination.get());
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->kind(), row.kind);
        for (const auto& [key, value] : row.expected.items())
            EXPECT_EQ(built->settings().value(key, Json("(absent)")), value) << key;
    }

    struct S3Row {
        const char* name;
        std::map<QString, QString> settings;
        std::optional<QString> secret;
        QString prefix;
        QString region;
        bool pathStyle;
    };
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
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->settings().prefix, row.prefix);
        EXPECT_EQ(built->settings().region, row.region);
        EXPECT_EQ(built->settings().pathStyle, row.pathStyle);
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
    for (const EmailRow& row :
        { EmailRow { "email_port_not_a_number", { { u"port"_s, u"abc"_s }, { u"ssl"_s, u"0"_s } }, 587, false },
            EmailRow { "email_implicit_tls", { { u"ssl"_s, u"1"_s }, { u"port"_s, u"465"_s } }, 465, true } }) {
        SCOPED_TRACE(row.name);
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
        EXPECT_EQ(built->folder().toString(), row.folder);
        EXPECT_EQ(built->authorization(), u"Basic YW5uOnDDpHNz"_s);
    }
    // A cloud place speaks to its region, Europe unless it names one.
    const auto cloud = destinationFor(placeOf(u"cloud"_s, {}), seed, {}, std::nullopt);
    const auto* region = dynamic_cast<const CloudDestination*>(cloud.get());
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->region(), u"eu"_s);

    for (const QString kind : { u"folder"_s, u"gdrive_folder"_s }) {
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
    const Row rows[] = {
        { "cloud_without_seed", placeOf(u"cloud"_s, {}),
            u"This device has no recovery phrase to make the Velkani Cloud key from."_s },
        { "unknown_kind", placeOf(u"x"_s, {}), u"Unknown backup place (x)."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto error = errorOf([&] { destinationFor(row.place, std::nullopt, {}, {}); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), u"config"_s);
        EXPECT_EQ(error->message(), row.message);
    }
}

TEST(DestinationFrameTest, sftp_without_a_pinned_key_or_a_prompt_fails_with_host_key_and_otherwise_config)
{
    const HostKeyPrompt accept = [](QString) -> QCoro::Task<bool> { co_return true; };
    struct Row {
        const char* name;
        std::map<QString, QString> settings;
        HostKeyPrompt prompt;
        QString code;
    };
    const Row rows[] = {
        { "no_key_no_prompt", { { u"host"_s, u"nas"_s } }, {}, u"host_key"_s },
        { "pinned_key", { { u"host"_s, u"nas"_s }, { u"hostkey"_s, u"AAAA"_s } }, {}, u"config"_s },
        { "prompt_given", { { u"host"_s, u"nas"_s } }, accept, u"config"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto destination = destinationFor(placeOf(u"sftp"_s, row.settings), std::nullopt, row.prompt, {});
        for (auto operation : { 0, 1, 2 }) {
            const auto error = errorOf([&] {
                if (operation == 0)
                    test::await(destination->check());
                else if (operation == 1)
                    test::await(destination->upload(u"/nonexistent"_s, u"n"_s, {}));
                else
                    test::await(destination->list());
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), row.code);
        }
    }
}

TEST(DestinationFrameTest, sftp_secret_is_a_json_object_or_else_the_whole_password)
{
    struct Row {
        const char* name;
        std::optional<QString> secret;
        std::map<QString, QString> parts;
    };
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
