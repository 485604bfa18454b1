// The start-up settings load over the real Secret Service, with every
// setting of the load stored and the peer maps of 1,000 contacts: the time
// from the call to the first screen's ready point (`booted`, "boot_ready")
// and to the store hand-over ("settings_hydrated", which the hand-over
// follows at once), beside the secure store's priming alone. The decoding
// is the load to the hand-over less its priming.
//
// It writes to the keyring it finds, so it runs only inside the private
// session of scripts/with-session-bus:
//   scripts/with-session-bus build/bench/state/state_load_bench [runs]   (default 9)

#include "app/data/libsecret_backend.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/boot/startup_load.h"
#include "app/util/clock.h"
#include "app/util/json.h"
#include "bench/state/road_bench_common.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::kPhrase;
using velkani::bench::settle;

namespace {

// Has to stay below 9999, the index `everySetting` uses for the account's own id; a larger count
// would make the account one of its own contacts.
constexpr int kContacts = 1000;

// A fixed seed gives the same stored values at each start of the program. The generator is shared,
// so a value also depends on how many bytes were drawn before it.
std::mt19937 g_random(7);

// Base64 writes 4 characters for every 3 bytes begun, padding included: 32 bytes become 44
// characters, 64 become 88, 1568 become 2092 and 1952 become 2604.
std::string base64Of(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    // The array starts uninitialized, so the loop has to fill every byte; the cast keeps the low 8
    // bits of each number drawn.
    for (char& c : raw)
        c = static_cast<char>(g_random());
    return raw.toBase64().toStdString();
}

// The index stands in the id twice, in hexadecimal and in decimal: 10 gives
// "5f1c000a-8a2b-4c3d-9e4f-000000000010". That is 36 characters and the closing zero, within the
// 40 of the buffer.
std::string contactId(int i)
{
    char id[40];
    std::snprintf(id, sizeof id, "5f1c%04x-8a2b-4c3d-9e4f-%012d", i, i);
    return id;
}

// Twelve characters: 9 bytes make 12 of base64 without padding, of which 11 are kept, and the last
// digit of `i` follows. Each call draws new bytes, so the same `i` does not give the same id
// again.
std::string deviceId(int i)
{
    return base64Of(9).substr(0, 11) + std::to_string(i % 10);
}

// Every setting the load reads, in the load's order, with a value of its
// stored form; the collections hold 1,000 contacts where they name peers.
std::vector<std::pair<QString, std::string>> everySetting()
{
    // Objects keyed by contact id, save `avatarKeys`, which is keyed by file name. Each is dumped
    // to one string, so a whole map is a single entry in the keyring.
    Json idKeys = Json::object(), signKeys = Json::object(), pqSignKeys = Json::object(), seal = Json::object(),
         pv3 = Json::object(), sb2 = Json::object(), npks = Json::object(), handles = Json::object(),
         devices = Json::object(), signedDevices = Json::object(), deviceSpk = Json::object(), avatars = Json::object(),
         statuses = Json::object(), tunes = Json::object(), views = Json::object(), flags = Json::object(),
         ringtones = Json::object(), avatarKeys = Json::object();
    Json everyone = Json::array(), some = Json::array();
    for (int i = 0; i < kContacts; ++i) {
        const std::string id = contactId(i);
        // Drawn once and kept, because a second call would give another id; every device map below
        // has to name the same device for this contact.
        const std::string device = deviceId(i);
        idKeys[id] = base64Of(32);
        signKeys[id] = base64Of(32);
        // With the 2092 characters of "ek" below, these 2604 per contact make up the largest part
        // of what is stored, about 4.7 MB over 1,000 contacts.
        pqSignKeys[id] = base64Of(1952);
        // Takes "ik" from `idKeys`, so it has to come after that entry is set; the two maps then
        // agree on the contact's identity key.
        seal[id] = Json { { "ik", idKeys[id] }, { "ek", base64Of(1568) }, { "caps", { "sealed", "pv3", "sb2" } } };
        pv3[id] = Json::array({ device });
        sb2[id] = Json::array({ device });
        npks[id] = base64Of(32);
        handles[id] = "user" + std::to_string(i);
        devices[id]
            = Json::array({ Json { { "id", device }, { "label", "Linux PC" }, { "seen", 1767225600000 + i } } });
        signedDevices[id] = Json::array({ Json { { "id", device }, { "sig", base64Of(64) } } });
        deviceSpk[id] = Json { { device, base64Of(32) } };
        // Only the path is stored; the benchmark writes no picture there.
        avatars[id] = "/nowhere/velkani/media/" + id + ".enc";
        statuses[id] = "Out walking";
        tunes[id] = "velkani";
        views[id] = i % 7;
        everyone.push_back(id);
        // Contacts 0, 10, 20 up to 990, which makes 100 of the 1,000.
        if (i % 10 == 0) {
            some.push_back(id);
            flags[id] = 1;
            ringtones[id] = "phone";
            // Keyed by the last part of the path in `avatars`, not by the bare contact id.
            avatarKeys[id + ".enc"] = base64Of(32);
        }
    }
    // Dumped once and used for several settings below: `all` names the 1,000 contacts, `tenth` the
    // 100.
    const std::string all = everyone.dump();
    const std::string tenth = some.dump();
    // Names are given as the app uses them; main passes each through `SecureStore::_k` before
    // writing. Values are the stored text itself: "1" or "0" for switches, milliseconds for times,
    // JSON for collections. A setting added to the load needs a line here too, or the benchmark
    // measures it as absent.
    return {
        { u"velkani.theme_mode"_s, "dark" },
        { u"velkani.chat_skin"_s, R"({"style":"default"})" },
        { u"velkani.surface_skin"_s, "{}" },
        { u"velkani.chat_line2"_s, "message" },
        { u"velkani.chat_swipe"_s, "archive,delete" },
        { u"velkani.theme_id"_s, "velkani" },
        { u"velkani.eula_accepted"_s, "1" },
        { u"velkani.app_lock"_s, "0" },
        { u"velkani.pin_reset_due"_s, "1767225600000" },
        { u"velkani.pin_must_change"_s, "0" },
        { u"velkani.app_pin_fail"_s, R"({"n":0,"until":0,"seen":0})" },
        { u"velkani.account_id"_s, contactId(9999) },
        { u"velkani.handle"_s, "bench" },
        { u"velkani.mnemonic"_s, kPhrase.toStdString() },
        { u"velkani.onboarded"_s, "1" },
        { u"velkani.bio_recovery"_s, "0" },
        { u"velkani.passkey_cred"_s, base64Of(32) },
        { u"velkani.relay_url"_s, "http://127.0.0.1:9" },
        { u"velkani.frontends"_s, R"({"127.0.0.1":["127.0.0.1"]})" },
        { u"velkani.corpus"_s, R"({"version":3,"entries":{"q1":{"answer":"a","base":"b"}}})" },
        { u"velkani.connected"_s, "1" },
        { u"velkani.locale"_s, "en" },
        { u"velkani.packs_auto"_s, "1" },
        { u"velkani.peer_idkeys"_s, idKeys.dump() },
        { u"velkani.peer_signkeys"_s, signKeys.dump() },
        { u"velkani.peer_pqsignkeys"_s, pqSignKeys.dump() },
        { u"velkani.peer_pqpinned"_s, all },
        { u"velkani.peer_seal"_s, seal.dump() },
        { u"velkani.sealed_announced"_s, Json { { "b", 397 }, { "to", everyone } }.dump() },
        { u"velkani.pv3_devs"_s, pv3.dump() },
        { u"velkani.sb2_devs"_s, sb2.dump() },
        { u"velkani.muted"_s, tenth },
        { u"velkani.echo_optout"_s, "[]" },
        { u"velkani.echo_public"_s, "{}" },
        { u"velkani.pres_share"_s, "1" },
        { u"velkani.ls_share"_s, "1" },
        { u"velkani.rich_previews"_s, "1" },
        { u"velkani.link_previews"_s, "1" },
        { u"velkani.npk"_s, base64Of(32) },
        { u"velkani.peer_npks"_s, npks.dump() },
        { u"velkani.confirm_deletes"_s, "1" },
        { u"velkani.recovery_code_at"_s, "1767225600000" },
        { u"velkani.pins"_s, Json { { contactId(1), { "m1", "m2" } } }.dump() },
        { u"velkani.nosave"_s, "[]" },
        { u"velkani.share_holders"_s, "[]" },
        { u"velkani.held_shares"_s, "[]" },
        { u"velkani.requests"_s, tenth },
        { u"velkani.preauth"_s, R"({"issued":{},"out":{}})" },
        { u"velkani.group_metas"_s, "{}" },
        { u"velkani.group_avatars"_s, "{}" },
        { u"velkani.verified"_s, all },
        { u"velkani.blocked"_s, tenth },
        { u"velkani.keep_originals"_s, tenth },
        { u"velkani.peers_keep_originals"_s, tenth },
        { u"velkani.block_flags"_s, flags.dump() },
        { u"velkani.archived"_s, tenth },
        { u"velkani.protect_default"_s, "0" },
        { u"velkani.face_audience"_s, all },
        { u"velkani.protect_overridden"_s, tenth },
        { u"velkani.protected_me"_s, tenth },
        { u"velkani.protected_peer"_s, tenth },
        { u"velkani.call_hide_my_id"_s, "0" },
        { u"velkani.noise_cancel"_s, "1" },
        { u"velkani.auto_dl_cellular"_s, "0" },
        { u"velkani.send_full_quality"_s, "1" },
        { u"velkani.switcher_privacy"_s, "1" },
        { u"velkani.backup_plan"_s, R"({"freq":"weekly","h":2,"m":0,"wd":7,"keep":3,"wifi":false,"media":true})" },
        { u"velkani.backup_places"_s, "[]" },
        { u"velkani.backup_status"_s, "{}" },
        { u"velkani.backup_run_at"_s, "1767225600000" },
        { u"velkani.restore_offer_due"_s, "0" },
        { u"velkani.renamed_contacts"_s, tenth },
        { u"velkani.call_hide_peer_id"_s, "0" },
        { u"velkani.contact_ringtones"_s, ringtones.dump() },
        { u"velkani.ringtone"_s, "velkani" },
        { u"velkani.notify_sound"_s, "phone" },
        { u"velkani.call_answer_no_unlock"_s, "1" },
        { u"velkani.block_call_rec"_s, "0" },
        { u"velkani.testing_tools"_s, "0" },
        { u"velkani.post_restore_notice"_s, "0" },
        { u"velkani.tour_seen"_s, "1" },
        { u"velkani.phrase_pending"_s, "1767225600000" },
        { u"velkani.phrase_nudge_off"_s, "0" },
        { u"velkani.calm_mode"_s, "0" },
        { u"velkani.e2e_banner"_s, "1" },
        { u"velkani.message_order"_s, "sent" },
        { u"velkani.low_power"_s, "0" },
        { u"velkani.msg_menu_off"_s, "copy" },
        { u"velkani.call_tools_off"_s, "mute" },
        { u"velkani.media_max_bytes"_s, "49934464" },
        { u"velkani.transcript_lang"_s, "en" },
        { u"velkani.transcript_translate"_s, "de" },
        { u"velkani.quick_actions"_s, "reply,star" },
        { u"velkani.double_tap"_s, "forward" },
        { u"velkani.msg_previews"_s, "1" },
        { u"view_once_reveal_sec"_s, "5" },
        { u"velkani.notif_avatars"_s, "1" },
        { u"notify_policy"_s, "all" },
        { u"velkani.avatar_keys"_s, avatarKeys.dump() },
        { u"velkani.self_avatar"_s, "/nowhere/velkani/profile/me.enc" },
        { u"velkani.my_status"_s, "Here" },
        { u"velkani.avatar_sent"_s, Json { { "s", "|Here" }, { "p", some } }.dump() },
        { u"velkani.face_style"_s, "toon" },
        { u"velkani.pings"_s, "[]" },
        { u"velkani.my_status_past"_s, R"(["Away","Here"])" },
        { u"velkani.sticker_packs"_s, "{}" },
        { u"velkani.circles"_s, "{}" },
        { u"velkani.circle_of"_s, "{}" },
        { u"velkani.starred"_s, "[]" },
        { u"velkani.pfp_views"_s, views.dump() },
        { u"velkani.caller_tune"_s, "velkani" },
        { u"velkani.peer_caller_tunes"_s, tunes.dump() },
        { u"velkani.peer_statuses"_s, statuses.dump() },
        { u"velkani.peer_avatars"_s, avatars.dump() },
        { u"velkani.disc_numbers"_s, R"(["+15550100",null])" },
        { u"velkani.disc_asked"_s, "1" },
        { u"velkani.fsi_asked_at"_s, "1767225600000" },
        { u"velkani.rec_index"_s, "{}" },
        { u"velkani.call_notes"_s, "{}" },
        { u"velkani.transcripts"_s, "{}" },
        { u"velkani.peer_handles"_s, handles.dump() },
        { u"velkani.peer_devices"_s, devices.dump() },
        { u"velkani.peer_signed_devices"_s, signedDevices.dump() },
        { u"velkani.peer_device_spk"_s, deviceSpk.dump() },
        { u"velkani.safety_blur"_s, "1" },
        { u"velkani.safety_nudge"_s, "1" },
        { u"velkani.safety_muted"_s, "c1,c2" },
        { u"velkani.token"_s, base64Of(32) },
    };
}

// Takes a copy, so the caller's samples keep their order. With an even count it is the upper of
// the two middle values: of 4 samples, the third smallest. It needs at least one sample, which the
// minimum of one run ensures.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from `start` to the first "lifecycle" `action` event since then.
double msTo(QStringView action, std::chrono::microseconds start)
{
    // The log also holds the events of earlier runs, so those before `start` are passed over.
    // `start` has to come from the clock that stamps the events, and a missing event ends the
    // program instead of giving a false time.
    for (const DiagEvent& event : EventLog::instance().events()) {
        if (event.t >= start && event.cat == u"lifecycle" && event.action == action)
            return std::chrono::duration<double, std::milli>(event.t - start).count();
    }
    std::fprintf(stderr, "no lifecycle/%s event\n", qPrintable(action.toString()));
    std::exit(1);
}

} // namespace

