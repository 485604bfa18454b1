#pragma once

// The host's transcriber played by a script, on the host end of a pipe: it
// says which languages it recognises, and every "start" is answered at once
// and followed by the script's events (each with the run number the app
// gave). A script without a closing event leaves the run open until
// "cancel", which is answered with "cancelled". "translate" answers the set
// translation, or is not offered, as on this desktop; "summarize" is never
// offered.

#include "channels/binary_messenger.h"
#include "channels/method_channel.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velkani::test {

class ScriptedTranscriber {
public:
    explicit ScriptedTranscriber(channels::BinaryMessenger& hostEnd);
    ~ScriptedTranscriber();

    // The languages (by their first part, "en") it recognises.
    QSet<QString> languages { QStringLiteral("en") };
    std::vector<channels::EncodableMap> script;
    std::optional<QString> translation;
    // The answer to "languages"; not offered while none.
    std::optional<channels::EncodableMap> languageLists;
    // Languages (whole tags, as asked) whose "available" is answered only at
    // releaseHeld(), to play a slow host.
    QSet<QString> heldLocales;
    void releaseHeld();

    // Every method called, in order.
    QStringList calls;
    // The language of every "available" asked, in order.
    QStringList askedLocales;
    // The file and language of the last "start", and whether the file was
    // there when it started.
    QString startedPath;
    QString startedLocale;
    bool fileWasThere = false;

    int count(const QString& method) const { return int(calls.count(method)); }

private:
    void send(channels::EncodableMap event);

    channels::MethodChannel m_channel;
    channels::EncodableValue m_run;
    std::vector<std::function<void()>> m_held;
    // Scripts still to be sent go with the object.
    QObject m_context;
};

} // namespace velkani::test
