#pragma once

// This installation joining the account from another device of the user:
// a request (a random id and a one-time link key pair, kept as
// "<rid>|v2:<seed>" so that reopening the link screen shows the same QR
// text and code) whose QR text the other device scans; the poll that takes
// what the other device sealed to the link key at the relay, opens it,
// adopts the relay address and handle that came with it, marks this
// installation linked and restores the account from the phrase. The
// phrase, the seed and the provision are never logged; the request id only
// by its tag. A poll while another runs awaits that one. Main thread only.

#include "app/state/account/onboarding.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"
#include "app/util/one_shot.h"

#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace velkani {

class PhraseRestore;
class SecureStore;

// A poll that cannot go on: the sentence to show.
class DeviceLinkError : public std::runtime_error {
public:
    explicit DeviceLinkError(QString sentence)
        : std::runtime_error("device link failed"), m_sentence(std::move(sentence))
    {
    }
    const QString& sentence() const { return m_sentence; }

private:
    QString m_sentence;
};

class DeviceLink {
public:
    static constexpr QStringView kWaiting = u"waiting for the other phone to scan";
    static constexpr QStringView kUnreachable = u"network unreachable — retrying";
    static constexpr QStringView kReceived = u"received — restoring your identity";
    static constexpr QStringView kNoMatch = u"This link code didn't match — regenerate and rescan.";

    DeviceLink(std::shared_ptr<SecureStore> store, OnboardingHooks hooks, PhraseRestore& restore);

    // Resumes the stored request unless `fresh`, else makes a new one; the QR text.
    QCoro::Task<QString> beginDeviceLink(bool fresh);
    // The six-digit confirmation code; none without a request.
    std::optional<QString> linkCode() const;
    // True once the account is restored here; false while nothing waits
    // and after a network failure. Throws DeviceLinkError.
    QCoro::Task<bool> pollDeviceLink();
    void cancelDeviceLink();
    // The first six characters of a request id, shown and logged in its place.
    static QString _ridFp(const QString& rid);

    const QString& linkTag() const { return m_tag; }
    int linkPolls() const { return m_polls; }
    const std::optional<QString>& linkStatus() const { return m_status; }

private:
    struct Provision {
        QString phrase;
        std::optional<QString> handle;
        std::optional<QString> relay;
    };

    QString qrText() const;
    void adopt(QString rid, QString seed, QString pub);
    QCoro::Task<bool> poll();
    // The phrase, handle and relay of the opened text.
    static Provision readProvision(const QByteArray& opened);
    // A relay address this deployment names for its relay, over https.
    static bool adoptableRelay(const QString& url);
    QCoro::Task<> adoptRelay(QString url);
    QCoro::Task<> finishLinked(Provision provision);
    void log(const QString& action, Json data = Json::object()) const;

    std::shared_ptr<SecureStore> m_store;
    OnboardingHooks m_hooks;
    PhraseRestore& m_restore;
    QString m_rid;
    QString m_pub;
    QString m_seed;
    int m_polls = 0;
    QString m_tag;
    std::optional<QString> m_status;
    // The poll that runs, for a second caller to await.
    std::optional<OneShot<bool>> m_running;
    const LifeToken m_life;
};

} // namespace velkani
