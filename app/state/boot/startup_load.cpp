/*
 * Brings the app state from its defaults to a running session by working through a fixed list of
 * named steps, one at a time. Each step reads its settings into local values, checks that the
 * state is still alive after waiting, and only then writes them into it. The phrase, the lock
 * decision and the settings blocks set by earlier steps are inputs of later ones, so the order of
 * the list matters. A step that throws is logged and the next one still runs, while slow work
 * nobody has to wait for is started on the side.
 */
#include "app/state/boot/startup_load.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/relay_url.h"

#include "app/assistant/velkani_assistant.h"
#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/session/preview_seal.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/transport/reachability.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/app_state.h"
#include "app/state/appearance/platform_prefs.h"
#include "app/state/boot/settings_blocks.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media/media_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/prefs/settings_decoding.h"
#include "app/state/relay/relay_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"
#include "app/util/json_parse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A stored recovery phrase that is not a valid phrase builds no identity.
class StoredPhraseInvalid : public std::runtime_error {
public:
    // Thrown by the identity step and caught in guarded, so it ends that step and shows up in the
    // log under its name.
    StoredPhraseInvalid() : std::runtime_error("stored phrase invalid") { }
};

// Qt answers an empty string when it can't determine the folder. Turning that into no value keeps
// callers from joining a name onto it, which would give a path at the root such as
// "/velkani_media".
std::optional<QString> folderOr(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

} // namespace

// The name is what the log shows when the step fails; the member pointer lets run call each step
// on its own loader.
struct StartupLoad::Step {
    QString name;
    QCoro::Task<> (StartupLoad::*run)();
};

const std::vector<StartupLoad::Step>& StartupLoad::steps()
{
    // Order is part of the logic. firstBlock delivers the phrase for freshInstall and identity,
    // freshInstall settles the welcome-back gate before bootReady works out the lock, and
    // lostCheck, handOver and connection all read that lock. Steps that rebuild the same block,
    // such as callsAndMedia and interface, start from what the earlier one left.
    static const std::vector<Step> kSteps {
        { u"event_log"_s, &StartupLoad::openLog },
        { u"file_store"_s, &StartupLoad::fileStore },
        { u"prime"_s, &StartupLoad::prime },
        { u"first_block"_s, &StartupLoad::firstBlock },
        { u"fresh_install"_s, &StartupLoad::freshInstall },
        { u"identity"_s, &StartupLoad::identity },
        { u"boot_ready"_s, &StartupLoad::bootReady },
        { u"relay_url"_s, &StartupLoad::relayUrl },
        { u"lost_check"_s, &StartupLoad::lostCheck },
        { u"frontends"_s, &StartupLoad::frontends },
        { u"corpus"_s, &StartupLoad::corpus },
        { u"language"_s, &StartupLoad::language },
        { u"peer_keys"_s, &StartupLoad::peerKeys },
        { u"echo_public"_s, &StartupLoad::echoPublic },
        { u"previews"_s, &StartupLoad::previews },
        { u"organisation"_s, &StartupLoad::organisation },
        { u"calls_media"_s, &StartupLoad::callsAndMedia },
        { u"backup"_s, &StartupLoad::backup },
        { u"calls_tail"_s, &StartupLoad::callsTail },
        { u"interface"_s, &StartupLoad::interface },
        { u"profile"_s, &StartupLoad::profile },
        { u"discovery"_s, &StartupLoad::discovery },
        { u"hydrated"_s, &StartupLoad::hydrated },
        { u"hand_over"_s, &StartupLoad::handOver },
        { u"connection"_s, &StartupLoad::connection },
        { u"booted"_s, &StartupLoad::booted },
    };
    return kSteps;
}

StartupLoad::StartupLoad(AppState& state) : m_state(&state), m_store(state.m_store)
{
}

std::optional<QString> StartupLoad::installMarker()
{
    // No data folder means no marker path, and freshInstall then skips its check altogether.
    const auto folder = folderOr(QStandardPaths::AppDataLocation);
    if (!folder)
        return std::nullopt;
    return *folder + u'/' + kInstallMarker.toString();
}

