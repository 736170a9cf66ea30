#pragma once
// Turns the recogniser's progress bar into "[PROGRESS] 진행률 N%" lines on
// standard output, for the helper application that reads them. Loaded into
// the recogniser's process; the transcription step installs it once, just
// before transcribing.

namespace quillomark::whisper_progress_patch {

// From now on every bar the process makes is a hook bar: it draws to the
// null device unless given an output and prints a line whenever its whole
// percent changes. Safe to call any number of times; there is no removal.
void install_progress_hook();

}  // namespace quillomark::whisper_progress_patch

// The same, under a plain name for hosts that look it up after dlopen.
extern "C" void quillomark_install_progress_hook(void);
