/*
 * Draws a one-line text bar: the constructor draws it at zero, each update adds and redraws after
 * a carriage return, and close ends the line once. The bar type is an atomic function pointer,
 * starting as text_bar, that make_bar calls.
 */
#include "whisper_progress_patch/progress_bar.hpp"

#include <atomic>
#include <cmath>
#include <string>

namespace quillomark::progress_bar {

namespace {

constexpr int BAR_WIDTH = 20;

std::atomic<BarType> _current_type{&text_bar};

std::string _count_text(double x) {
  char buf[32];
  // %.15g drops needless decimals: 3 prints "3" and 2.5 prints "2.5".
  std::snprintf(buf, sizeof buf, "%.15g", x);
  return buf;
}

}  // namespace

TextBar::TextBar(BarOptions options)
    : options_(std::move(options)), file_(options_.file ? options_.file : stderr) {
  draw();
}

TextBar::~TextBar() { close(); }

bool TextBar::update(double step) {
  count_ += step;
  draw();
  return true;
}

void TextBar::close() {
  if (closed_) return;
  closed_ = true;
  std::fputc('\n', file_);
  std::fflush(file_);
}

void TextBar::draw() {
  std::string line = "\r";
  if (!options_.desc.empty()) line += options_.desc + ": ";
  const std::optional<double>& total = options_.total;
  if (total && *total > 0) {
    // Clamping keeps an overshooting count at a full bar. A count of 5 of 20 fills 5 of 20 cells
    // and shows " 25%".
    const double fraction = std::fmin(std::fmax(count_ / *total, 0.0), 1.0);
    const int filled = static_cast<int>(fraction * BAR_WIDTH);
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(fraction * 100));
    line += pct;
    line += "|" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, ' ') + "| ";
    line += _count_text(count_) + "/" + _count_text(*total) + " " + options_.unit;
  } else {
    line += _count_text(count_) + " " + options_.unit;
  }
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

std::unique_ptr<ProgressBar> text_bar(BarOptions options) {
  return std::make_unique<TextBar>(std::move(options));
}

BarType bar_type() { return _current_type.load(); }

void set_bar_type(BarType type) { _current_type.store(type); }

std::unique_ptr<ProgressBar> make_bar(BarOptions options) { return bar_type()(std::move(options)); }

}  // namespace quillomark::progress_bar
