#pragma once
// Shared pieces of the title injector's tool suites: a state whose lines are
// captured, small documents built in memory and the checks every written
// timeline must pass.
#include <cstdio>
#include <string>
#include <vector>

#include "../subtitle_injector/failure_kind.hpp"
#include "core/rational.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/clip_index.hpp"
#include "subtitle_injector/state.hpp"
#include "testkit.hpp"

namespace quillomark::subtitle_injector::tooltest {

using core::Rational;
namespace fs = std::filesystem;

// A fresh injector state whose lines are collected in memory.
class CapturedState {
 public:
  CapturedState();
  ~CapturedState();
  CapturedState(const CapturedState&) = delete;
  CapturedState& operator=(const CapturedState&) = delete;
  InjectorState st;
  std::string text();               // everything written so far
  std::vector<std::string> lines();  // its lines

 private:
  char* buf_ = nullptr;
  std::size_t size_ = 0;
};

// Points HOME at a folder that holds no title template for the life of the object.
class HomeWithoutTemplate {
 public:
  HomeWithoutTemplate();
  ~HomeWithoutTemplate();

 private:
  testkit::TempDir dir_;
  std::string old_;
  bool had_ = false;
};

// Copies our own small template fixture under <home>/Movies/... .
void install_template(const fs::path& home);

core::XmlDocPtr parse(const std::string& xml);

// "<N>/<D>s" time text.
Rational t(const std::string& text);

// A title as it stands in a written document, with its host.
struct TitleView {
  xmlNode* title;
  xmlNode* host;
  Rational offset, duration, host_offset, host_start;
};
// Titles on `lane` that are direct children of the project spine's children.
std::vector<TitleView> lane_titles(xmlNode* root, const std::string& lane);

// The project's sequence frame duration of a parsed document.
Rational sequence_frame(xmlNode* root);

// The document with the subtitles of any run (positive-lane titles of the
// spine's clips) and the effects not in `keep_effect_ids` removed, blank text
// dropped, serialised: two documents that differ only in subtitles compare equal.
std::string without_subtitles(const fs::path& file, const std::vector<std::string>& keep_effect_ids);

}  // namespace quillomark::subtitle_injector::tooltest
