#pragma once

// The speech recogniser's library, loaded the first time a transcription
// starts: pocketsphinx brings sphinxbase, BLAS, LAPACK and the Fortran
// runtime with it (about 1 MiB of mapped pages and their symbol lookups),
// which the host no longer loads at its start for a feature used now and
// then.

#include <pocketsphinx.h>

namespace velkani::host {

// The library's entry points this host calls.
struct Pocketsphinx {
    decltype(&ps_args) args;
    decltype(&cmd_ln_init) configInit;
    decltype(&cmd_ln_free_r) configFree;
    decltype(&ps_init) init;
    decltype(&ps_free) free;
    decltype(&ps_start_utt) startUtterance;
    decltype(&ps_end_utt) endUtterance;
    decltype(&ps_process_raw) processRaw;
    decltype(&ps_get_in_speech) inSpeech;
    decltype(&ps_get_hyp) hypothesis;
};

// The entry points, the library loaded once from any thread; null when it
// or one of them is missing.
const Pocketsphinx* pocketsphinx();

} // namespace velkani::host
