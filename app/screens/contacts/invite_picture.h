#pragma once

// The picture shared with an invite: the QR code of the app invite link on
// a white square, large enough to scan from another phone's screen.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <stdexcept>

namespace velkani {

// Encoding the picture gave no bytes.
class InvitePictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct InvitePicture {
    static constexpr int kSide = 768;
    static constexpr int kCodeOffset = 64;
    static constexpr int kCodeSide = 640;
    static constexpr QRgb kDark = 0xFF0A0B11;

    // White, with the code of `appLink` in its square.
    static QImage draw(const QString& appLink);
    // The picture of `appLink` as PNG; throws InvitePictureError when the
    // encoder gives nothing.
    static QByteArray png(const QString& appLink);
};

} // namespace velkani
