// What "Check and add" reads from a new place's form: the sentences of
// untouched and cleared forms, the refused port, trimmed settings with the
// secret kept apart (for SFTP a JSON object, also for a pasted key with
// Windows line ends and tabs), the switches, and the folder kinds.

#include "app/screens/backup/place_setup_form.h"

#include "app/util/json_parse.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The form as the screen starts it: each field's default, else empty.
PlaceFormInput untouched(const QString& kind)
{
    PlaceFormInput input { .kind = kind, .region = u"eu"_s };
    for (const PlaceField& field : placeFields(kind))
        input.values[field.key] = field.defaultValue.value_or(QString());
    return input;
}

QString refusal(const PlaceFormInput& input)
{
    const auto read = readPlaceForm(input);
    return std::holds_alternative<QString>(read) ? std::get<QString>(read) : u"(accepted)"_s;
}

PlaceFormResult accepted(const PlaceFormInput& input)
{
    const auto read = readPlaceForm(input);
    EXPECT_TRUE(std::holds_alternative<PlaceFormResult>(read))
        << (std::holds_alternative<QString>(read) ? std::get<QString>(read).toStdString() : std::string());
    return std::holds_alternative<PlaceFormResult>(read) ? std::get<PlaceFormResult>(read) : PlaceFormResult {};
}

TEST(PlaceSetupFormTest, an_untouched_or_cleared_form_names_what_is_missing_in_field_order)
{
    struct Case {
        const char* name;
        PlaceFormInput input;
        QString sentence;
    };
    PlaceFormInput clearedPrefix = untouched(u"s3"_s);
    clearedPrefix.values = { { u"endpoint"_s, u"https://s3.example.com"_s }, { u"region"_s, u"us-east-1"_s },
        { u"bucket"_s, u"b"_s }, { u"prefix"_s, u"  "_s }, { u"access"_s, u"AK"_s }, { u"pw"_s, u"s"_s } };
    PlaceFormInput clearedPort = untouched(u"ftp"_s);
    clearedPort.values[u"host"_s] = u"ftp.example.com"_s;
    clearedPort.values[u"user"_s] = u"me"_s;
    clearedPort.values[u"pw"_s] = u"pw"_s;
    clearedPort.values[u"port"_s] = QString();
    const std::vector<Case> cases {
        { "sftp", untouched(u"sftp"_s), u"Fill in: Server, User name, Password or private key."_s },
        { "s3", untouched(u"s3"_s), u"Fill in: Endpoint, Bucket, Access key ID, Secret access key."_s },
        { "email", untouched(u"email"_s),
            u"Fill in: Send backups to, Mail server (SMTP), Your mail address (sign-in), Password or app password."_s },
        { "webdav", untouched(u"webdav"_s), u"Fill in: Folder address, User name, Password (or app password)."_s },
        { "ftp", untouched(u"ftp"_s), u"Fill in: Server, User name, Password."_s },
        { "s3 prefix cleared", clearedPrefix, u"Fill in: Folder in the bucket."_s },
        { "ftp port cleared", clearedPort, u"Fill in: Port."_s },
        { "folder without one", untouched(u"folder"_s), u"Choose a folder first."_s },
        { "drive", untouched(u"drive"_s), u"Google Drive was not allowed. Tap Check and add to try again."_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.input), c.sentence) << c.name;
}

TEST(PlaceSetupFormTest, refuses_a_port_that_is_not_a_whole_number_from_1_to_65535)
{
    PlaceFormInput input = untouched(u"sftp"_s);
    input.values[u"host"_s] = u"nas.local"_s;
    input.values[u"user"_s] = u"me"_s;
    input.values[u"pw"_s] = u"pw"_s;
    for (const QString& port : { u"abc"_s, u"0"_s, u"65536"_s, u"22.5"_s, u"-22"_s, u"+22"_s }) {
        input.values[u"port"_s] = port;
        EXPECT_EQ(refusal(input), u"Use a port number from 1 to 65535."_s) << port.toStdString();
    }
    for (const QString& port : { u"1"_s, u" 2222 "_s, u"65535"_s }) {
        input.values[u"port"_s] = port;
        EXPECT_EQ(accepted(input).settings.at(u"port"_s), port.trimmed());
    }
}

