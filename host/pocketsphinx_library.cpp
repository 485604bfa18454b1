/*
 * Binds the speech library at run time and publishes its functions as one table, all or nothing.
 * The first caller does the loading while concurrent callers wait, and later calls return the same
 * result.
 */
#include "host/pocketsphinx_library.h"

#include <QLibrary>

#include <mutex>
#include <optional>

namespace velkani::host {

namespace {

template <typename Entry> bool resolve(QLibrary& library, const char* name, Entry& entry)
{
    // The cast is unchecked: the signature comes from the field's decltype, so each name must be
    // paired with the field declared from that same function.
    entry = reinterpret_cast<Entry>(library.resolve(name));
    return entry != nullptr;
}

std::optional<Pocketsphinx> load()
{
    // The decoders of a transcription may outlive a channel: the library stays.
    QLibrary library(QStringLiteral("pocketsphinx"), 3);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    Pocketsphinx entries {};
    // The chain stops at the first missing symbol, leaving later fields null; such a partial table
    // is discarded.
    const bool all = resolve(library, "ps_args", entries.args) && resolve(library, "cmd_ln_init", entries.configInit)
        && resolve(library, "cmd_ln_free_r", entries.configFree) && resolve(library, "ps_init", entries.init)
        && resolve(library, "ps_free", entries.free) && resolve(library, "ps_start_utt", entries.startUtterance)
        && resolve(library, "ps_end_utt", entries.endUtterance)
        && resolve(library, "ps_process_raw", entries.processRaw)
        && resolve(library, "ps_get_in_speech", entries.inSpeech) && resolve(library, "ps_get_hyp", entries.hypothesis);
    return all ? std::optional<Pocketsphinx>(entries) : std::nullopt;
}

} // namespace

const Pocketsphinx* pocketsphinx()
{
    static std::once_flag once;
    static std::optional<Pocketsphinx> loaded;
    // A failed load counts as done too, so null stays the answer until the process ends.
    std::call_once(once, [] { loaded = load(); });
    return loaded ? &*loaded : nullptr;
}

} // namespace velkani::host
