// Texts from the database and the file system as a terminal may show them:
// a title or a path can hold any bytes, and a control character written
// raw would move the cursor, ring the bell or start an escape sequence.
// The CLI's lines and the copy's both pass such texts through here.
#pragma once

#include <string>
#include <string_view>

namespace itdb2m3u {

// text with every control character escaped: C0 (TAB, CR and LF too) and
// DEL as "\x1b", C1 (U+0080 to U+009F) as "\u009b", and each byte that is
// not valid UTF-8 as "\xff". Valid UTF-8 otherwise stays as it is.
std::string ForTerminal(std::string_view text);

}  // namespace itdb2m3u
