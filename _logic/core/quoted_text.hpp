#pragma once
// The input's texts as the status lines quote them.
#include <string>
#include <string_view>

namespace quillomark::core {

// `text` in quotes as Python's repr() writes it (python_repr: single
// quotes unless it holds a single quote and no double quote, the quote and
// the backslash escaped, characters Python does not print escaped), but
// every character escape_controls escapes in that one's form (a C1
// control as \u009b, a byte that is no part of a UTF-8 character as \xNN):
// a line shows a control it quotes as the tool's other lines show it.
std::string quoted_text(std::string_view text);

}  // namespace quillomark::core
