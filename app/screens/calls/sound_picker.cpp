/*
 * Offers sounds by kind, copies a picked track into the app's folder and plays previews.
 * showSoundPicker opens the sheet, hands the report function to the controller found inside it and
 * waits for the close. A choice made through choose is stored, signalled and then reported;
 * pickTrack gets there only once keepRingTrack has made its copy. The preview keeps its own state,
 * and the controller passes its changed signal on so that QML reads the playing sound again.
 */
#include "app/screens/calls/sound_picker.h"

#include "app/data/velkani_storage.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/util/clock.h"

#include <QDir>
#include <QFile>

#include <array>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr std::array<std::pair<const char16_t*, const char16_t*>, 5> kBuiltInTunes { {
    { u"velkani", u"Velkani" },
    { u"pulse", u"Pulse" },
    { u"chime", u"Chime" },
    { u"rise", u"Rise" },
    { u"ripple", u"Ripple" },
} };

QString ringExtensionOf(const QString& name)
{
    // A leading dot does not count as an extension: ".mp3" gives an empty string, while "Song.MP3"
    // has its dot at 4 and gives ".mp3".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot).toLower();
}

} // namespace

QStringList soundPickerSections(SoundKind kind, bool deviceSounds, bool filePick, bool wantDefault)
{
    QStringList sections;
    switch (kind) {
    case SoundKind::callerTune:
        return { u"ringback"_s, u"pack"_s };
    case SoundKind::ringtone:
        if (wantDefault)
            sections << u"default"_s;
        sections << u"pack"_s;
        if (deviceSounds)
            sections << u"phone"_s;
        if (deviceSounds || filePick)
            sections << u"track"_s;
        return sections;
    case SoundKind::notification:
        if (wantDefault)
            sections << u"default"_s;
        if (deviceSounds)
            sections << u"phone"_s;
        return sections;
    }
    return sections;
}

QString baseNameOf(const QString& path)
{
    // lastIndexOf gives -1 for a separator that is absent, so the larger index is the last one of
    // either sort. In "C:\Music/a.mp3" they are at 2 and 8, which leaves "a.mp3"; with neither,
    // the whole path is the name.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString ringTrackFolder()
{
    return VelkaniStorage::baseDir() + u"/sounds"_s;
}

std::optional<QString> keepRingTrack(const QString& path)
{
    const QString folder = ringTrackFolder();
    if (!QDir().mkpath(folder))
        return std::nullopt;
    // The time in the name gives a new pick a new path, so a stored choice of the earlier track
    // does not silently come to mean this one.
    const QString name = u"ring-"_s + QString::number(Clock::instance().nowMs()) + ringExtensionOf(baseNameOf(path));
    const QString kept = folder + u'/' + name;
    // QFile::copy refuses to overwrite, so a file already under this name has to go first.
    QFile::remove(kept);
    if (!QFile::copy(path, kept))
        return std::nullopt;
    // Older tracks go only after the copy succeeded. A failed pick thus leaves the previous track
    // in place, and picking the kept track itself still works, as it is copied before it is
    // deleted.
    for (const QString& older : QDir(folder).entryList({ u"ring-*"_s }, QDir::Files)) {
        if (older != name)
            QFile::remove(folder + u'/' + older);
    }
    return kept;
}

QCoro::Task<> showSoundPicker(QQuickItem* context, QString choice, QString subtitle, SoundKind kind,
    std::function<void(QString)> report, std::optional<QString> defaultLabel)
{
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/calls/SoundPickerSheet.qml"_s),
        { { u"choice"_s, choice }, { u"subtitle"_s, subtitle }, { u"kind"_s, int(kind) },
            { u"defaultLabel"_s, defaultLabel.value_or(QString()) } });
    if (!route)
        co_return;
    // The report function is not a QML property, so it cannot travel in the map above and is set
    // on the controller directly.
    if (auto* picker = route->findChild<SoundPickerController*>())
        picker->report = std::move(report);
    auto closing = routeClosed(route);
    co_await std::move(closing);
}

// ---- the preview ----

SoundPreview::~SoundPreview()
{
    stop();
}

