#pragma once
// Tagged lines, written whole and flushed at once so a reader of both
// streams sees each line when it happens.
#include <cstdio>
#include <string_view>

namespace quillomark::core {

// Writes tag + msg + "\n" in one write and flushes. Returns false when the
// stream is closed or broken (never raises a signal once ignore_sigpipe ran).
bool write_line(std::FILE* stream, std::string_view tag, std::string_view msg);

// A closed pipe then becomes a write error instead of killing the tool.
void ignore_sigpipe();

}  // namespace quillomark::core
