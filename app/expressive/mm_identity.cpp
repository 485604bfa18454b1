/*
 * Builds the set of mood faces from one image or from card bytes, and picks the face and
 * expression vector for a template's frame. Both constructors end in the check for a neutral face,
 * which neutral() and pick() depend on.
 */
#include "app/expressive/mm_identity.h"

#include "app/expressive/face_set.h"
#include "app/expressive/face_texture.h"
#include "app/expressive/mm_errors.h"

namespace velkani {

namespace {

const MmExprVector* atFrame(const std::optional<std::vector<MmExprVector>>& frames, int frame)
{
    if (!frames || frames->empty())
        return nullptr;
    const int n = int(frames->size());
    // Wraps in both directions: with 4 frames, frame 5 gives index 1 and frame -1 gives index 3.
    return &(*frames)[size_t(((frame % n) + n) % n)];
}

} // namespace

MmIdentity::MmIdentity(QImage image)
    : MmIdentity({ { MmFaceMood::neutral, MmFace { std::move(image), {} } } }, QStringLiteral("photo"))
{
}

MmIdentity::MmIdentity(std::vector<std::pair<MmFaceMood, MmFace>> faces, QString style)
    : m_faces(std::move(faces)), m_style(std::move(style))
{
    // neutral() dereferences the lookup without a test, so no identity may exist without this
    // face.
    if (!face(MmFaceMood::neutral))
        throw std::invalid_argument("identity needs a neutral face");
}

QCoro::Task<MmIdentity> MmIdentity::fromCard(QByteArray bytes)
{
    const std::optional<FaceSet> set = FaceSet::decode(bytes);
    if (!set)
        throw MmFormatError(QStringLiteral("not a face card"));
    const bool toon = set->style() == u"toon";
    std::vector<std::pair<MmFaceMood, MmFace>> faces;
    for (const auto& [mood, card] : set->cards()) {
        auto texturing = faceTexture(card, toon);
        // Textures are made one after another; `set` lives in the coroutine's frame, so `card`
        // stays valid across the wait.
        QImage texture = co_await std::move(texturing);
        faces.emplace_back(mood, MmFace { std::move(texture), card.rig() });
    }
    MmIdentity identity(std::move(faces), set->style());
    co_return identity;
}

const MmFace* MmIdentity::face(MmFaceMood mood) const
{
    for (const auto& [m, f] : m_faces)
        if (m == mood)
            return &f;
    return nullptr;
}

const MmFace& MmIdentity::neutral() const
{
    return *face(MmFaceMood::neutral);
}

MmIdentity::Pick MmIdentity::pick(const MmTemplate& tmpl, int frame) const
{
    if (tmpl.mood && *tmpl.mood != MmFaceMood::neutral)
        if (const MmFace* moodFace = face(*tmpl.mood)) {
            // A mood face without deviations gets no vector; the full expression is not used in
            // its place.
            const MmExprVector* delta = atFrame(tmpl.exprDelta, frame);
            return { moodFace, delta ? std::optional(*delta) : std::nullopt };
        }
    const MmExprVector* expr = atFrame(tmpl.expr, frame);
    // The face is a pointer into this identity, which must outlive the pick; the vector is a copy.
    return { &neutral(), expr ? std::optional(*expr) : std::nullopt };
}

void MmIdentity::dispose()
{
    // Only the images go: the faces and rigs stay, so living() answers as before.
    for (auto& [mood, f] : m_faces)
        f.tex = QImage();
}

} // namespace velkani
