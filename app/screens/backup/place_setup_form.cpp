/*
 * Describes the set-up form of each kind of backup place and turns what was entered into settings
 * and a secret. placeFields() is the table the rest works from: the controller shows its rows,
 * missingFieldLabels() checks them and readPlaceForm() copies them, so a plain field added there
 * is shown, required and stored with no further code. Secret fields never enter the settings and
 * leave in the result's separate secret. The functions keep no state between calls, so the same
 * input and language give the same answer.
 */
#include "app/screens/backup/place_setup_form.h"

#include "app/l10n/lang.h"
#include "app/util/json.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

PlaceField formField(QString key, QString label, QString hint = {}, std::optional<QString> defaultValue = {})
{
    // Filled by position, so the order must follow PlaceField's members: key, label, hint, secret,
    // number, lines, default.
    return PlaceField { std::move(key), std::move(label), std::move(hint), false, false, 1, std::move(defaultValue) };
}

PlaceField formSecretField(QString key, QString label, QString hint = {}, int lines = 1)
{
    PlaceField f = formField(std::move(key), std::move(label), std::move(hint));
    f.secret = true;
    f.lines = lines;
    return f;
}

PlaceField formPortField(QString defaultPort)
{
    PlaceField f = formField(u"port"_s, u"Port"_s, {}, std::move(defaultPort));
    // This flag makes readPlaceForm() run the port check on the field.
    f.number = true;
    return f;
}

QString cloudRegionName(const QString& region)
{
    // Anything but "in" reads as Europe, also the empty region the form has before the app state
    // supplies one.
    return region == u"in" ? tx(u"India"_s) : tx(u"Europe"_s);
}

QString fieldText(const PlaceFormInput& input, const QString& key)
{
    const auto it = input.values.find(key);
    // An absent key and blank text both come back empty, which the required check treats alike.
    // Trimming applies to secrets too, so a line break pasted after a key is dropped.
    return it == input.values.end() ? QString() : it->second.trimmed();
}

bool isFolderPlaceKind(const QString& kind)
{
    // The plain "icloud" and "drive" kinds are not among these: they take no folder path, and
    // readPlaceForm() answers them earlier.
    return kind == u"folder" || kind == u"icloud_folder" || kind == u"gdrive_folder" || kind == u"onedrive_folder"
        || kind == u"dropbox_folder";
}

// The labels of empty required fields in form order: every field but the
// optional ones and the SFTP password, which the private key may stand for.
QStringList missingFieldLabels(const PlaceFormInput& input)
{
    QStringList missing;
    for (const PlaceField& f : placeFields(input.kind)) {
        // "optional" is looked for in the untranslated label, so the wording in placeFields()
        // decides whether a field is required. Changing such a label changes the check.
        if (f.label.contains(u"optional") || (input.kind == u"sftp" && f.key == u"pw"))
            continue;
        if (fieldText(input, f.key).isEmpty())
            missing.append(tx(f.label));
    }
    // A password or a key alone is enough. With the server, password and key empty and the rest
    // filled, the list is "Server" and then "Password or private key": this joint entry comes
    // last, not at its place in the form.
    if (input.kind == u"sftp" && fieldText(input, u"pw"_s).isEmpty() && fieldText(input, u"key"_s).isEmpty())
        missing.append(tx(u"Password or private key"_s));
    return missing;
}

bool validPortText(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    // toInt() takes a leading plus, so "+22" has to be refused separately. "0", "65536" and "22a"
    // fail the other tests, while "1" and "65535" pass.
    return ok && port >= 1 && port <= 65535 && !text.startsWith(u'+');
}

} // namespace

