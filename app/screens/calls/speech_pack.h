#pragma once

// The speech-model prompts before a transcript is made: whether the
// transcriber has the model for the transcript language, and, by its
// answer, going on, offering a download with a progress sheet, or the help
// that tells how to add the model. The words name the speech engine and
// this kind of device from the platform constants.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class AppState;

QString speechVendor();
QString deviceNoun();
QString speechEngineName();

// What a model status leads to.
enum class SpeechStep { proceed, offerDownload, settingsHelp, noEngine };

class SpeechPack {
public:
    SpeechPack() = delete;

    // "installed" goes on; "download" and "downloading" offer the download;
    // "settings" shows the help; anything else says there is no engine.
    static SpeechStep stepFor(const QString& status);
    // The transcript language (the chosen one, else the device's).
    static QString languageOf(AppState& state);
    static QString languageName(const QString& tag);

    static QString downloadTitle(const QString& name);
    static QString downloadBody(const QString& name);
    static QString helpTitle(const QString& name);
    static QString helpBody(const QString& name);
    static QString noEngineText(const QString& name);
    // "Starting…" until the first fraction, then "<n>% · the system is
    // fetching the model".
    static QString progressText(std::optional<double> fraction);
    // The notice at the end of a download, and its kind.
    static QString outcomeText(const QString& result, const QString& name);
    static QString outcomeKind(const QString& result);
};

// Asks the transcriber about the transcript language; true when its model
// is there (possibly after a download), false when the user was told why
// or declined. False without a dialog when `context` went meanwhile.
QCoro::Task<bool> ensureSpeechPack(QQuickItem* context, AppState* state);
// The prompts for a status already known.
QCoro::Task<bool> ensureSpeechPackFor(QQuickItem* context, QString status, QString language);
// Runs `download` under a progress sheet that the user may close early;
// the outcome notice shows when it ends, while `context` is there.
QCoro::Task<QString> downloadSpeechPack(
    QQuickItem* context, QString language, std::function<QCoro::Task<QString>(QString)> download);
// The help, while `context` is there.
QCoro::Task<> showSpeechSettingsHelp(QQuickItem* context, QString languageName);

// The download sheet's progress: the newest fraction and its text.
class SpeechPackProgress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool started READ started NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    using QObject::QObject;

    bool started() const { return m_fraction.has_value(); }
    double fraction() const { return m_fraction.value_or(0); }
    QString text() const { return SpeechPack::progressText(m_fraction); }
    Q_INVOKABLE void setFraction(double fraction);

Q_SIGNALS:
    void changed();

private:
    std::optional<double> m_fraction;
};

} // namespace velkani
