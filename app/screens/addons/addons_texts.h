#pragma once

// The wording of the add-ons, reaction packs and learn screens: what each
// row says and which control it offers, worked out from plain values so the
// screens only read them.

#include "app/expressive/mm_pack.h"
#include "app/expressive/mm_pack_store.h"
#include "app/l10n/lang_pack_store.h"
#include "app/learn/learn_catalog.h"

#include <QString>

#include <optional>
#include <vector>

namespace velkani {

// The host name of the maker's web origin, as the screens name it.
QString webOriginHost();

// ---- add-ons
// The "Reaction packs" row under the add-ons: `loaded` face packs, `updates` newer published ones.
QString reactionPacksSubtitle(int loaded, int updates, const QString& host);
// The display name of a language code: its own name, with the English one
// after " · " when they differ; the code itself when the index lacks it.
QString languageNameOf(const QString& code, const std::vector<LangIndexEntry>& index);

// What one installed language pack's row shows.
struct LanguageRowFacts {
    bool active = false; // the pack in use
    bool updating = false; // this code is being updated
    bool hasUpdate = false; // in the published updates
    bool indexKnown = false; // an index was fetched
    bool anyBusy = false; // some switch or update runs
};
enum class LanguageControl { none, update, remove };
QString languageRowSubtitle(const LanguageRowFacts& row);
LanguageControl languageRowControl(const LanguageRowFacts& row);

// ---- reaction packs
// "<loops> reactions · <stickers> stickers · v<version> · <size> MB".
QString loadedPackSubtitle(const MmPack& pack, qint64 bytes);
// The details of a published pack, without its failure sentence.
QString publishedPackSubtitle(const MmPackIndexEntry& entry);
struct PackButton {
    QString label;
    bool pressable = false;
};
// The published pack's button: its download's share, "Get", "Update" or "Up to date".
PackButton publishedPackButton(std::optional<double> progress, std::optional<int> installedVersion, int version);
// Bytes received over bytes expected; 0 when fewer than one byte is expected.
double downloadShare(qint64 received, qint64 expected);
// A share as a whole percentage: "37%".
QString percentLabel(double share);

// ---- learn
// Neighbouring videos of one section share a heading; a section that comes
// back later starts another group.
struct LearnGroup {
    std::optional<QString> section;
    std::vector<size_t> videos; // positions in the catalogue
};
std::vector<LearnGroup> learnGroups(const std::vector<LearnVideo>& videos);

} // namespace velkani