QMediaPlayer* SoundPreview::player()
{
    // The player and its audio output are made on the first sound that is really played, so
    // opening the picker without a preview creates neither.
    if (!m_player) {
        m_output = std::make_unique<QAudioOutput>();
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
        connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            // A sound that runs to its end clears the playing choice here, so the next toggle of
            // the same row starts it again instead of stopping it.
            if (status == QMediaPlayer::EndOfMedia && !m_playing.isEmpty()) {
                m_playing.clear();
                Q_EMIT changed();
            }
        });
    }
    return m_player.get();
}

void SoundPreview::toggle(const QString& choice)
{
    if (!m_playing.isEmpty() && m_playing == choice) {
        stop();
        return;
    }
    // The toggled choice differs from the playing one here, so whatever plays is ended before the
    // new choice is recorded; the other order would let stop clear the new choice.
    stop();
    m_playing = choice;
    Q_EMIT changed();
    // A choice outside the pack with no target has nothing to load. It is still shown as playing,
    // and as no player runs for it, a second toggle or stop ends that.
    if (!SoundChoice::isPack(choice) && SoundChoice::target(choice).isEmpty())
        return;
    const SoundSource source = SoundChoice::source(choice);
    QMediaPlayer* media = player();
    media->setSource(source.kind == SoundSource::Kind::asset ? QUrl(u"qrc:/velkani/"_s + source.path)
                                                             : QUrl::fromLocalFile(source.path));
    media->play();
}

void SoundPreview::stop()
{
    // Remembered before the clearing, so that changed is emitted only when a sound was marked as
    // playing.
    const bool was = !m_playing.isEmpty();
    m_playing.clear();
    if (m_player)
        m_player->stop();
    if (was)
        Q_EMIT changed();
}

// ---- the sheet ----

SoundPickerController::SoundPickerController(QObject* parent) : QObject(parent)
{
    connect(&m_preview, &SoundPreview::changed, this, &SoundPickerController::changed);
}

void SoundPickerController::setKind(int kind)
{
    // callerTune is taken as the highest kind, so a kind added after it would be refused until
    // this bound moves. The check comes before the cast, which keeps numbers from QML outside the
    // enum out of m_kind.
    if (kind < 0 || kind > int(SoundKind::callerTune) || kind == int(m_kind))
        return;
    m_kind = SoundKind(kind);
    Q_EMIT changed();
}

void SoundPickerController::setChoice(const QString& choice)
{
    if (choice == m_choice)
        return;
    m_choice = choice;
    Q_EMIT changed();
}

QString SoundPickerController::title() const
{
    switch (m_kind) {
    case SoundKind::ringtone:
        return tx(u"Ringtone"_s);
    case SoundKind::notification:
        return tx(u"Notification sound"_s);
    case SoundKind::callerTune:
        return tx(u"My caller tune"_s);
    }
    return {};
}

// A ringtone with a default label gets "default", "pack" and "track"; a notification gets
// "default" alone, or an empty list without the label.
QStringList SoundPickerController::sections() const
{
    // This desktop offers no sounds of its own; a file may always be picked.
    return soundPickerSections(m_kind, false, true, !m_defaultLabel.isEmpty());
}

QVariantList SoundPickerController::tunes()
{
    QVariantList list;
    for (const auto& [id, name] : kBuiltInTunes)
        list.append(QVariantMap { { u"id"_s, QString::fromUtf16(id) }, { u"name"_s, QString::fromUtf16(name) } });
    return list;
}

bool SoundPickerController::selected(const QString& row) const
{
    return row == m_choice;
}

void SoundPickerController::choose(const QString& choice)
{
    // Stored first, so that handlers of chosen and the report function already read the new
    // choice. Choosing the current one again emits no changed, yet is still signalled and
    // reported.
    setChoice(choice);
    Q_EMIT chosen(choice);
    if (report)
        report(choice);
}

void SoundPickerController::pickTrack(const QUrl& file)
{
    // The work below does not wait for anything, so this turns away a call made from inside it,
    // such as from a handler of chosen.
    if (m_picking)
        return;
    m_picking = true;
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    const std::optional<QString> kept = path.isEmpty() ? std::nullopt : keepRingTrack(path);
    // The original file's name goes along with the kept path, because the copy itself is only
    // called "ring-" and a number.
    if (kept)
        choose(SoundChoice::file(*kept, baseNameOf(path)));
    else if (m_sheet)
        showVelkaniSnack(m_sheet, { .text = u"Could not read that track."_s, .kind = u"error"_s });
    m_picking = false;
}

} // namespace velkani