// Returns 2 when the session or the Secret Service is not there and 0 after a full measurement;
// the times are printed and not held to a bound.
int main(int argc, char** argv)
{
    // Checked before anything touches a keyring: the settings below are written under the app's
    // own keys, and the end of main removes what it finds.
    if (qEnvironmentVariable("VELKANI_IN_SESSION_BUS") != u"1") {
        std::fprintf(stderr, "run inside scripts/with-session-bus: this writes to the keyring it finds\n");
        return 2;
    }
    // Qt reads the platform when the application object is built, so this has to come before it; a
    // platform already chosen from outside is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application-support folder (install marker, file store, log) is a throw-away one.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QGuiApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so the medians always have a
    // sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // The interface is null without a session bus. The second check asks whether the service's
    // name has an owner now; it does not start the service.
    auto* bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(u"org.freedesktop.secrets"_s)) {
        std::fprintf(stderr, "no org.freedesktop.secrets on the session bus\n");
        return 2;
    }
    // The stores and states below reach this object through the global instance, so it has to
    // outlive them; main takes it out again before returning.
    LibsecretBackend keyring;
    SecureBackend::setInstance(&keyring);
    size_t bytes = 0;
    const auto settings = everySetting();
    for (const auto& [name, value] : settings) {
        // Counts the values alone, not their names.
        bytes += value.size();
        settle(keyring.write(SecureStore::_k(name), QString::fromStdString(value)));
    }
    std::printf("%zu settings, %.1f MiB, peer maps of %d contacts\n", settings.size(), bytes / 1048576.0, kContacts);
    // A start after the first: the install marker is there.
    const QString marker = *StartupLoad::installMarker();
    // Opening a file does not create its folder, so that comes first. Opening it for writing is
    // enough to create the marker, which stays empty.
    QDir().mkpath(QFileInfo(marker).absolutePath());
    if (QFile file(marker); !file.open(QIODevice::WriteOnly))
        return 1;

    std::vector<double> priming, booted, handOver;
    // One pass more than asked for: 9 runs make 10 passes, the first of them uncounted.
    for (int run = 0; run <= runs; ++run) {
        const auto primeStart = std::chrono::steady_clock::now();
        {
            // A new store for each run. The block ends before the time is taken, so building and
            // destroying the store are part of the priming figure.
            SecureStore store;
            settle(store.primeCache());
        }
        const double primeMs
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - primeStart).count();
        // Built before `start` is taken, so constructing the state is not part of the load.
        AppState state(StateRole::headless);
        // The app's own clock, not the steady one used for the priming: `msTo` compares this with
        // the times in the event log.
        const auto start = Clock::instance().sinceEpoch();
        settle(state.loadSettings());
        // The store opening goes on after the load; the state stays until it has settled.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The rest of the opening needs the event loop, which is pumped for at most 30 seconds.
        // The wait does not enter the figures, since those are read from the times of the events.
        while (!state.values().dataReady && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Run 0 warms the caches up and is not counted.
        if (run == 0)
            continue;
        // All three lists get their sample from the same run, so the medians cover the same set of
        // runs.
        priming.push_back(primeMs);
        booted.push_back(msTo(u"boot_ready", start));
        handOver.push_back(msTo(u"settings_hydrated", start));
    }
    const double prime = median(priming);
    const double toHandOver = median(handOver);
    std::printf("medians of %d runs, ms\n", runs);
    std::printf("  priming alone      %8.2f\n", prime);
    std::printf("  load to booted     %8.2f\n", median(booted));
    std::printf("  load to hand-over  %8.2f\n", toHandOver);
    // The priming was timed on its own, apart from the load, so this is a difference of two
    // medians. With 40 ms of priming and 100 ms to the hand-over, decoding is 60 ms, or 1.50 x
    // priming.
    std::printf("  decoding           %8.2f  (%.2f x priming)\n", toHandOver - prime, (toHandOver - prime) / prime);
    // The keyring is passed as a parameter, not captured, so the coroutine keeps its own reference
    // to it and does not depend on the lambda object.
    settle([](LibsecretBackend& keys) -> QCoro::Task<> {
        // The whole list is read before the first removal, so removing entries does not disturb
        // the loop. It covers whatever `readAll` returns, including anything the states wrote
        // besides the settings above.
        const SecureBackend::Entries entries = co_await keys.readAll();
        for (const auto& [key, value] : entries)
            co_await keys.remove(key);
    }(keyring));
    // `keyring` is a local of main, so the global pointer is cleared before it goes away.
    SecureBackend::setInstance(nullptr);
    return 0;
}
