#pragma once

// The errors of the translation layer. Their texts are fixed sentences that
// screens may show unchanged; they never carry pack content.

#include <stdexcept>

namespace velkani {

// A language pack file or document that cannot be used.
class LangFormatError : public std::runtime_error {
public:
    enum class Kind {
        NotAPack, // wrong kind, bad code, missing strings
        Corrupt, // container lengths or offsets do not fit, member missing
        BadText, // a member is not valid UTF-8
    };

    explicit LangFormatError(Kind kind) : std::runtime_error(textOf(kind)), m_kind(kind) { }
    Kind kind() const { return m_kind; }

private:
    static const char* textOf(Kind kind)
    {
        switch (kind) {
        case Kind::NotAPack:
            return "Not a Velkani language pack";
        case Kind::Corrupt:
            return "Corrupt language pack";
        case Kind::BadText:
            return "Language pack text is not valid UTF-8";
        }
        return "Corrupt language pack";
    }

    Kind m_kind;
};

} // namespace velkani
