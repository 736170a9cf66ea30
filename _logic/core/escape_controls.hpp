#pragma once
// Paths and names as the status lines print them. Another program reads
// those lines one by one, so a file name holding a line break could forge
// a line of its own ("[DONE] ..."), and one holding a bidirectional control
// could show the rest of its line reversed: every such character is
// written as an escape instead, and so is every byte that is no UTF-8.
// Everything else, Korean letters included, is printed as it is, so a
// normal path reads the same as before.
#include <string>
#include <string_view>

namespace quillomark::core {

// Tab, line feed and carriage return as \t, \n and \r; the other C0
// controls and DEL as \xNN; the C1 controls (U+0080..U+009F), the line
// and paragraph separators (U+2028, U+2029), which some readers also take
// for line breaks, and the bidirectional controls (the marks U+200E,
// U+200F and U+061C, the embeddings and overrides U+202A..U+202E, the
// isolates U+2066..U+2069) as \uNNNN; every byte that is no part of a
// well-formed UTF-8 character (a lone 0x9B or 0x85, which a terminal may
// take for a control, a sequence cut short, an overlong form, a
// surrogate) as \xNN.
std::string escape_controls(std::string_view text);

// JSON text (a whole document, valid UTF-8) with the characters
// escape_controls escapes that JSON writes as they are, DEL, the C1
// controls, the line and paragraph separators and the bidirectional
// controls, written as JSON's own escapes (\u007f, \u202e): a JSON line a
// tool prints neither breaks nor shows reversed in a terminal, stays valid
// JSON and reads back as the same text. JSON escapes the C0 controls itself.
std::string escape_controls_in_json(std::string_view json);

// Only the bytes that are no part of a well-formed UTF-8 character, as
// \xNN as escape_controls writes them; everything else as it is. For text
// that another escaping carries on (a JSON string, which escapes its own
// controls and must be valid UTF-8), so that it shows such bytes as every
// status line does.
std::string escape_non_utf8(std::string_view text);

}  // namespace quillomark::core
