#pragma once

// The size of a file as the bubbles write it: "512 B", "12 KB", "3.4 MB".
// Below 1 KiB the count of bytes; from 1 MiB up MiB with one decimal;
// otherwise whole KiB, so a size just under 1 MiB reads "1024 KB".
// Empty without a size.

#include <QString>

#include <optional>

namespace velkani {

QString byteSizeText(std::optional<qint64> bytes);

} // namespace velkani
