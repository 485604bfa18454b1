/*
 * Runs the set-up page of a new backup place: it holds the form in m_input, serves it to QML, and
 * on add() tries the place before saving it. One coroutine carries the attempt: it reads the form,
 * builds a temporary destination, checks it, adds the place and emits added(). m_busy keeps a
 * second attempt from starting, and finishAttempt() clears it and publishes the outcome. Initial
 * values must be set before the kind, because setKind() is what copies them into the fields.
 */
#include "app/screens/backup/place_setup_screen.h"

#include "app/backup/destination_for.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/backup/backup_wording.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"

#include <QFile>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// In bytes, 64 KiB; a file of exactly this size is still read.
constexpr qint64 kKeyFileLimit = 65536;

// Asks over `page` whether to trust the server's key; a trusted key is kept in `trusted`.
QCoro::Task<bool> askHostKey(
    QPointer<QQuickItem> page, QString host, QString fingerprint, std::shared_ptr<std::optional<QString>> trusted)
{
    // With the page gone there is nowhere to ask, so the key counts as refused.
    if (!page)
        co_return false;
    auto asking = velkaniConfirm(page,
        ConfirmArgs { .title = u"Trust this server?"_s,
            .body = tx(u"This is the first time Velkani meets "_s) + host + tx(u". Its key is:"_s) + u"\n\n"_s
                + fingerprint + u"\n\n"_s
                + tx(
                    u"If it matches the key your server shows, trust it. Velkani will refuse to send a backup if it ever changes."_s),
            .confirmLabel = u"Trust it"_s,
            .icon = u"fingerprint"_s });
    const bool yes = co_await std::move(asking);
    // The prompt itself answers only yes or no. The fingerprint goes into storage shared with
    // runAdd(), which reads it after the check.
    if (yes)
        *trusted = fingerprint;
    co_return yes;
}

} // namespace

PlaceSetupController::PlaceSetupController(QObject* parent) : QObject(parent)
{
    // The title, explanation and field labels are made anew in their getters, so announcing a
    // change is enough after a language switch.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &PlaceSetupController::changed);
    refresh();
}

void PlaceSetupController::refresh()
{
    if (const AppState* state = AppScope::maybeOf(this, &PlaceSetupController::refresh))
        m_input.region = state->backup().defaultCloudRegion();
    Q_EMIT changed();
}

void PlaceSetupController::setKind(const QString& kind)
{
    if (kind == m_input.kind)
        return;
    m_input.kind = kind;
    // Text typed for the former kind is dropped, even where both kinds share a key such as `host`.
    // An initial value wins over the field's default: "sftp" opened with none starts with port
    // "22", folder "Velkani Backups" and an empty server.
    m_input.values.clear();
    for (const PlaceField& field : placeFields(kind)) {
        const auto given = m_input.initial.find(field.key);
        m_input.values[field.key]
            = given != m_input.initial.end() ? given->second : field.defaultValue.value_or(QString());
    }
    Q_EMIT changed();
}

QVariantMap PlaceSetupController::initial() const
{
    QVariantMap map;
    for (const auto& [key, value] : m_input.initial)
        map.insert(key, value);
    return map;
}

void PlaceSetupController::setInitial(const QVariantMap& initial)
{
    m_input.initial.clear();
    for (auto it = initial.begin(); it != initial.end(); ++it)
        m_input.initial[it.key()] = it.value().toString();
    // A synced folder comes with its path, so it counts as chosen already. Without a path, a
    // folder chosen earlier stays.
    if (const auto path = m_input.initial.find(u"path"_s); path != m_input.initial.end())
        m_input.folder = path->second;
    Q_EMIT changed();
}

QString PlaceSetupController::title() const
{
    return placeSetupTitle(m_input.kind, m_input.region, m_input.initial);
}

QString PlaceSetupController::explanation() const
{
    return placeSetupExplanation(m_input.kind, m_input.region, m_input.initial);
}

QString PlaceSetupController::icon() const
{
    return placeIcon(m_input.kind).name;
}

QVariantList PlaceSetupController::fields() const
{
    QVariantList list;
    for (const PlaceField& field : placeFields(m_input.kind))
        list.append(QVariantMap { { u"key"_s, field.key }, { u"label"_s, tx(field.label) },
            { u"hint"_s, field.hint.isEmpty() ? QString() : tx(field.hint) }, { u"secret"_s, field.secret },
            { u"number"_s, field.number }, { u"lines"_s, field.lines } });
    return list;
}

void PlaceSetupController::setFolder(const QString& folder)
{
    // Empty means nothing chosen, for which readPlaceForm() asks for a folder.
    m_input.folder = folder.isEmpty() ? std::nullopt : std::optional(folder);
    Q_EMIT changed();
}

