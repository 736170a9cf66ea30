#pragma once
// The recogniser's console progress bars, as a process-wide facility with a
// replaceable bar type: the recogniser makes every bar through make_bar, so
// whoever replaces the type decides what each later bar does.
//
// This is the stand-in for the recogniser's own progress-bar library, which
// does not exist on this machine; it offers exactly what the progress hook
// needs: a count, an optional total, update(step) and a choosable output.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace quillomark::progress_bar {

struct BarOptions {
  std::optional<double> total;  // expected count; absent when unknown
  std::FILE* file = nullptr;    // where the bar draws; none named: standard error
  std::string desc;
  std::string unit = "it";
};

class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  // Advances the count by `step` and redraws; returns whether it drew.
  virtual bool update(double step = 1) = 0;
  virtual double count() const = 0;
  virtual std::optional<double> total() const = 0;
  virtual std::FILE* file() const = 0;
  // Ends the bar's line on its output; later calls do nothing.
  virtual void close() = 0;
};

// The facility's own bar: a one-line text bar redrawn after a carriage return.
class TextBar : public ProgressBar {
 public:
  explicit TextBar(BarOptions options);
  ~TextBar() override;
  bool update(double step = 1) override;
  double count() const override { return count_; }
  std::optional<double> total() const override { return options_.total; }
  std::FILE* file() const override { return file_; }
  void close() override;

 private:
  void draw();

  BarOptions options_;
  std::FILE* file_;
  double count_ = 0;
  bool closed_ = false;
};

using BarType = std::unique_ptr<ProgressBar> (*)(BarOptions options);

// The facility's own type: makes a TextBar.
std::unique_ptr<ProgressBar> text_bar(BarOptions options);

// The type every bar is made with from now on, anywhere in the process. Code
// that took the type earlier keeps the one it took.
BarType bar_type();
void set_bar_type(BarType type);

// A bar of the current type.
std::unique_ptr<ProgressBar> make_bar(BarOptions options);

}  // namespace quillomark::progress_bar
