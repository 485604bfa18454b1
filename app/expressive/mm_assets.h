#pragma once

// MmAssets: the decoded pictures of the installed reaction packs, one cache
// per application state. First frames and character faces stay for its
// life; a template's frame set stays while a view holds it, and after its
// last holder leaves until more than kCachedFrameSets sets are cached or
// the unheld ones pass kCachedFrameBytes: then unheld sets leave, least
// recently requested first. Every request for one key shares one decode; a
// failed decode is dropped, so a later request tries again.

#include "app/expressive/mm_frames.h"
#include "app/expressive/mm_pack.h"
#include "app/expressive/shared_decode.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class MmAssets {
public:
    using FrameSet = std::shared_ptr<MmFrames>;

    MmAssets() = default;
    MmAssets(const MmAssets&) = delete;
    MmAssets& operator=(const MmAssets&) = delete;

    // The template's first frame, at the manifest's size. Throws the loader's
    // or MmAssetError.
    QCoro::Task<QImage> firstFrame(MmPack pack, MmTemplate tmpl);
    // The first frame of the character's own face picture.
    QCoro::Task<QImage> characterFace(MmPack pack, MmCharacter character);
    // The template's frames (at most its frame count, each at its size); the
    // caller holds the set until it calls `release`, also when this fails.
    QCoro::Task<FrameSet> frames(MmPack pack, MmTemplate tmpl);
    void release(const MmPack& pack, const MmTemplate& tmpl);

    // Decoded bytes of the cached frame sets, held or not.
    qint64 frameBytes() const;

    static QString _k(const QString& packId, const QString& id) { return packId + u'/' + id; }

private:
    using ImageDecode = SharedDecode<QImage>;
    using FramesDecode = SharedDecode<FrameSet>;

    template <typename Decode>
    std::shared_ptr<Decode> _shared(std::map<QString, std::shared_ptr<Decode>>& map, const QString& key,
        std::function<QCoro::Task<typename Decode::Value>()> work);
    void _evict();
    void _drop(const QString& key);

    std::map<QString, std::shared_ptr<ImageDecode>> m_firsts;
    std::map<QString, std::shared_ptr<ImageDecode>> m_characterFaces;
    std::map<QString, std::shared_ptr<FramesDecode>> m_frameSets;
    QStringList m_order; // frame-set keys, least recently requested first
    std::map<QString, int> m_holds;
    // Callbacks of decodes that outlive the cache find it gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace velkani
