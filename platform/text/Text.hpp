#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text as people read it: whole characters rather than bytes, and case changes
// that know about letters beyond ASCII.
namespace talvane {

namespace Text {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD, so that
// text from outside (a process name cut mid-character) can be stored and shown.
// Well-formed input comes back unchanged.
std::string repairedUTF8(std::string_view bytes);

// The user-perceived characters (extended grapheme clusters) of the text, in
// order, each as its UTF-8 bytes: "e" + a combining accent, an emoji with its
// modifiers, and a carriage return followed by a line feed are one character
// each. Ill-formed input is repaired first.
std::vector<std::string> characters(std::string_view utf8);

} // namespace Text

// The text with its first user-perceived character upper-cased (lower-cased)
// and the rest unchanged; the empty text stays empty. Case mapping is the
// language-neutral full mapping, so "ß" becomes "SS" and "É" becomes "é".
std::string capitalizedFirst(std::string_view utf8);
std::string lowercasedFirst(std::string_view utf8);

} // namespace talvane
