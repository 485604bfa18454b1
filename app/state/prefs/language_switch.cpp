/*
 * Runs the download, activation and removal of language packs as coroutines over one Shared
 * record, which a running switch holds through its own shared_ptr. A switch to a pack fetches the
 * index, compares checksums, downloads when they differ, opens the bytes, saves them and then
 * makes the pack active in Lang. busyCode is the gate: pack switches and updates return at once
 * while it is set, and clear it through endSwitch on their way out. English, removal and index
 * refreshes do not pass that gate, so the index can be replaced while a download waits.
 */
#include "app/state/prefs/language_switch.h"

#include "app/data/secure_store.h"
#include "app/data/sticker_packs.h"
#include "app/diag/event_log.h"
#include "app/l10n/l10n_errors.h"
#include "app/l10n/lang.h"
#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/resolver.h"

#include <algorithm>

namespace velkani {

// What a switch works on; a switch that outlives the state finishes on it.
struct LanguageSwitch::Shared {
    std::shared_ptr<SecureStore> settings;
    std::function<void()> notify;
    // The code being switched to or updated; while it is set, another pack switch or update is
    // turned away.
    std::optional<QString> busyCode;
    std::vector<LangIndexEntry> index;
    // Language code to the checksum of the installed file, the value compared with an index
    // entry's sha256.
    std::map<QString, QString> installed;
    bool indexKnown = false;
    std::optional<QString> indexError;
};

namespace {

const QString kNotPublished = QStringLiteral("This language is not published yet.");
const QString kInstallFailed = QStringLiteral("The language could not be installed. Try again in a moment.");
const QString kNotPublishedNow = QStringLiteral("This language is not published right now.");
const QString kUpdateFailed = QStringLiteral("The language could not be updated. Try again in a moment.");
const QString kIndexUnreadable = QStringLiteral("The language list could not be read");

std::shared_ptr<LangStore> makeWebStore()
{
    // The pack store keeps a reference to its client: both live together.
    struct Owned {
        // Declared before the store so that it is built first and destroyed last.
        HttpClient client { std::make_shared<DirectConnectionFactory>(Resolver::system()) };
        LangStore store { client };
    };
    auto owned = std::make_shared<Owned>();
    // An aliasing pointer: it points at the store but owns the whole of Owned, so the client lasts
    // until the last copy of the result is gone.
    return std::shared_ptr<LangStore>(owned, &owned->store);
}

std::optional<QString> unlessQuiet(bool quiet, const QString& sentence)
{
    return quiet ? std::nullopt : std::optional<QString>(sentence);
}

// Fetches the published index into `s`; a failure throws as the store's does
// and leaves the last index.
QCoro::Task<> fetchIndexInto(std::shared_ptr<LanguageSwitch::Shared> s, std::shared_ptr<LangStore> store)
{
    auto fetching = store->fetchIndex();
    // A throw comes before the assignment, so all three fields keep their values, an older
    // indexError included.
    s->index = co_await std::move(fetching);
    s->indexKnown = true;
    s->indexError.reset();
}

void endSwitch(LanguageSwitch::Shared& s)
{
    // Cleared before the listeners are told, so that they find the switch idle when they read
    // busyCode.
    s.busyCode.reset();
    s.notify();
}

} // namespace

LanguageSwitch::LanguageSwitch(std::shared_ptr<SecureStore> settings, std::function<void()> notify)
    : m_shared(std::make_shared<Shared>(Shared { std::move(settings), std::move(notify), {}, {}, {}, false, {} }))
{
}

LanguageSwitch::~LanguageSwitch()
{
    // A switch still running must not reach the state that is going.
    m_shared->notify = [] {};
}

const std::optional<QString>& LanguageSwitch::busyCode() const
{
    return m_shared->busyCode;
}

// The reference shows later fetches too. A successful one replaces the vector's contents, so an
// entry that must last across an await has to be copied.
const std::vector<LangIndexEntry>& LanguageSwitch::index() const
{
    return m_shared->index;
}

const std::map<QString, QString>& LanguageSwitch::installed() const
{
    return m_shared->installed;
}

bool LanguageSwitch::indexKnown() const
{
    return m_shared->indexKnown;
}

const std::optional<QString>& LanguageSwitch::indexError() const
{
    return m_shared->indexError;
}

QCoro::Task<> LanguageSwitch::refreshIndex()
{
    const std::shared_ptr<Shared> s = m_shared;
    const std::shared_ptr<LangStore> store = makeWebStore();
    // Read before the fetch, so the installed packs are current even when the index cannot be
    // reached.
    s->installed = store->installed();
    try {
        auto fetching = fetchIndexInto(s, store);
        co_await std::move(fetching);
    } catch (const LangStoreException& error) {
        s->indexError = error.message();
    } catch (const std::exception&) {
        s->indexError = kIndexUnreadable;
    }
    s->notify();
}

QStringList LanguageSwitch::langUpdates() const
{
    QStringList codes;
    if (!m_shared->indexKnown)
        return codes;
    for (const LangIndexEntry& entry : m_shared->index) {
        // With "de" installed at checksum "aa" and an index of "de" at "bb" and "fr" at "cc", only
        // "de" is listed: "fr" is not installed. An installed code that the index lacks is not
        // listed either.
        const auto installed = m_shared->installed.find(entry.code);
        if (installed != m_shared->installed.end() && installed->second != entry.sha256)
            codes.append(entry.code);
    }
    return codes;
}

QCoro::Task<std::optional<QString>> LanguageSwitch::updateLanguagePack(QString code)
{
    const std::shared_ptr<Shared> s = m_shared;
    if (s->busyCode)
        co_return std::nullopt;
    const auto published = std::find_if(
        s->index.begin(), s->index.end(), [&code](const LangIndexEntry& entry) { return entry.code == code; });
    if (published == s->index.end())
        co_return kNotPublishedNow;
    // A copy, because refreshIndex may replace the index while the download is awaited, which
    // would leave the iterator dangling.
    const LangIndexEntry entry = *published;
    // Set before the first await. A QCoro task starts running when it is called, so a second call
    // already finds the gate closed.
    s->busyCode = code;
    s->notify();
    const std::shared_ptr<LangStore> store = makeWebStore();
    std::optional<QString> failure;
    try {
        auto downloading = store->download(entry);
        const QByteArray bytes = co_await std::move(downloading);
        // Opening checks the signature and parses: nothing is saved before.
        std::shared_ptr<const LangPack> pack = store->open(code, bytes);
        // Saved before it is put to use: when the save throws, the pack in use stays as it was.
        store->save(code, bytes);
        // Looked up after the download, since the language may have changed meanwhile. A pack that
        // is not in use is only replaced on disk.
        const auto& active = Lang::instance().pack();
        if (active && active->code() == code)
            Lang::instance().use(std::move(pack));
        s->installed = store->installed();
        EventLog::instance().log(u"packs", u"lang_updated", Json { { "code", code } });
    } catch (const LangStoreException& error) {
        failure = error.message();
    } catch (const LangFormatError& error) {
        failure = QString::fromUtf8(error.what());
    } catch (const StickerPackError& error) {
        failure = error.sentence();
    } catch (const std::exception&) {
        failure = kUpdateFailed;
    }
    endSwitch(*s);
    co_return failure;
}

QCoro::Task<> LanguageSwitch::removeLanguagePack(QString code)
{
    const auto& active = Lang::instance().pack();
    // The pack in use must keep its file, and English has none to delete. A refusal is silent:
    // nothing is logged and notify is not called.
    if (code == u"en" || (active && active->code() == code))
        co_return;
    const std::shared_ptr<LangStore> store = makeWebStore();
    store->remove(code);
    m_shared->installed = store->installed();
    EventLog::instance().log(u"packs", u"lang_removed", Json { { "code", code } });
    m_shared->notify();
}

// Does not call notify, so a caller that needs the shell's language code brought up to date has to
// see to that itself.
void LanguageSwitch::restore()
{
    const auto store = makeWebStore();
    Lang::instance().use(store->restore());
    m_shared->installed = store->installed();
}

QCoro::Task<std::optional<QString>> LanguageSwitch::useLanguage(QString code, bool quiet)
{
    const std::shared_ptr<Shared> s = m_shared;
    const std::shared_ptr<LangStore> store = makeWebStore();
    // English needs no pack, so this path neither checks nor sets busyCode and fetches nothing; a
    // null pack in Lang stands for it.
    if (code == u"en") {
        Lang::instance().use(nullptr);
        store->setActiveCode(std::nullopt);
        // English is already active here, so a failed save is logged and the call still answers
        // none.
        try {
            co_await s->settings->saveLocale(std::nullopt);
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"lang_locale_delete", error);
        }
        EventLog::instance().log(u"lang", u"use", Json { { "code", "en" } });
        s->notify();
        co_return std::nullopt;
    }
    // A call turned away also answers none, the same as success; busyCode tells the two apart.
    if (s->busyCode)
        co_return std::nullopt;
    s->busyCode = code;
    s->notify();
    try {
        std::shared_ptr<const LangPack> pack = store->loadInstalled(code);
        // Stays empty when the index cannot be fetched or does not list the code; either way
        // nothing is downloaded below.
        std::optional<LangIndexEntry> entry;
        try {
            auto fetching = fetchIndexInto(s, store);
            co_await std::move(fetching);
            for (const LangIndexEntry& e : s->index) {
                if (e.code == code)
                    entry = e;
            }
        } catch (const LangStoreException& error) {
            // Unreachable list: an installed pack stays in use without a word.
            if (!pack) {
                endSwitch(*s);
                co_return unlessQuiet(quiet, error.message());
            }
        }
        const auto installed = store->installed();
        const auto current = installed.find(code);
        // Downloads a published pack when none could be loaded, when the store lists no checksum
        // for it, or when the checksums differ: installed "aa" against published "bb" downloads,
        // "aa" against "aa" does not.
        if (entry && (!pack || current == installed.end() || current->second != entry->sha256)) {
            auto downloading = store->download(*entry);
            const QByteArray bytes = co_await std::move(downloading);
            pack = store->open(code, bytes);
            store->save(code, bytes);
        }
        // Reached without a pack only when the index was fetched, does not list the code, and
        // nothing is installed for it.
        if (!pack) {
            endSwitch(*s);
            co_return unlessQuiet(quiet, kNotPublished);
        }
        // Copied rather than moved, because the log entry below still reads pack->size().
        Lang::instance().use(pack);
        store->setActiveCode(code);
        co_await s->settings->saveLocale(code);
        s->installed = store->installed();
        EventLog::instance().log(u"lang", u"use", Json { { "code", code }, { "n", pack->size() } });
    } catch (const LangStoreException& error) {
        endSwitch(*s);
        co_return unlessQuiet(quiet, error.message());
    } catch (const LangFormatError& error) {
        endSwitch(*s);
        co_return unlessQuiet(quiet, QString::fromUtf8(error.what()));
    } catch (const StickerPackError& error) {
        endSwitch(*s);
        co_return unlessQuiet(quiet, QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        // Errors outside the three kinds above carry no sentence meant for the user, so their type
        // goes to the log and a fixed sentence is answered.
        EventLog::instance().log(
            u"lang", u"use_fail", Json { { "code", code }, { "err", EventLog::errorType(error) } });
        endSwitch(*s);
        co_return unlessQuiet(quiet, kInstallFailed);
    }
    endSwitch(*s);
    co_return std::nullopt;
}

QCoro::Task<> LanguageSwitch::refresh(bool packsAuto)
{
    const auto& pack = Lang::instance().pack();
    if (!pack || !packsAuto)
        co_return;
    // The code is handed over by value, so the switch may replace Lang's pack without touching its
    // own argument.
    auto switching = useLanguage(pack->code(), true);
    co_await std::move(switching);
}

} // namespace velkani
