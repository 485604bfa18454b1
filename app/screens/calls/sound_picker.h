#pragma once

// The sound picker: the sheet in which a ringtone, a notification sound or
// the caller tune is chosen from the offers that fit its kind, with a short
// preview and a track of the user's own, which is copied into "sounds"
// under the app's data folder so it keeps playing when the original moves.
// Every choice is reported at once; the picker stores only the copied
// track. Open it with showSoundPicker (SoundPickerSheet.qml draws it).

#include "app/models/sound_choice.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// The section ids ("default", "ringback", "pack", "phone", "track") a
// picker of `kind` shows, in order.
QStringList soundPickerSections(SoundKind kind, bool deviceSounds, bool filePick, bool wantDefault);
// The part after the last "/" or back-slash, whichever is later.
QString baseNameOf(const QString& path);
// Copies the file into the sounds folder as "ring-<ms><ext>" (the
// extension lower-cased) and deletes every older kept track; the new path,
// none when the file could not be read or copied.
std::optional<QString> keepRingTrack(const QString& path);
// The folder kept tracks live in.
QString ringTrackFolder();

// Opens the picker over the window of `context` and finishes when it
// closes. `report` gets every choice as it is made; `defaultLabel`, when
// given, offers "Default" with it.
QCoro::Task<> showSoundPicker(QQuickItem* context, QString choice, QString subtitle, SoundKind kind,
    std::function<void(QString)> report, std::optional<QString> defaultLabel = std::nullopt);

// One preview at a time: playing a second sound stops the first.
class SoundPreview : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SoundPreview() override;

    // Stops what plays; plays `choice` unless it was the one playing.
    void toggle(const QString& choice);
    void stop();
    const QString& playing() const { return m_playing; }

Q_SIGNALS:
    void changed();

private:
    QMediaPlayer* player();

    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;
    QString m_playing;
};

class SoundPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // 0 ringtone, 1 notification, 2 caller tune.
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString choice READ choice WRITE setChoice NOTIFY changed)
    // Empty: no "Default" entry.
    Q_PROPERTY(QString defaultLabel MEMBER m_defaultLabel NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QStringList sections READ sections NOTIFY changed)
    // [{id, name}] of the built-in tunes.
    Q_PROPERTY(QVariantList tunes READ tunes CONSTANT)
    Q_PROPERTY(QString playing READ playing NOTIFY changed)
    Q_PROPERTY(bool choiceIsFile READ choiceIsFile NOTIFY changed)
    Q_PROPERTY(QString choiceLabel READ choiceLabel NOTIFY changed)
    // The sheet, for the notice.
    Q_PROPERTY(QQuickItem* sheet READ sheet WRITE setSheet NOTIFY changed)
public:
    explicit SoundPickerController(QObject* parent = nullptr);

    int kind() const { return int(m_kind); }
    void setKind(int kind);
    const QString& choice() const { return m_choice; }
    void setChoice(const QString& choice);
    QString title() const;
    QStringList sections() const;
    static QVariantList tunes();
    const QString& playing() const { return m_preview.playing(); }
    bool choiceIsFile() const { return SoundChoice::isFile(m_choice); }
    QString choiceLabel() const { return SoundChoice::label(m_choice); }
    QQuickItem* sheet() const { return m_sheet; }
    void setSheet(QQuickItem* sheet) { m_sheet = sheet; }

    // Selects the choice and reports it at once; the sheet stays open.
    Q_INVOKABLE void choose(const QString& choice);
    // Keeps the picked file and chooses it; "Could not read that track."
    // and the old choice kept when it cannot be read.
    Q_INVOKABLE void pickTrack(const QUrl& file);
    Q_INVOKABLE void togglePreview(const QString& choice) { m_preview.toggle(choice); }
    Q_INVOKABLE void stopPreview() { m_preview.stop(); }
    // Whether `choice` shows as selected in its section's row `row`.
    Q_INVOKABLE bool selected(const QString& row) const;

    // Where choices go; the sheet's opener sets it.
    std::function<void(QString)> report;

Q_SIGNALS:
    void changed();
    void chosen(const QString& choice);

private:
    SoundKind m_kind = SoundKind::ringtone;
    QString m_choice = QStringLiteral("default");
    QString m_defaultLabel;
    QPointer<QQuickItem> m_sheet;
    bool m_picking = false;
    SoundPreview m_preview;
};

} // namespace velkani
