#pragma once

// The failures of reading a reaction pack: MmFormatError carries one short
// English reason (it may quote an id or value of the manifest); MmTypeError
// is a track entry that is not a number; MmAssetError a file the pack's
// loader will not or cannot give.

#include <QString>

#include <stdexcept>

namespace velkani {

class MmFormatError : public std::runtime_error {
public:
    explicit MmFormatError(const QString& reason) : std::runtime_error(reason.toStdString()) { }
    QString reason() const { return QString::fromStdString(what()); }
};

class MmTypeError : public std::runtime_error {
public:
    MmTypeError() : std::runtime_error("track entry is not a number") { }
};

class MmAssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velkani