void PlaceSetupController::setFtpTls(bool on)
{
    m_input.ftpTls = on;
    Q_EMIT changed();
}

void PlaceSetupController::setEmailSsl(bool on)
{
    m_input.emailSsl = on;
    Q_EMIT changed();
}

QString PlaceSetupController::value(const QString& key) const
{
    const auto it = m_input.values.find(key);
    return it == m_input.values.end() ? QString() : it->second;
}

void PlaceSetupController::setValue(const QString& key, const QString& text)
{
    // Unlike the other setters this emits no changed(), so typing alone does not make the page
    // read its properties again.
    m_input.values[key] = text;
}

bool PlaceSetupController::readKeyFile(const QUrl& file)
{
    // An address that is not a local file is passed on as text; on Android, QFile can open content
    // addresses that way.
    QFile key(file.isLocalFile() ? file.toLocalFile() : file.toString());
    // The size is tested before reading, so a large file picked by mistake is not loaded. On
    // refusal the key already in the form stays.
    if (!key.open(QIODevice::ReadOnly) || key.size() > kKeyFileLimit)
        return false;
    m_input.values[u"key"_s] = QString::fromUtf8(key.readAll());
    Q_EMIT changed();
    return true;
}

void PlaceSetupController::add(QQuickItem* page)
{
    if (m_busy)
        return;
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    runAdd(page);
}

void PlaceSetupController::finishAttempt(std::optional<QString> error)
{
    m_busy = false;
    m_error = error.value_or(QString());
    Q_EMIT changed();
}

QCoro::Task<> PlaceSetupController::runAdd(QPointer<QQuickItem> page)
{
    QPointer<PlaceSetupController> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    const auto read = readPlaceForm(m_input);
    if (!state || std::holds_alternative<QString>(read)) {
        finishAttempt(std::holds_alternative<QString>(read) ? std::optional(std::get<QString>(read)) : std::nullopt);
        co_return;
    }
    PlaceFormResult form = std::get<PlaceFormResult>(read);
    // Kind, title and the read form are copied before the first wait, so edits made during the
    // attempt do not mix into it.
    const QString kind = m_input.kind;
    const QString title = this->title();
    std::optional<QByteArray> seed;
    // Only Velkani Cloud is given a seed; for other kinds it stays unset. Controller and state are
    // tested again after the wait, as either may be gone.
    if (kind == u"cloud") {
        auto seeding = state->backup()._cloudSeed();
        seed = co_await std::move(seeding);
        if (!self || !state)
            co_return;
    }
    // A key trusted lives only for this attempt.
    auto trusted = std::make_shared<std::optional<QString>>();
    const QString host = value(u"host"_s).trimmed();
    // The lambda holds copies and askHostKey() takes its arguments by value, so the question does
    // not depend on this function's locals.
    HostKeyPrompt prompt = [page, host, trusted](
                               QString fingerprint) { return askHostKey(page, host, std::move(fingerprint), trusted); };
    std::shared_ptr<BackupDestination> destination;
    try {
        destination = destinationFor(BackupPlace { u"probe"_s, kind, true, form.settings }, seed, prompt, form.secret);
    } catch (const BackupDestError& error) {
        finishAttempt(error.message());
        co_return;
    }
    auto checking = BackupFamily::checkBackupPlace(destination);
    const std::optional<QString> refusal = co_await std::move(checking);
    if (!self || !state)
        co_return;
    // A refusal is the sentence to show, and nothing has been stored by then. No value means the
    // check passed.
    if (refusal) {
        finishAttempt(refusal);
        co_return;
    }
    // Set only if the user agreed to a key during the check. It must enter the settings before the
    // place is added, or the saved place would not carry it.
    if (*trusted)
        form.settings[u"hostkey"_s] = **trusted;
    try {
        auto adding = state->backup().addBackupPlace(kind, form.settings, form.secret);
        co_await std::move(adding);
        // Adding a place turns a schedule that is off to weekly; any other frequency is kept.
        if (state && state->backup().plan().freq == BackupFrequency::off) {
            auto planning
                = state->backup().setBackupPlan(state->backup().plan().copyWith({ .freq = BackupFrequency::weekly }));
            co_await std::move(planning);
        }
    } catch (const std::exception& failure) {
        if (self)
            finishAttempt(tx(u"That did not work ("_s) + EventLog::errorType(failure) + u")."_s);
        co_return;
    }
    if (!self)
        co_return;
    // Ends the attempt before added() goes out, so whoever handles the signal finds the controller
    // no longer busy.
    finishAttempt(std::nullopt);
    if (page)
        showVelkaniSnack(
            page, NoticeArgs { .text = title + u" added ✓ · backups go there every week"_s, .kind = u"success"_s });
    Q_EMIT added();
}

} // namespace velkani
