#pragma once

// Speech transcription by the host over the channel "velkani/transcriber".
// One transcription runs at a time; its events come as a stream that ends
// with its "done", "error" or "cancelled" event.

#include "app/models/transcribe_event.h"
#include "channels/method_channel.h"

#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velkani {

// The events of one transcription, for one listener; closed exactly once.
class TranscribeStream : public QObject {
    Q_OBJECT
public:
    bool isClosed() const { return m_closed; }

    // Delivers an event unless the stream is closed.
    void add(const TranscribeEvent& event);
    void close();

Q_SIGNALS:
    void eventAdded(const velkani::TranscribeEvent& event);
    void closed();

private:
    bool m_closed = false;
};

class Transcriber : public QObject {
    Q_OBJECT
public:
    // Installs the handler of the host's events; `messenger` must outlive it.
    explicit Transcriber(channels::BinaryMessenger& messenger, QObject* parent = nullptr);
    // Closes the current stream.
    ~Transcriber() override;

    // Ends the current stream, then starts a transcription of the sound file
    // at `path` without waiting for the host. A failed start ends the new
    // stream with an error event of code "start_fail". Each start has a new
    // run number, which the host puts in its events: an event of an older
    // run (a late "done") reaches no newer stream.
    std::shared_ptr<TranscribeStream> start(const QString& path, const QString& locale);
    // start(), with each event of the run handed to `onEvent` as it comes;
    // true once the run ended with its "done", "error" or "cancelled",
    // false when its stream closed without one (a newer start, or this
    // transcriber went).
    QCoro::Task<bool> recognise(QString path, QString locale, std::function<void(const TranscribeEvent&)> onEvent);
    void cancel();
    // Whether recognition for `locale` is ready; false on any failure.
    QCoro::Task<bool> available(QString locale);
    // No permission step on this host.
    bool authorize() const { return true; }
    // "installed", "supported" and "translate" language lists; empty on failure.
    QCoro::Task<QMap<QString, QStringList>> languages(QString locale);
    // "installed" when the host recognises the language; else "settings"
    // when its model is a system package not installed, else "none" (no
    // on-device engine for it).
    QCoro::Task<QString> packStatus(QString locale);
    // The system package holding the model of `locale`'s language; empty
    // when the system ships none.
    static QString systemPackageFor(const QString& locale);
    // This host downloads nothing: the user goes to the settings.
    QString downloadPack(const QString&) const { return QStringLiteral("settings"); }
    // None for a blank text (without asking), a blank answer or a failure.
    QCoro::Task<std::optional<QString>> translate(QString text, QString from, QString to);
    QCoro::Task<std::optional<QString>> summarize(QString text);

    const std::shared_ptr<TranscribeStream>& current() const { return m_current; }

Q_SIGNALS:
    // Download progress of a language pack, 0 to 1.
    void downloadProgress(double fraction);

private:
    void bindHandler();
    void onNative(const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply);
    void endCurrent();

    channels::MethodChannel m_channel;
    bool m_handlerBound = false;
    std::shared_ptr<TranscribeStream> m_current;
    std::int64_t m_run = 0;
};

} // namespace velkani