// The keys are also names used elsewhere: plain fields are stored in the settings under them, and
// `pw`, `key`, `pass` and `host` are looked up by name, so renaming one means changing its
// readers. Defaults are values filled into the form, while hints are only shown and do not satisfy
// the required check. Kinds without fields, and unknown ones, give an empty list.
std::vector<PlaceField> placeFields(const QString& kind)
{
    if (kind == u"sftp")
        return { formField(u"host"_s, u"Server"_s, u"nas.local"_s), formPortField(u"22"_s),
            formField(u"user"_s, u"User name"_s),
            formSecretField(u"pw"_s, u"Password"_s, u"or leave empty and paste a key below"_s),
            formSecretField(u"key"_s, u"Private key (optional)"_s, u"Paste the whole key file, as it is"_s, 4),
            formSecretField(u"pass"_s, u"Key passphrase (optional)"_s),
            formField(u"dir"_s, u"Folder on the server"_s, {}, u"Velkani Backups"_s) };
    if (kind == u"webdav")
        return { formField(
                     u"url"_s, u"Folder address"_s, u"https://cloud.example.com/remote.php/dav/files/me/Velkani/"_s),
            formField(u"user"_s, u"User name"_s), formSecretField(u"pw"_s, u"Password (or app password)"_s) };
    if (kind == u"s3")
        return { formField(u"endpoint"_s, u"Endpoint"_s, u"https://s3.eu-central-1.amazonaws.com"_s),
            formField(u"region"_s, u"Region"_s, {}, u"us-east-1"_s), formField(u"bucket"_s, u"Bucket"_s),
            formField(u"prefix"_s, u"Folder in the bucket"_s, {}, u"velkani/"_s),
            formField(u"access"_s, u"Access key ID"_s), formSecretField(u"pw"_s, u"Secret access key"_s) };
    if (kind == u"ftp")
        return { formField(u"host"_s, u"Server"_s, u"ftp.example.com"_s), formPortField(u"21"_s),
            formField(u"user"_s, u"User name"_s), formSecretField(u"pw"_s, u"Password"_s),
            formField(u"dir"_s, u"Folder on the server"_s, {}, u"Velkani Backups"_s) };
    if (kind == u"email")
        return { formField(u"to"_s, u"Send backups to"_s, u"me@example.com"_s),
            formField(u"host"_s, u"Mail server (SMTP)"_s, u"smtp.gmail.com"_s), formPortField(u"587"_s),
            formField(u"user"_s, u"Your mail address (sign-in)"_s, u"me@example.com"_s),
            formSecretField(u"pw"_s, u"Password or app password"_s) };
    return {};
}

QString placeSetupTitle(const QString& kind, const QString& region, const PlaceInitial& initial)
{
    static const std::map<QString, QString> fixed { { u"icloud"_s, u"iCloud Drive"_s },
        { u"drive"_s, u"Google Drive"_s }, { u"sftp"_s, u"SFTP"_s }, { u"webdav"_s, u"WebDAV"_s },
        { u"s3"_s, u"S3-compatible storage"_s }, { u"ftp"_s, u"FTPS / FTP"_s }, { u"email"_s, u"Email"_s } };
    if (kind == u"cloud")
        return u"Velkani Cloud · "_s + (region == u"in" ? u"India"_s : u"Europe"_s);
    if (kind == u"folder")
        return u"A folder on this "_s + tx(u"device"_s);
    if (const auto it = fixed.find(kind); it != fixed.end())
        return it->second;
    // What is left is taken for a synced folder, also an empty or unknown kind. A label of "Work"
    // becomes the title as it stands; an absent or empty one gives "Synced folder".
    const auto label = initial.find(u"label"_s);
    return label != initial.end() && !label->second.isEmpty() ? label->second : u"Synced folder"_s;
}

