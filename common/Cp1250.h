#pragma once
// CP1250 <-> UTF-8, and the C locale's text to CP1250. The engine works in CP1250 bytes;
// the edges (console, batch output, typed lines, file names, local dates) convert.
#include <string>
#include <string_view>

namespace zv {

// Every byte decodes; the five bytes CP1250 leaves undefined map to the C1 code
// points of the same value, so that decoding and encoding again gives the same bytes.
std::string Cp1250ToUtf8(std::string_view cp1250);

// A character outside CP1250 becomes `replacement`; so does each byte of an invalid UTF-8
// sequence, an overlong one included.
std::string Utf8ToCp1250(std::string_view utf8, char replacement = '?');

// Text in the character set `codeset` names (as sys::LocaleCodeset() gives it). Where the
// text does not convert, or the set is unknown, its ASCII stays and every other byte
// becomes '?'.
std::string CharsetToCp1250(std::string_view text, const char* codeset);

// Text in the current C locale's character set, as strftime writes it.
std::string LocaleToCp1250(std::string_view text);

}  // namespace zv
