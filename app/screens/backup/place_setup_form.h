#pragma once

// The form of a new backup place: the fields of each kind, the title and
// explanation above them, and what "Check and add" reads from them: the
// place's settings and, apart from them, its secret (a password, or for
// SFTP the password, private key and passphrase), or the sentence that
// says what is missing or wrong. Every sentence comes back translated.

#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace velkani {

struct PlaceField {
    QString key;
    QString label;
    QString hint;
    // Shown as bullets; never part of the settings.
    bool secret = false;
    bool number = false;
    int lines = 1;
    std::optional<QString> defaultValue;
};

// What the set-up screen was opened with: "path" and "label" for a synced
// folder, else nothing.
using PlaceInitial = std::map<QString, QString>;

// The fields of `kind` in form order; none for kinds without fields.
std::vector<PlaceField> placeFields(const QString& kind);
// The app-bar title; `region` is the default cloud region.
QString placeSetupTitle(const QString& kind, const QString& region, const PlaceInitial& initial);
QString placeSetupExplanation(const QString& kind, const QString& region, const PlaceInitial& initial);

// What the form holds besides the text fields.
struct PlaceFormInput {
    QString kind;
    PlaceInitial initial;
    // Field key to its text as typed.
    std::map<QString, QString> values;
    std::optional<QString> folder;
    bool ftpTls = true;
    bool emailSsl = false;
    QString region;
};

struct PlaceFormResult {
    std::map<QString, QString> settings;
    std::optional<QString> secret;
};

// The settings and secret of a complete form, or the sentence to show.
std::variant<PlaceFormResult, QString> readPlaceForm(const PlaceFormInput& input);

} // namespace velkani