QString placeSetupExplanation(const QString& kind, const QString& region, const PlaceInitial& initial)
{
    if (kind == u"cloud")
        return tx(u"Your backups are sealed on this "_s) + tx(u"device"_s)
            + tx(u" with your 12 words, then kept on Velkani Cloud in "_s) + cloudRegionName(region)
            + tx(
                u", your own region: our own storage, separate from the relays that carry your messages. The name they are kept under is made from your 12 words and is not linked to your account. We cannot open them, and your 12 words find them again from any phone."_s);
    if (kind == u"icloud")
        return tx(
            u"Your backups go to your iCloud Drive, in Files → iCloud Drive → Velkani, sealed with your 12 words. This iPhone must be signed in to iCloud with iCloud Drive on."_s);
    if (kind == u"drive")
        return tx(
            u"Google asks you to sign in and to allow Velkani a folder of its own in your Drive. Velkani can see only the files it makes there, never anything else in your Drive."_s);
    if (kind == u"folder")
        return tx(u"Backups are written into the folder you choose here, sealed with your 12 words."_s);
    if (kind == u"sftp" || kind == u"webdav" || kind == u"s3" || kind == u"ftp")
        return tx(u"Backups go to your own server, sealed with your 12 words, so it holds a file it cannot open. The details stay on this "_s)
            + tx(u"device"_s) + tx(u", in its keychain."_s);
    if (kind == u"email")
        return tx(
            u"Backups are emailed through your own mail account; nothing passes through Velkani. Gmail and most providers need an app password for this (Gmail: Google Account → Security → App passwords). A message carries up to 18 MB; above that the chats go without their media."_s);
    // As in the title, any remaining kind counts as a synced folder. Label and path come from what
    // the screen was opened with, not from typed values: "Work" and "/data/w" give "Backups go
    // into Work, and its own app carries them to the cloud: /data/w".
    const auto label = initial.find(u"label"_s);
    const auto path = initial.find(u"path"_s);
    return tx(u"Backups go into "_s)
        + (label != initial.end() && !label->second.isEmpty() ? label->second : tx(u"this folder"_s))
        + tx(u", and its own app carries them to the cloud: "_s) + (path != initial.end() ? path->second : QString());
}

// The alternative held is the outcome: a QString is a sentence to show, a PlaceFormResult a
// complete form, even with empty settings as for "icloud". It stops at the first problem, and
// kinds without text fields return before the field checks.
std::variant<PlaceFormResult, QString> readPlaceForm(const PlaceFormInput& input)
{
    const QString& kind = input.kind;
    PlaceFormResult result;
    if (kind == u"drive")
        return tx(u"Google Drive was not allowed. Tap Check and add to try again."_s);
    if (kind == u"cloud") {
        result.settings[u"region"_s] = input.region;
        return result;
    }
    if (kind == u"icloud")
        return result;
    if (isFolderPlaceKind(kind)) {
        if (!input.folder || input.folder->isEmpty())
            return tx(u"Choose a folder first."_s);
        // The path is the chosen folder, which for a synced folder may have been preset from
        // `initial`. The label is carried along only if one was given.
        result.settings[u"path"_s] = *input.folder;
        if (const auto label = input.initial.find(u"label"_s); label != input.initial.end())
            result.settings[u"label"_s] = label->second;
        return result;
    }
    // Comes before the port check, so an empty port is reported as missing and not as a wrong
    // number.
    const QStringList missing = missingFieldLabels(input);
    if (!missing.isEmpty())
        return tx(u"Fill in: "_s) + missing.join(u", "_s) + u'.';
    for (const PlaceField& f : placeFields(kind)) {
        if (f.number && !validPortText(fieldText(input, f.key)))
            return tx(u"Use a port number from 1 to 65535."_s);
        // Passwords, keys and passphrases are skipped here and travel in result.secret below.
        if (!f.secret)
            result.settings[f.key] = fieldText(input, f.key);
    }
    if (kind == u"sftp") {
        // SFTP can have three secrets but the result holds one string, so they are packed as JSON.
        // `key` and `pass` are written even when empty, `pw` only when typed: a password of "x"
        // alone gives {"key":"","pass":"","pw":"x"}.
        Json secret { { "key", fieldText(input, u"key"_s) }, { "pass", fieldText(input, u"pass"_s) } };
        if (const QString pw = fieldText(input, u"pw"_s); !pw.isEmpty())
            secret["pw"] = pw;
        result.secret = QString::fromStdString(secret.dump());
        return result;
    }
    // Settings hold only strings, so the switch is stored as "1" or "0".
    if (kind == u"ftp")
        result.settings[u"tls"_s] = input.ftpTls ? u"1"_s : u"0"_s;
    if (kind == u"email")
        result.settings[u"ssl"_s] = input.emailSsl ? u"1"_s : u"0"_s;
    // For WebDAV, S3, FTP and e-mail `pw` is the one secret field, and the missing-field check
    // above has already refused an empty one.
    result.secret = fieldText(input, u"pw"_s);
    return result;
}

} // namespace velkani