// Name and task are taken by value so both live in this coroutine for as long as it waits.
// Catching here is what confines a failure to its own step; only types derived from std::exception
// are caught.
QCoro::Task<> StartupLoad::guarded(QString step, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"load_step", error, Json { { "step", step } });
    }
}

// The work runs beside the steps and the caller gets no result. A failure is logged by guarded
// under the given name.
void StartupLoad::start(QString step, QCoro::Task<> task)
{
    // QCoro keeps a started coroutine alive when its handle is dropped.
    auto running = guarded(std::move(step), std::move(task));
    Q_UNUSED(running);
}

QCoro::Task<> StartupLoad::run()
{
    AppState& s = *m_state;
    // The first screen appears even when a step below hangs.
    s.m_bootWatchdog = std::make_unique<BootWatchdog>([state = m_state] { return !state || state->m_values.bootReady; },
        [state = m_state] {
            // The state may be gone by the time the timer fires, so the captured pointer is tested
            // before use; the question above answers true in that case and nothing is forced.
            if (!state)
                return;
            // Only the flag is forced. The steps are not cancelled, and if the hanging one comes
            // back the load carries on from there.
            state->m_values.bootReady = true;
            state->notifyListeners();
        });
    for (const Step& step : steps()) {
        // A QCoro task starts running as soon as it is called, so the step is already under way
        // when guarded receives it. What it throws is kept in the task and comes out at the await
        // inside guarded.
        auto running = guarded(step.name, (this->*step.run)());
        co_await std::move(running);
        // Steps return early without an error when the state has gone, so the loop has to check
        // for itself before calling the next one.
        if (!alive())
            co_return;
    }
    // The screens never wait for data that a failed hand-over would not bring.
    if (!m_handedOver)
        m_state->_publishDataReady();
}

QCoro::Task<> StartupLoad::openLog()
{
    // Not awaited, so a slow or failing log does not hold back the start.
    start(u"event_log"_s, EventLog::instance().init());
    m_state->_log(u"lifecycle"_s, u"app_start"_s);
    // Nothing is awaited here; the co_return makes the function a coroutine, which the common step
    // signature requires.
    co_return;
}

void StartupLoad::prepareFiles(bool sweep)
{
    AppState& s = *m_state;
    VelkaniStorage::instance().init(sweep);
    // Read after init, so the state gets the root that this call settled on. The profile step
    // later resolves stored picture paths through m_paths.
    s.m_paths.storageRoot = VelkaniStorage::instance().root();
    // Without a documents folder the legacy directory keeps its present value.
    if (const auto documents = folderOr(QStandardPaths::DocumentsLocation))
        s.m_paths.legacyMediaDir = *documents + u"/velkani_media"_s;
    // The resolver can outlive the state, so it holds the checked pointer and hands the path back
    // unchanged once the state is gone.
    s.m_messages->setMediaResolver(
        [state = m_state](const QString& path) { return state ? state->_resolveMedia(path) : path; });
}

QCoro::Task<> StartupLoad::fileStore()
{
    prepareFiles(true);
    m_state->installSealedReadReporter();
    co_return;
}

QCoro::Task<> StartupLoad::prime()
{
    const auto store = m_store;
    // Awaited here so that the settings reads of firstBlock come after it.
    co_await store->primeWithin(kPrimeLimit);
}

QCoro::Task<> StartupLoad::firstBlock()
{
    // Seeded with the current values, so fields the block does not read come back as they were.
    // Assigning m_values to shell copies only its StoredSettings part.
    FirstBlock base;
    base.shell = m_state->m_values;
    base.account = m_state->m_settings.account;
    base.display = m_state->m_settings.display;
    auto reading = SettingsBlocks::first(m_store, std::move(base));
    FirstBlock v = co_await std::move(reading);
    if (!alive())
        co_return;
    AppState& s = *m_state;
    // Writes back just the StoredSettings part. A plain assignment to m_values would not fit, as
    // it holds further values that did not come from this block.
    static_cast<StoredSettings&>(s.m_values) = v.shell;
    s.m_settings.account = v.account;
    s.m_settings.display = v.display;
    s.m_values.accountId = v.accountId;
    s.m_values.pinMustChange = v.pinMustChange;
    // Kept in the loader for the next two steps: freshInstall asks whether there is one, identity
    // builds from it.
    m_phrase = v.phrase;
}

