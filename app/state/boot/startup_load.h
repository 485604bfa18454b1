#pragma once

// The start of one account's state: the settings load's ordered steps, from
// the event log and the secure store's priming through the first block of
// reads (after which the first screen may be chosen), the main block, the
// hand-over to the message database and the relay connection.
//
// Each step runs under its own guard: a failure is logged as one "error"
// event naming the step and the next step runs, so `bootReady`, the
// data-ready hand-over and the final notification always happen. The load
// ends early only when its state is gone.

#include <QPointer>
#include <QString>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class SecureStore;

class StartupLoad {
public:
    // How long the secure store's priming may take before the load goes on
    // memory-only.
    static constexpr std::chrono::milliseconds kPrimeLimit { 4000 };
    // The install marker in the application-support folder.
    static constexpr QStringView kInstallMarker = u"velkani.installed";

    explicit StartupLoad(AppState& state);

    QCoro::Task<> run();

    // The reduced load of a state that runs one backup in the background
    // (backup_load.cpp): true once the inbox holds one message per chat;
    // false without a phrase, before onboarding ends, or when the database
    // cannot be opened or read ("backup"/"headless_db_fail"). The interface,
    // the relay connection and the store's temporary files stay alone.
    static QCoro::Task<bool> forBackup(QPointer<AppState> state);
    // How long the reduced load waits for the store's priming.
    static constexpr std::chrono::milliseconds kHeadlessPrimeLimit { 8000 };

    // "<application support>/velkani.installed"; none without that folder.
    static std::optional<QString> installMarker();

private:
    struct Step;
    static const std::vector<Step>& steps();
    bool alive() const { return !m_state.isNull(); }
    // Runs `task` to its end under the guard of `step`.
    static QCoro::Task<> guarded(QString step, QCoro::Task<> task);
    // Starts `task` under the guard of `step` without waiting for it.
    static void start(QString step, QCoro::Task<> task);

    // The file store's data root (swept of temporary files with `sweep`),
    // the older media folder and the store's media resolver.
    void prepareFiles(bool sweep);
    // What a backup document carries of the settings: avatar keys and
    // pictures, circles, starred ids, the call indexes, pre-authorisations.
    QCoro::Task<> backupIndexes();
    QCoro::Task<> disappearingTimers();
    // The call-recording, call-notes and transcript indexes into the file store.
    QCoro::Task<> callIndexes();

    QCoro::Task<> openLog();
    QCoro::Task<> fileStore();
    QCoro::Task<> prime();
    QCoro::Task<> firstBlock();
    QCoro::Task<> freshInstall();
    QCoro::Task<> identity();
    QCoro::Task<> bootReady();
    QCoro::Task<> relayUrl();
    QCoro::Task<> lostCheck();
    QCoro::Task<> frontends();
    QCoro::Task<> corpus();
    QCoro::Task<> language();
    QCoro::Task<> peerKeys();
    QCoro::Task<> echoPublic();
    QCoro::Task<> previews();
    QCoro::Task<> organisation();
    QCoro::Task<> callsAndMedia();
    QCoro::Task<> backup();
    QCoro::Task<> callsTail();
    QCoro::Task<> interface();
    QCoro::Task<> profile();
    QCoro::Task<> discovery();
    QCoro::Task<> hydrated();
    QCoro::Task<> handOver();
    QCoro::Task<> connection();
    QCoro::Task<> booted();

    QPointer<AppState> m_state;
    std::shared_ptr<SecureStore> m_store;
    std::optional<QString> m_phrase;
    bool m_handedOver = false;
};

} // namespace velkani
