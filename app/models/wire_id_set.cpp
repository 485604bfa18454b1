/*
 * Packs ids as UTF-8 into one byte array, with a parallel list of end offsets, and answers
 * membership by binary search. The builder collects ids in the same layout but unsorted. Its
 * take() sorts them and drops repeats, the order that contains() depends on.
 */
#include "app/models/wire_id_set.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace velkani {

void WireIdSet::Builder::add(QStringView id)
{
    const QByteArray utf8 = id.toUtf8();
    addBytes(std::string_view(utf8.constData(), size_t(utf8.size())));
}

void WireIdSet::Builder::addBytes(std::string_view id)
{
    m_bytes.append(id.data(), qsizetype(id.size()));
    // One id's end is the next one's start: adding "ab" and "c" stores the bytes "abc" with ends 2
    // and 3. Ends are 32 bits wide, so the joined bytes must stay below 4 GiB.
    m_ends.append(quint32(m_bytes.size()));
}

WireIdSet WireIdSet::Builder::take()
{
    // The ids as added, read through the set's own access, then written
    // again in sorted order without repeats.
    WireIdSet added;
    // The exchange leaves the builder empty, ready to collect another set.
    added.m_bytes = std::exchange(m_bytes, {});
    added.m_ends = std::exchange(m_ends, {});
    // Only indices are sorted, because the ids differ in length and cannot be swapped inside the
    // byte array. std::unique removes neighbours only, so the sort must come first.
    std::vector<qsizetype> order(size_t(added.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return added.at(a) < added.at(b); });
    order.erase(
        std::unique(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return added.at(a) == added.at(b); }),
        order.end());
    WireIdSet set;
    qsizetype total = 0;
    for (const qsizetype index : order)
        total += qsizetype(added.at(index).size());
    set.m_bytes.reserve(total);
    set.m_ends.reserve(qsizetype(order.size()));
    for (const qsizetype index : order) {
        const std::string_view id = added.at(index);
        set.m_bytes.append(id.data(), qsizetype(id.size()));
        set.m_ends.append(quint32(set.m_bytes.size()));
    }
    return set;
}

WireIdSet::WireIdSet(std::initializer_list<QStringView> ids)
{
    Builder builder;
    for (const QStringView id : ids)
        builder.add(id);
    *this = builder.take();
}

std::string_view WireIdSet::at(qsizetype index) const
{
    const quint32 begin = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_bytes.constData() + begin, m_ends[index] - begin);
}

bool WireIdSet::contains(QStringView id) const
{
    // toUtf8() would put a replacement character for a lone surrogate, and the result could then
    // match a different id that really holds that character.
    if (isEmpty() || !id.isValidUtf16())
        return false;
    const QByteArray utf8 = id.toUtf8();
    const std::string_view wanted(utf8.constData(), size_t(utf8.size()));
    qsizetype low = 0;
    qsizetype high = size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (at(middle) < wanted)
            low = middle + 1;
        else
            high = middle;
    }
    // Here low is the first position whose id is not less than the wanted one, or size() when all
    // are less, so the bound must be tested before at() is called.
    return low < size() && at(low) == wanted;
}

void WireIdSet::unite(const WireIdSet& other)
{
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    // Two sorted sets cannot simply be joined, so both go through a builder. *this is replaced
    // only after both have been read, which also allows uniting a set with itself.
    Builder both;
    for (const WireIdSet* set : { static_cast<const WireIdSet*>(this), &other }) {
        for (qsizetype i = 0; i < set->size(); ++i)
            both.addBytes(set->at(i));
    }
    *this = both.take();
}

} // namespace velkani
