/*
 * Works out the wording, the offered control and the grouping for the add-on, reaction pack and
 * learn screens. The functions keep no state: apart from the host name, which comes from the
 * current deployment, each result depends on the arguments alone. The order of the checks matters
 * in several of them, since the first that matches decides the text.
 */
#include "app/screens/addons/addons_texts.h"

#include "app/net/transport/deployment.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr double kMiB = 1048576.0;

QString megabytes(qint64 bytes)
{
    // One decimal: 5767168 bytes / 1048576 gives "5.5 MB".
    return QString::number(double(bytes) / kMiB, 'f', 1) + u" MB"_s;
}

} // namespace

QString webOriginHost()
{
    return QUrl(Deployment::current().webOrigin).host();
}

QString reactionPacksSubtitle(int loaded, int updates, const QString& host)
{
    // Comes first, so the invitation to fetch packs wins over any update count.
    if (loaded == 0)
        return u"None yet \u00b7 get the Kalvo and Pemmo packs from "_s + host;
    const QString here = QString::number(loaded) + u" on this device \u00b7 "_s;
    if (updates == 0)
        return here + u"up to date"_s;
    if (updates == 1)
        return here + u"1 update available"_s;
    return here + QString::number(updates) + u" updates available"_s;
}

QString languageNameOf(const QString& code, const std::vector<LangIndexEntry>& index)
{
    const auto entry
        = std::find_if(index.begin(), index.end(), [&](const LangIndexEntry& e) { return e.code == code; });
    if (entry == index.end())
        return code;
    // "Deutsch" with the English name "German" gives "Deutsch · German"; equal names are shown
    // once.
    return entry->english == entry->name ? entry->name : entry->name + u" \u00b7 "_s + entry->english;
}

QString languageRowSubtitle(const LanguageRowFacts& row)
{
    QStringList parts;
    if (row.active)
        parts.append(u"In use"_s);
    // A running update hides the available one, and "Up to date" is claimed only once an index is
    // known to compare with. A pack in use while it updates reads "In use · Updating…".
    if (row.updating)
        parts.append(u"Updating\u2026"_s);
    else if (row.hasUpdate)
        parts.append(u"Update available"_s);
    else if (!row.indexKnown)
        parts.append(u"On this device"_s);
    else
        parts.append(u"Up to date"_s);
    return parts.join(u" \u00b7 "_s);
}

LanguageControl languageRowControl(const LanguageRowFacts& row)
{
    // An update is offered even for the pack in use, but removal is not. If that pack has an
    // update while another runs, it gets no control at all.
    if (row.hasUpdate && !row.anyBusy)
        return LanguageControl::update;
    return row.active ? LanguageControl::none : LanguageControl::remove;
}

QString loadedPackSubtitle(const MmPack& pack, qint64 bytes)
{
    // Whatever is not a loop counts as a sticker: 12 templates with 5 loops read as 5 reactions
    // and 7 stickers.
    const auto loops = std::count_if(
        pack.templates.begin(), pack.templates.end(), [](const MmTemplate& t) { return t.kind == MmKind::loop; });
    const auto stickers = qsizetype(pack.templates.size()) - loops;
    return QString::number(loops) + u" reactions \u00b7 "_s + QString::number(stickers) + u" stickers \u00b7 v"_s
        + QString::number(pack.version) + u" \u00b7 "_s + megabytes(bytes);
}

QString publishedPackSubtitle(const MmPackIndexEntry& entry)
{
    QStringList parts { QString::number(entry.loops) + u" reactions"_s,
        QString::number(entry.stickers) + u" stickers"_s };
    if (!entry.characters.isEmpty())
        parts.append(entry.characters.join(u", "_s));
    parts.append(u"v"_s + QString::number(entry.version));
    parts.append(entry.sizeLabel());
    return parts.join(u" \u00b7 "_s);
}

PackButton publishedPackButton(std::optional<double> progress, std::optional<int> installedVersion, int version)
{
    // Progress is checked first, so the button cannot be pressed again during a download, even
    // over an older installed version.
    if (progress)
        return { percentLabel(*progress), false };
    if (!installedVersion)
        return { u"Get"_s, true };
    if (*installedVersion < version)
        return { u"Update"_s, true };
    return { u"Up to date"_s, false };
}

double downloadShare(qint64 received, qint64 expected)
{
    // There is no upper limit: more bytes than expected give a share above 1.
    return expected < 1 ? 0.0 : double(received) / double(expected);
}

QString percentLabel(double share)
{
    // Rounds to the nearest whole number, so 0.374 gives "37%" and 0.996 already gives "100%".
    return QString::number(std::lround(share * 100)) + u'%';
}

std::vector<LearnGroup> learnGroups(const std::vector<LearnVideo>& videos)
{
    std::vector<LearnGroup> groups;
    for (size_t i = 0; i < videos.size(); ++i) {
        // The empty check must come first, as back() needs an element. Sections A, A, B, A give
        // the groups {0, 1}, {2} and {3}; these positions hold only for the same, unchanged list.
        if (groups.empty() || groups.back().section != videos[i].section)
            groups.push_back(LearnGroup { videos[i].section, {} });
        groups.back().videos.push_back(i);
    }
    return groups;
}

} // namespace velkani