TEST(PlaceSetupFormTest, keeps_secrets_apart_from_the_trimmed_settings)
{
    PlaceFormInput sftp = untouched(u"sftp"_s);
    const QString key
        = u"-----BEGIN OPENSSH PRIVATE KEY-----\r\n\tb3Blbn\"NzaC1r\r\n-----END OPENSSH PRIVATE KEY-----"_s;
    sftp.values[u"host"_s] = u"  nas.local "_s;
    sftp.values[u"user"_s] = u"me "_s;
    sftp.values[u"key"_s] = key + u"\r\n"_s;
    sftp.values[u"pass"_s] = u"horse"_s;
    const PlaceFormResult withKey = accepted(sftp);
    EXPECT_EQ(withKey.settings,
        (std::map<QString, QString> { { u"host"_s, u"nas.local"_s }, { u"port"_s, u"22"_s }, { u"user"_s, u"me"_s },
            { u"dir"_s, u"Velkani Backups"_s } }));
    ASSERT_TRUE(withKey.secret);
    const Json secret = parseJson(*withKey.secret);
    EXPECT_EQ(secret, (Json { { "key", key.toStdString() }, { "pass", "horse" } })) << "no \"pw\" member without one";
    sftp.values[u"pw"_s] = u" hunter2 "_s;
    EXPECT_EQ(parseJson(accepted(sftp).secret.value_or(QString())).value("pw", ""), "hunter2");

    PlaceFormInput ftp = untouched(u"ftp"_s);
    ftp.values[u"host"_s] = u"ftp.example.com"_s;
    ftp.values[u"user"_s] = u"me"_s;
    ftp.values[u"pw"_s] = u"pw1"_s;
    ftp.ftpTls = false;
    const PlaceFormResult plainFtp = accepted(ftp);
    EXPECT_EQ(plainFtp.settings.at(u"tls"_s), u"0"_s);
    EXPECT_EQ(plainFtp.secret, u"pw1"_s);
    EXPECT_FALSE(plainFtp.settings.contains(u"pw"_s));

    PlaceFormInput email = untouched(u"email"_s);
    email.values[u"to"_s] = u"me@example.com"_s;
    email.values[u"host"_s] = u"smtp.example.com"_s;
    email.values[u"user"_s] = u"me@example.com"_s;
    email.values[u"pw"_s] = u"app-pw"_s;
    email.emailSsl = true;
    const PlaceFormResult mail = accepted(email);
    EXPECT_EQ(mail.settings.at(u"ssl"_s), u"1"_s);
    EXPECT_EQ(mail.settings.at(u"port"_s), u"587"_s) << "the switch does not change the port";
}

TEST(PlaceSetupFormTest, folder_kinds_take_the_chosen_path_and_the_cloud_its_region)
{
    PlaceFormInput synced { .kind = u"dropbox_folder"_s,
        .initial = { { u"path"_s, u"/home/me/Dropbox"_s }, { u"label"_s, u"Dropbox"_s } },
        .folder = u"/home/me/Dropbox"_s };
    const PlaceFormResult folder = accepted(synced);
    EXPECT_EQ(folder.settings,
        (std::map<QString, QString> { { u"path"_s, u"/home/me/Dropbox"_s }, { u"label"_s, u"Dropbox"_s } }));
    EXPECT_FALSE(folder.secret);
    EXPECT_EQ(placeSetupTitle(u"dropbox_folder"_s, u"eu"_s, synced.initial), u"Dropbox"_s);
    EXPECT_EQ(placeSetupTitle(u"gdrive_folder"_s, u"eu"_s, {}), u"Synced folder"_s);

    PlaceFormInput cloud { .kind = u"cloud"_s, .region = u"in"_s };
    EXPECT_EQ(accepted(cloud).settings, (std::map<QString, QString> { { u"region"_s, u"in"_s } }));
    EXPECT_EQ(placeSetupTitle(u"cloud"_s, u"in"_s, {}), u"Velkani Cloud · India"_s);
    EXPECT_EQ(placeSetupTitle(u"cloud"_s, u"eu"_s, {}), u"Velkani Cloud · Europe"_s);
}

TEST(PlaceSetupFormTest, secret_fields_are_hidden_including_the_private_key)
{
    for (const QString& kind : { u"sftp"_s, u"webdav"_s, u"s3"_s, u"ftp"_s, u"email"_s })
        for (const PlaceField& field : placeFields(kind))
            EXPECT_EQ(field.secret, field.key == u"pw" || field.key == u"key" || field.key == u"pass")
                << kind.toStdString() << " " << field.key.toStdString();
}

} // namespace
} // namespace velkani
