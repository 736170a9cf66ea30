#pragma once
// The subtitle split preview: before the subtitles go into a timeline the
// user may review them, so the helper application asks for the events
// exactly as a subtitle run would split them. Only the transcript is read;
// no timeline is opened or written.
#include <cstdio>

#include "fcpxml_injector/modes/injector_args.hpp"

namespace quillomark::fcpxml_injector {

// Splits --subtitles-json under the preset and writes the split preview
// document to --split-preview-out (one JSON line: "presplit" true, the
// preset, the split mode and the events' start, end and text with the
// lines joined by a blank); missing folders are created, the file is
// replaced atomically. Then says "[split-preview] mode=<mode>, events=<n>"
// on `out` and returns 0. Refusals throw InjectorError: no --subtitles-json
// ("--split-preview-out 은 --subtitles-json 필요"), and a transcript that
// cannot be read or split ("split preview 실패: <reason>"), leaving any
// earlier preview file as it was. A preview path that is a folder or a
// special file, or names an input, is refused untouched.
int run_split_preview(const InjectorArgs& args, std::FILE* out = stdout);

}  // namespace quillomark::fcpxml_injector
