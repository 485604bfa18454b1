#pragma once

// The installed PocketSphinx models as recognisers: each folder of the model
// root named after a locale ("en-us") that holds an acoustic model folder of
// the same name, a language model "<name>.lm.bin" and a dictionary.

#include <QString>

#include <optional>
#include <vector>

namespace velkani::host {

struct SpeechModel {
    QString locale; // "en-US"
    QString acoustic;
    QString languageModel;
    QString dictionary;
};

// Where the system's pocketsphinx models are installed.
inline constexpr char16_t speechModelRoot[] = u"/usr/share/pocketsphinx/model";

// The complete model folders under `root`, in name order.
std::vector<SpeechModel> listSpeechModels(const QString& root = QString::fromUtf16(speechModelRoot));

// The model for `locale`: the first whose locale equals it (ignoring case),
// else the first of the same language. An empty locale takes the first.
std::optional<SpeechModel> findSpeechModel(const QString& locale, const std::vector<SpeechModel>& models);

} // namespace velkani::host