QCoro::Task<> StartupLoad::freshInstall()
{
    // An existing marker means this installation has started before, so the gate stays as it is
    // and nothing is logged.
    const auto marker = installMarker();
    if (!marker || QFileInfo::exists(*marker))
        co_return;
    AppState& s = *m_state;
    // No seed vault on this desktop: only a reinstall with the phrase kept
    // and recovery on this device opens the welcome-back gate.
    if (m_phrase && s.m_values.onboarded && s.m_settings.account.bioRecovery)
        s.m_values.welcomeBackGate = true;
    s._log(u"lifecycle"_s, u"fresh_install"_s,
        Json { { "gate", s.m_values.welcomeBackGate }, { "vault", s.m_vaultPhrase.has_value() } });
    // Opening a file for writing does not create missing folders, and on a first start the data
    // folder may not exist yet.
    QDir().mkpath(QFileInfo(*marker).absolutePath());
    QFile file(*marker);
    // A marker that cannot be made only repeats this check next start.
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

QCoro::Task<> StartupLoad::identity()
{
    if (!m_phrase)
        co_return;
    // Checked before anything is built: the throw leaves the identity, the words and myId
    // untouched, and the load goes on without them.
    if (!VelkaniIdentity::isValidMnemonic(m_phrase->trimmed()))
        throw StoredPhraseInvalid();
    AppState& s = *m_state;
    s.m_identity.emplace(VelkaniIdentity::fromMnemonic(*m_phrase));
    s.m_phraseWords = s.m_identity->words();
    // A stored account id wins; the fingerprint of the phrase stands in only when there is none.
    s.m_values.myId = s.m_values.accountId.value_or(s.m_identity->fingerprint());
    co_return;
}

QCoro::Task<> StartupLoad::bootReady()
{
    AppState& s = *m_state;
    AppStateValues& v = s.m_values;
    // All three must hold. With the lock on and the user onboarded but the welcome-back gate open,
    // the app is not locked, so the gate can be shown. Later steps decide by this value whether to
    // open the message store and connect.
    v.locked = v.appLock && v.onboarded && !v.welcomeBackGate;
    s._log(u"lifecycle"_s, u"boot_ready"_s, Json { { "onboarded", v.onboarded } });
    // Set before the signal and the notification, so listeners that look at the state already see
    // it. From here on the watchdog has nothing left to do.
    v.bootReady = true;
    Q_EMIT s.bootFactsChanged(v.onboarded, v.appLock);
    s.notifyListeners();
    co_return;
}

QCoro::Task<> StartupLoad::relayUrl()
{
    const auto store = m_store;
    const std::optional<QString> stored = co_await store->readRelayUrl();
    if (!alive())
        co_return;
    // Called even when nothing is stored, so the state gets an address either way before the
    // connection step uses the relay.
    m_state->m_relayBaseUrl = RelayUrl::effective(stored);
}

QCoro::Task<> StartupLoad::lostCheck()
{
    AppState& s = *m_state;
    // Only a locked start needs this step. The check is started and left running, and the tick is
    // armed without waiting for its outcome.
    if (!s.m_values.locked)
        co_return;
    auto checking = s.account().lostDevice().checkLostQuietly(u"boot_locked"_s);
    Q_UNUSED(checking);
    s.account().lostDevice().armLostLockedTick();
}

QCoro::Task<> StartupLoad::frontends()
{
    const auto store = m_store;
    const std::optional<QString> text = co_await store->readFrontends();
    // With no cached text the state keeps the frontends it already has.
    if (!alive() || !text)
        co_return;
    m_state->applyCachedFrontends(StoredMapsReader::frontends(*text));
}

QCoro::Task<> StartupLoad::corpus()
{
    const auto store = m_store;
    const std::optional<QString> text = co_await store->readCorpus();
    if (!alive() || !text)
        co_return;
    const Json value = parseJson(*text);
    // Tested in full before any value is taken out. A cache with version "3" as text fails, as
    // does one with version 3 but no entries; both end in the branch that clears the overlay.
    const bool shaped = value.is_object() && value.contains("version") && value["version"].is_number_integer()
        && value.contains("entries");
    // A cached overlay that cannot be read must not leave an older one in place.
    if (!shaped) {
        VelkaniAssistant::clearOverlay();
        m_state->_log(u"corpus"_s, u"cache_bad"_s);
        co_return;
    }
    const auto entries = CorpusEntry::mapFromJson(value["entries"]);
    // A well-formed cache without entries is no error: it applies nothing and logs nothing.
    if (entries.empty())
        co_return;
    const qint64 version = value["version"].get<qint64>();
    const int took = VelkaniAssistant::applyOverlay(version, entries);
    m_state->_log(u"corpus"_s, u"cached"_s, Json { { "v", version }, { "took", took } });
}

QCoro::Task<> StartupLoad::language()
{
    auto reading = SettingsBlocks::language(m_store);
    const LanguageBlock v = co_await std::move(reading);
    if (!alive())
        co_return;
    AppState& s = *m_state;
    s.m_values.connected = v.connected;
    s.m_settings.display.locale = v.locale;
    PrefsFamily& prefs = s.prefs();
    prefs.languages().restore();
    s.m_settings.display.packsAuto = v.packsAuto;
    const auto& pack = Lang::instance().pack();
    // Cases: "fr" chosen while the pack is "de" or missing starts a switch; "de" chosen with the
    // "de" pack loaded only refreshes it; "en" or no choice refreshes a pack if there is one and
    // otherwise does nothing.
    if (v.locale && *v.locale != u"en" && (!pack || pack->code() != *v.locale))
        start(u"language_switch"_s, prefs.useLanguageQuietly(*v.locale));
    else if (pack)
        start(u"language_refresh"_s, prefs._langRefresh());
    prefs.refreshUiLocale();
}

QCoro::Task<> StartupLoad::peerKeys()
{
    auto restoring = StoredMapsReader::read(m_store, Clock::instance().nowMs());
    RestoredMaps maps = co_await std::move(restoring);
    if (!alive())
        co_return;
    // Moved into the state first, because the session layer is loaded from the state's copy in the
    // next lines.
    m_state->m_maps = std::move(maps);
    // The session layer keeps its own view of the pinned keys and seal data.
    auto sessions = m_state->sessionLayer().load(m_state->m_maps.peers);
    co_await std::move(sessions);
    if (!alive())
        co_return;
    // The base is copied only now, after the session layer has loaded, so changes made to the
    // collections during that wait are carried along.
    auto reading = SettingsBlocks::peerSets(m_store, m_state->m_collections);
    StoredCollections sets = co_await std::move(reading);
    if (alive())
        m_state->m_collections = std::move(sets);
}

QCoro::Task<> StartupLoad::echoPublic()
{
    auto loading = m_state->publicEchoes()._loadEchoPublic();
    co_await std::move(loading);
    if (!alive())
        co_return;
    // The private Echoes the user faded from after a cascade brought them.
    auto optingOut = m_state->privateEchoes().loadOptOut();
    co_await std::move(optingOut);
}

QCoro::Task<> StartupLoad::previews()
{
    const auto store = m_store;
    auto reading = SettingsBlocks::previews(store, m_state->m_settings.privacy);
    PrivacySettings v = co_await std::move(reading);
    if (!alive())
        co_return;
    // Made once and saved before the state receives it. If the save throws, the step ends and the
    // state is left without the new seed and without the other values read here, so a later start
    // tries again.
    if (!v.previewSeed) {
        v.previewSeed = PreviewCrypto::newNpkB64();
        co_await store->saveNpk(*v.previewSeed);
        if (!alive())
            co_return;
        m_state->_log(u"push"_s, u"npk_minted"_s);
    }
    // The presence loader takes the block and gives it back completed, so the state is written
    // once, with both parts in it.
    auto presence = LaterFamilies::loadPresenceState(store, v);
    v = co_await std::move(presence);
    if (!alive())
        co_return;
    m_state->m_settings.privacy = std::move(v);
    auto rules = m_state->contacts()._loadPresenceState();
    co_await std::move(rules);
}

QCoro::Task<> StartupLoad::organisation()
{
    const auto store = m_store;
    const bool confirmDeletes = co_await store->readConfirmDeletes();
    if (!alive())
        co_return;
    // A choice the user made while the load ran stands.
    if (!m_state->m_settings.chat.confirmDeletesChanged)
        m_state->m_settings.chat.confirmDeletes = confirmDeletes;
    // Copied after the first read has returned, so the block starts from the collections and
    // privacy values of that moment.
    OrganisationBlock base { m_state->m_collections, m_state->m_settings.privacy, std::nullopt };
    auto reading = SettingsBlocks::organisation(store, std::move(base));
    OrganisationBlock v = co_await std::move(reading);
    if (!alive())
        co_return;
    AppState& s = *m_state;
    s.m_collections = std::move(v.collections);
    // Every send, receipt and inbound item is gated through the placement's sets.
    s.m_placement.pendingRequests = s.m_collections.requests;
    s.m_placement.blocked = s.m_collections.blocked;
    s.m_settings.privacy = std::move(v.privacy);
    s.m_settings.chat.recoveryCodeAt = v.recoveryCodeAt;
    // The move is started only if old entries exist, and the load does not wait for it.
    if (!s.m_collections.legacyNoSave.isEmpty())
        start(u"nosave_migrate"_s, s._migrateLegacyNoSave());
}

QCoro::Task<> StartupLoad::callsAndMedia()
{
    // This reference is used only before the first wait, to copy the current settings into the
    // block. Afterwards the state is fetched again, once alive has confirmed it.
    const UserSettings& now = m_state->m_settings;
    auto reading = SettingsBlocks::callsAndMedia(m_store, CallsBlock { now.calls, now.media, now.privacy });
    CallsBlock v = co_await std::move(reading);
    if (!alive())
        co_return;
    AppState& s = *m_state;
    s.m_settings.calls = std::move(v.calls);
    s.m_settings.media = std::move(v.media);
    s.m_settings.privacy = std::move(v.privacy);
    start(u"link_type"_s, s.relay()._refreshLinkType());
    // Passed to the platform only after the stored choice is in the state, so the default is not
    // applied in its place.
    PlatformPrefs::switcherPrivacy(s.m_settings.privacy.switcherPrivacy);
}

QCoro::Task<> StartupLoad::backup()
{
    auto loading = m_state->backup()._loadBackupSettings();
    co_await std::move(loading);
    if (!alive())
        co_return;
    // Installed after the backup settings are in. If loading them throws, the hook is not
    // installed in this step.
    m_state->installScheduledBackupHook();
}

QCoro::Task<> StartupLoad::callsTail()
{
    const UserSettings& now = m_state->m_settings;
    auto reading = SettingsBlocks::callsTail(m_store,
        CallsTail { m_state->m_values.restoreOfferDue, now.calls, now.sounds, m_state->m_collections.renamedContacts });
    CallsTail v = co_await std::move(reading);
    if (!alive())
        co_return;
    AppState& s = *m_state;
    s.m_values.restoreOfferDue = v.restoreOfferDue;
    s.m_settings.calls = std::move(v.calls);
    s.m_settings.sounds = std::move(v.sounds);
    s.m_collections.renamedContacts = std::move(v.renamedContacts);
    PlatformPrefs::sounds(s.m_settings.sounds);
}

QCoro::Task<> StartupLoad::interface()
{
    const AppState& now = *m_state;
    const UserSettings& u = now.m_settings;
    // Calls, media, privacy and display were partly filled by earlier steps. Starting from their
    // current values keeps those results, for example the hidden caller id from callsAndMedia,
    // when the whole blocks are written back below.
    InterfaceBlock base { now.m_values, u.calls, u.chat, u.ui, u.media, u.notify, u.privacy, u.display };
    auto reading = SettingsBlocks::interface(m_store, std::move(base));
    InterfaceBlock v = co_await std::move(reading);
    if (!alive())
        co_return;
    AppState& s = *m_state;
    static_cast<StoredSettings&>(s.m_values) = v.shell;
    s.m_settings.calls = std::move(v.calls);
    s.m_settings.chat = std::move(v.chat);
    s.m_settings.ui = std::move(v.ui);
    s.m_settings.media = std::move(v.media);
    s.m_settings.notify = std::move(v.notify);
    s.m_settings.privacy = std::move(v.privacy);
    s.m_settings.display = std::move(v.display);
}

QCoro::Task<> StartupLoad::profile()
{
    const auto store = m_store;
    auto head = SettingsBlocks::profileHead(store, m_state->m_paths);
    const ProfileHead h = co_await std::move(head);
    if (!alive())
        co_return;
    // The avatar keys go into the shared storage object, not the state, and are added to what it
    // already holds.
    auto& files = VelkaniStorage::instance();
    for (const auto& [name, key] : SettingsDecoding::textMembers(h.avatarKeys))
        files.avatarKeys.insert(name, key);
    m_state->m_settings.profile.selfAvatar = h.selfAvatar;
    m_state->m_settings.profile.myStatus = h.myStatus;
    auto avatarSent = m_state->prefs()._loadAvatarSent();
    co_await std::move(avatarSent);
    if (!alive())
        co_return;
    auto installed = m_state->media().packs()._loadVuvaruZovu();
    co_await std::move(installed);
    if (!alive())
        co_return;
    // The interface settings go in and come back with the reaction packs added, so they replace
    // the old ones as a whole.
    auto packs = LaterFamilies::loadReactionPacks(store, m_state->m_settings.ui);
    InterfaceSettings ui = co_await std::move(packs);
    if (!alive())
        co_return;
    m_state->m_settings.ui = std::move(ui);
    auto pings = m_state->chats()._loadPings();
    co_await std::move(pings);
    if (!alive())
        co_return;
    // The past statuses and the caller tune start empty, so they come from the store alone. The
    // collections are copied here, after all the loaders above, and written back complete.
    auto tail = SettingsBlocks::profileTail(
        store, ProfileTail { {}, std::nullopt, m_state->m_collections }, m_state->m_paths);
    ProfileTail t = co_await std::move(tail);
    if (!alive())
        co_return;
    m_state->m_settings.profile.myStatusPast = std::move(t.myStatusPast);
    m_state->m_settings.sounds.callerTune = std::move(t.callerTune);
    m_state->m_collections = std::move(t.collections);
    // Last in the step, when the avatar keys, the own picture and the peers' picture paths are all
    // in place.
    auto sealing = m_state->_migratePlaintextAvatars();
    co_await std::move(sealing);
}

QCoro::Task<> StartupLoad::discovery()
{
    const auto store = m_store;
    auto reading = SettingsBlocks::discovery(store, m_state->m_settings.discovery);
    DiscoverySettings v = co_await std::move(reading);
    if (!alive())
        co_return;
    m_state->m_settings.discovery = std::move(v);
    auto indexes = callIndexes();
    co_await std::move(indexes);
    if (!alive())
        co_return;
    // Copied after the call indexes are read, for the same reason as in peerKeys: the answer
    // replaces the whole collections.
    auto peers = SettingsBlocks::peers(store, m_state->m_collections);
    StoredCollections c = co_await std::move(peers);
    if (alive())
        m_state->m_collections = std::move(c);
}

QCoro::Task<> StartupLoad::callIndexes()
{
    const auto store = m_store;
    // All three texts are read before anything is cleared. A read that throws therefore leaves the
    // indexes in memory as they were, not half old and half new.
    const std::optional<QString> recordings = co_await store->readRecIndex();
    const std::optional<QString> notes = co_await store->readCallNotes();
    const std::optional<QString> transcripts = co_await store->readTranscripts();
    if (!alive())
        co_return;
    auto& files = VelkaniStorage::instance();
    // The indexes are the account's alone: what an earlier account of this
    // run held in memory goes, or it would be saved into this one's.
    files.recordingIndex.clear();
    files.callNotes.clear();
    files.transcriptIndex.clear();
    for (auto& [key, entry] : SettingsDecoding::objectMap(recordings, false))
        files.recordingIndex[key] = std::move(entry);
    for (auto& [key, entry] : SettingsDecoding::objectMap(notes, false))
        files.callNotes[key] = std::move(entry);
    for (auto& [key, entry] : SettingsDecoding::objectMap(transcripts, false))
        files.transcriptIndex[key] = std::move(entry);
}

QCoro::Task<> StartupLoad::hydrated()
{
    AppState& s = *m_state;
    s._log(u"lifecycle"_s, u"settings_hydrated"_s);
    s.relay().refreshPowerInfo(u"boot"_s);
    co_return;
}

QCoro::Task<> StartupLoad::handOver()
{
    AppState& s = *m_state;
    // A locked start does not open the message store, so the data is declared ready at once and
    // the screens do not wait for it. Otherwise the opening is started here and runs on beside the
    // remaining steps.
    if (s.m_values.locked) {
        s._log(u"security"_s, u"boot_locked"_s, Json { { "store", "not opened" } });
        s._publishDataReady();
    } else {
        start(u"store_open"_s, s._bootInitStore());
    }
    // Set last: if anything above throws, it stays false and run publishes the data itself.
    m_handedOver = true;
    co_return;
}

QCoro::Task<> StartupLoad::connection()
{
    if (m_state->m_later.refreshDeliveryHealth())
        m_state->notifyListeners();
    auto reading = SettingsBlocks::safety(m_store, SafetyBlock { m_state->m_settings.safety, std::nullopt });
    SafetyBlock v = co_await std::move(reading);
    if (!alive())
        co_return;
    AppState& s = *m_state;
    s.m_settings.safety = std::move(v.safety);
    s.m_settings.account.token = v.token;
    // Needs an identity as well as the onboarded flag, since identity leaves none behind when the
    // phrase is missing or invalid.
    if (s.m_values.onboarded && s.m_identity)
        start(u"remember_account"_s, s._rememberAccount());
    const bool locked = s.m_values.locked;
    // Without both an account id and a token there is no registration to resume. The channel is
    // then opened only in connected mode and when the app is not locked.
    if (!s.m_values.accountId || !v.token) {
        if (s.m_values.connected && !locked)
            start(u"connect"_s, s.relay().connectChannel());
        co_return;
    }
    // An existing registration overrides a stored choice of not connected: with id and token
    // present, false becomes true and is saved before going on.
    if (!s.m_values.connected) {
        s.m_values.connected = true;
        co_await m_store->saveConnected();
        if (!alive())
            co_return;
    }
    // Set for a locked start too; the lock only holds back opening the channel.
    s.m_relayStatus = RelayStatus::registered;
    if (!locked) {
        s._log(u"relay"_s, u"reconnect_on_launch"_s);
        start(u"connect"_s, s.relay().connectChannel());
    }
}

QCoro::Task<> StartupLoad::booted()
{
    // Repeats what bootReady did, for the case that step failed before it could set the flag.
    m_state->m_values.bootReady = true;
    m_state->notifyListeners();
    co_return;
}

} // namespace velkani
