#pragma once

// The interface-language switch of the account's state: installs, updates,
// removes and activates downloadable language packs through LangStore, one
// non-English switch or update at a time. Packs come from the deployment's web origin
// through a plain client of the switch's own. English is built in and always
// available.

#include "app/l10n/lang_pack_store.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class SecureStore;

class LanguageSwitch {
public:
    // `settings` keeps "velkani.locale"; `notify` tells the state's listeners.
    LanguageSwitch(std::shared_ptr<SecureStore> settings, std::function<void()> notify);
    ~LanguageSwitch();

    // Activates the language `code`, downloading its pack when it is not
    // installed or the published one differs. None on success; otherwise the
    // sentence to show, and none whenever `quiet` is set.
    QCoro::Task<std::optional<QString>> useLanguage(QString code, bool quiet = false);
    // With a pack in use and automatic updates on: a quiet switch to the
    // same code, which fetches a changed published pack.
    QCoro::Task<> refresh(bool packsAuto);
    // Restores the active pack of the language folder; failures leave English.
    void restore();

    // Fetches the published index and reads the installed packs again; a
    // failure keeps the last index and leaves its sentence in indexError.
    QCoro::Task<> refreshIndex();

    // In index order, the installed codes whose published checksum differs
    // from the installed file's; empty before any index.
    QStringList langUpdates() const;
    // Downloads, checks and saves the published pack of `code`, making it
    // active again when it is in use. None on success or while another switch
    // or update runs; otherwise the sentence to show.
    QCoro::Task<std::optional<QString>> updateLanguagePack(QString code);
    // Deletes the pack of `code`; English and the pack in use stay.
    QCoro::Task<> removeLanguagePack(QString code);

    const std::optional<QString>& busyCode() const;
    const std::vector<LangIndexEntry>& index() const;
    // Whether an index was fetched at least once.
    bool indexKnown() const;
    // Why the last fetch of the index failed; none after a good one.
    const std::optional<QString>& indexError() const;
    const std::map<QString, QString>& installed() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace velkani
