#pragma once

// MmIndex: the search of the reactions tray over loaded packs (in load
// order). Only tags are searched: each query token scores its best tag (3
// for the first tag holding it as a word, 2 for a later one, 1 for a tag
// word it begins), a token no tag scores excludes the template, and matches
// come highest first, ties in walking order. The index is a view: the packs
// must outlive it.

#include "app/expressive/mm_pack.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace velkani {

struct MmIndexHit {
    const MmPack* pack = nullptr;
    const MmTemplate* tmpl = nullptr;

    bool operator==(const MmIndexHit&) const = default;
};

class MmIndex {
public:
    explicit MmIndex(const std::vector<MmPack>& packs) : m_packs(packs) { }

    // Every (pack, template): packs in order, templates in manifest order.
    std::vector<MmIndexHit> all() const;
    // Lower-cased pieces between runs of characters other than a-z, 0-9 and
    // the apostrophe, apostrophes removed, empty pieces dropped.
    static QStringList tokens(const QString& text);
    // With no tokens, every template of the kind in walking order.
    std::vector<MmIndexHit> search(const QString& query, MmKind kind) const;

private:
    const std::vector<MmPack>& m_packs;
};

} // namespace velkani
