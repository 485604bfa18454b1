#pragma once

// The paintable image of a face card, in the photo or the toon look, and the
// still card of the user's own capture. Photos and masks are outside input:
// each is decoded only at the size the card announces.

#include "app/expressive/face_card.h"

#include <QImage>

#include <qcoro/qcorotask.h>

namespace velkani {

// Edge 320, the photo a 320 by 320 JPEG at quality 84 (resized with a cubic
// filter unless it already is 320 by 320), no mask, no rig.
FaceCard buildFaceCard(const QImage& image);
// The card's photo in 4 channels, its alpha the mask's red channel when the
// card has a mask, in the toon look when `toon`.
// Throws MmFormatError "face card photo does not decode" or "face card mask
// does not match its photo". Made on the worker pool.
QCoro::Task<QImage> faceTexture(FaceCard card, bool toon);
// The cartoon look: smoothed and posterised colours, dark outlines in ink
// and dark areas mixed towards shade; 3 channels.
QImage toonify(const QImage& image);
// Edge-preserving smoothing: a 7 by 7 bilateral filter; 3 channels.
QImage _bilateral(const QImage& image);

} // namespace velkani
