#include "whisper_progress_patch/progress_hook.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/log.hpp"
#include "whisper_progress_patch/progress_bar.hpp"

namespace quillomark::whisper_progress_patch {

namespace {

namespace pb = progress_bar;

// The bar type as it was when the hook was loaded; hook bars are built on it.
const pb::BarType OriginalTqdm = pb::bar_type();

// Shared by all hook bars and never closed: the bar's drawing must not reach
// the output the helper application reads line by line.
std::FILE* const DEVNULL_SINK = std::fopen("/dev/null", "w");

bool _installed = false;

// Prints one progress line without ever killing the host: a write to a
// closed pipe raises SIGPIPE in the writing thread, so the signal is blocked
// around the write and a SIGPIPE it caused is taken back before the mask is
// restored. The host's own handling of SIGPIPE stays as it was.
void _print_progress_line(const std::string& msg) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;

  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  const bool ok = core::write_line(stdout, "[PROGRESS] ", msg);
  if (!ok && !already_pending) {
    const timespec no_wait{0, 0};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

class QuillomarkTqdm : public pb::ProgressBar {
 public:
  explicit QuillomarkTqdm(pb::BarOptions options) {
    if (!options.file) options.file = DEVNULL_SINK;
    base_ = OriginalTqdm(std::move(options));
    _qm_last_pct = -1;
  }

  bool update(double step = 1) override {
    // The base's failures reach the caller; the hook's own never do.
    const bool result = base_->update(step);
    try {
      const std::optional<double> total = base_->total();
      if (!total || !(*total > 0)) return result;
      const double exact = base_->count() / *total * 100;
      // Truncation toward zero lands in 0..100 only from (-1, 101); this
      // also keeps NaN and infinities away from the integer conversion.
      if (!(exact > -1.0 && exact < 101.0)) return result;
      const int pct = static_cast<int>(exact);
      if (pct >= 0 && pct <= 100 && pct != _qm_last_pct) {
        // Stored first, so a percent whose line failed is not retried.
        _qm_last_pct = pct;
        _print_progress_line("진행률 " + std::to_string(pct) + "%");
      }
    } catch (const std::exception&) {
    }
    return result;
  }

  double count() const override { return base_->count(); }
  std::optional<double> total() const override { return base_->total(); }
  std::FILE* file() const override { return base_->file(); }
  void close() override { base_->close(); }

 private:
  std::unique_ptr<pb::ProgressBar> base_;
  int _qm_last_pct = -1;
};

std::unique_ptr<pb::ProgressBar> _make_hook_bar(pb::BarOptions options) {
  return std::make_unique<QuillomarkTqdm>(std::move(options));
}

}  // namespace

void install_progress_hook() {
  if (_installed) return;
  pb::set_bar_type(&_make_hook_bar);
  _installed = true;
}

}  // namespace quillomark::whisper_progress_patch

extern "C" void quillomark_install_progress_hook(void) {
  quillomark::whisper_progress_patch::install_progress_hook();
}
