#pragma once

// How deep a JSON text nests, read without parsing: the parser and every
// copy or walk of a document recurse once per level, so a text from outside
// is checked before it is parsed. Header-only, so that the local relay uses
// the same scan without linking the app.

#include <string_view>

namespace velkani {

// Whether the arrays and objects of `text` nest no deeper than `limit` (the
// outermost counting one); strings and their escapes are skipped. Says
// nothing else of the text's validity.
inline bool jsonNestingWithin(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

} // namespace velkani
