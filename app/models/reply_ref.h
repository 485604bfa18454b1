#pragma once

// ReplyRef: what a reply points at: the quoted text and the wire id (or the
// local id of a message that has no wire id yet).

#include <QString>

#include <optional>

namespace velkani {

struct ReplyRef {
    std::optional<QString> text;
    std::optional<QString> wire;

    // None without a quoted text, whatever the wire id.
    static std::optional<ReplyRef> of(std::optional<QString> text, std::optional<QString> wire)
    {
        if (!text)
            return std::nullopt;
        return ReplyRef { std::move(text), std::move(wire) };
    }

    bool operator==(const ReplyRef&) const = default;
};

} // namespace velkani
