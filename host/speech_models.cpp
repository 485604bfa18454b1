/*
 * Scans the model root for usable speech models and picks one for a requested locale. The folder
 * name serves twice: unchanged to build the paths, and recased as the locale shown to callers.
 * Nothing is cached, so each listing reflects the disk at that moment.
 */
#include "host/speech_models.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani::host {

namespace {

// "en-us" → "en-US"; the language part lower case, the rest upper case.
QString localeName(const QString& folder)
{
    const qsizetype dash = folder.indexOf(u'-');
    if (dash < 0)
        return folder.toLower();
    return folder.left(dash).toLower() + u'-' + folder.mid(dash + 1).toUpper();
}

QString languagePart(const QString& locale)
{
    const qsizetype dash = locale.indexOf(u'-');
    return dash < 0 ? locale : locale.left(dash);
}

} // namespace

std::vector<SpeechModel> listSpeechModels(const QString& root)
{
    std::vector<SpeechModel> models;
    const QDir base(root);
    for (const QString& name : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir folder(base.filePath(name));
        // The paths use the raw name because file names are case-sensitive: "en-us" gives
        // en-us/en-us and en-us/en-us.lm.bin, though the locale reads "en-US".
        SpeechModel model { localeName(name), folder.filePath(name), folder.filePath(name + u".lm.bin"_s), {} };
        const QStringList dictionaries = folder.entryList({ u"*.dict"_s }, QDir::Files, QDir::Name);
        if (dictionaries.isEmpty() || !QFileInfo(model.acoustic).isDir() || !QFileInfo(model.languageModel).isFile())
            continue;
        // With several dictionaries the first by name is taken, so the choice is repeatable.
        model.dictionary = folder.filePath(dictionaries.first());
        models.push_back(std::move(model));
    }
    return models;
}

std::optional<SpeechModel> findSpeechModel(const QString& locale, const std::vector<SpeechModel>& models)
{
    if (locale.isEmpty())
        return models.empty() ? std::nullopt : std::optional(models.front());
    const QString want = locale.toLower();
    const QString wantLanguage = languagePart(want);
    std::optional<SpeechModel> fallback;
    for (const SpeechModel& model : models) {
        const QString name = model.locale.toLower();
        if (name == want)
            return model;
        // Only remembered, not returned, since an exact match may still follow: "en-GB" settles
        // for "en-US" only after the whole list has been searched.
        if (!fallback && languagePart(name) == wantLanguage)
            fallback = model;
    }
    return fallback;
}

} // namespace velkani::host
