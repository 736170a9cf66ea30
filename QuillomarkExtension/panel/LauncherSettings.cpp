// The launcher's settings sections: cut sensitivity with the advanced Smart
// Cut values, subtitle mode, and subtitle style (rhythm preset, characters
// per line, lines, tiling). Each control writes its shared key the moment
// it changes, so any request posted later finds every parameter there.
#include <cmath>

#include "CardLayout.hpp"
#include "QuillomarkExtensionViewController.hpp"
#include "core/numbers.hpp"
#include "platform/format.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension {

using namespace platform;
using VC = QuillomarkExtensionViewController;
using layout::append;

namespace {

// Step that typed slider values snap to; it matches the tick spacing of every slider, e.g. a typed
// 0.33 becomes 0.35.
constexpr double SLIDER_STEP = 0.05;
// A slider's text field carries the slider tag plus 100 (fields 101 to 103 for sliders 1 to 3);
// idleSliderChanged finds the field by adding it and idleSliderFieldChanged recovers the row by
// subtracting it.
constexpr int FIELD_TAG_OFFSET = 100;
// Indexed by the sensitivity chip's tag, 0 to 3; these are the preset names that are stored and
// compared.
const char* const SENSITIVITY_NAMES[] = {"soft", "standard", "tight", "custom"};

// One advanced Smart Cut slider: tag is its row number (1 to 3, one more than its SLIDERS index)
// and property points at the SmartParams member it edits, so every handler updates any of the
// three values through the same code.
struct SliderFacts {
  std::int64_t tag;
  const char* labelKey;
  const char* labelComment;
  double SmartParams::*property;
  int tickMarks;
};

// The tick counts give 0.05 steps: 19 ticks over 0.1 to 1.0 make 18 gaps of 0.05, and 7 ticks over
// 0.0 to 0.3 make 6 gaps of 0.05. With tick values only, dragging lands on the same grid that
// typed values snap to.
constexpr SliderFacts SLIDERS[] = {
    {1, "ext.idle.advanced.label.minSilence", "Slider - min silence length", &SmartParams::minSilence, 19},
    {2, "ext.idle.advanced.label.padding", "Slider - boundary padding", &SmartParams::padding, 7},
    {3, "ext.idle.advanced.label.minClip", "Slider - min clip length", &SmartParams::minClip, 19},
};

// A subtitle rhythm choice: key and comment for the shown text, value for the name stored and
// matched; shown name and stored value differ, e.g. the short rhythm stores "movie".
struct PresetItem {
  const char* key;
  const char* comment;
  const char* value;
};

// The order sets popup positions: "lecture" is position 1, which makeSubtitlePresetPopup falls
// back to.
constexpr PresetItem SUBTITLE_PRESETS[] = {
    {"ext.subtitlePreset.short", "Subtitle rhythm - short", "movie"},
    {"ext.subtitlePreset.standard", "Subtitle rhythm - standard", "lecture"},
    {"ext.subtitlePreset.long", "Subtitle rhythm - long", "commercial"},
    {"ext.subtitlePreset.custom", "Subtitle rhythm - custom", "custom"},
};

// The two-decimal text shown in slider fields, e.g. 0.3 shows as "0.30".
std::string _twoDecimals(double v) { return formatString("%.2f", {v}); }

// The whole text as a decimal number, or nothing. "nan" is no number
// here: clamping cannot catch it, and it would reach the shared defaults.
std::optional<double> _parseDecimal(std::string_view text) {
  // One leading '+' is dropped; the parsed length must then cover all the remaining text, so text
  // such as "0.3s" gives nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto n = core::parse_leading_float(text);
  if (!n || n->length != text.size() || std::isnan(n->value)) return std::nullopt;
  return n->value;
}

// The same 10 to 40 range as the characters-per-line stepper.
std::int64_t _clampCharsPerLine(std::int64_t v) { return std::clamp<std::int64_t>(v, 10, 40); }

}  // namespace

// Value range of each advanced slider row; rows other than 1 to 3 give nothing, which
// idleSliderFieldChanged uses to reject field tags.
std::optional<SliderRow> sliderRow(std::int64_t row) {
  switch (row) {
    case 1: return SliderRow{0.1, 1.0};
    case 2: return SliderRow{0.0, 0.3};
    case 3: return SliderRow{0.1, 1.0};
    default: return std::nullopt;
  }
}

double sliderFieldValue(const SliderRow& row, std::string_view text, double current) {
  double v = _parseDecimal(text).value_or(current);
  if (v < row.minValue) v = row.minValue;
  if (v > row.maxValue) v = row.maxValue;
  // Halves away from zero, both for the step and for the two decimals.
  v = std::round(v / SLIDER_STEP) * SLIDER_STEP;
  // Multiplying back by 0.05 can leave a binary tail; rounding to hundredths trims it before the
  // value is stored and shown.
  return std::round(v * 100) / 100;
}

// Builds a selectable chip with the same selected and unselected palette as the task tiles, a 6-pt
// radius and a fixed height of 30; the tag tells the shared action which choice was clicked.
std::shared_ptr<Button> VC::makeChoiceChip(const std::string& title, std::int64_t tag, bool selected,
                                           const std::string& actionName, ActionMethod method) {
  auto chip = std::make_shared<Button>();
  chip->bezelStyle = BezelStyle::regularSquare;
  chip->bordered = false;
  chip->setAction(actionName, action(method));
  chip->tag = tag;
  chip->wantsLayer = true;
  chip->layer.cornerRadius = 6;
  chip->layer.backgroundColor = selected ? taskBlue_ : taskOffBg_;
  chip->layer.borderWidth = selected ? 0 : 1;
  chip->layer.borderColor = Color::white(1, 0.1);
  chip->attributedTitle.runs.push_back(TextRun{title,
                                               Font::system(12, selected ? FontWeight::semibold : FontWeight::regular),
                                               selected ? Color::white(1) : textColor_, std::nullopt});
  layout::fixSize(*chip, std::nullopt, 30);
  return chip;
}

// Sensitivity shows for the two tasks that cut silence, subtitle mode for the two that make
// subtitles; silenceSubtitle gets both.
void VC::buildSensitivityAndModeSections(StackView& column, double width) {
  const bool sensitivity = launcher_.task() == IdleTask::silenceSubtitle || launcher_.task() == IdleTask::silenceOnly;
  const bool subtitleMode = launcher_.task() == IdleTask::silenceSubtitle || launcher_.task() == IdleTask::subtitleOnly;
  auto chipRow = [&](int spacing) {
    auto row = StackView::horizontal(spacing);
    row->distribution = StackDistribution::fillEqually;
    layout::fixSize(*row, width);
    return row;
  };

  if (sensitivity) {
    append(column, makeSectionLabel(text("ext.idle.section.sensitivity", "", "Sensitivity section")), 6);
    // Any preset name other than soft, tight or custom lights the standard chip.
    int selected = 1;
    if (launcher_.smartPreset() == "soft") selected = 0;
    else if (launcher_.smartPreset() == "tight") selected = 2;
    else if (launcher_.smartPreset() == "custom") selected = 3;
    const char* keys[] = {"ext.idle.sensitivity.soft", "ext.idle.sensitivity.standard", "ext.idle.sensitivity.tight",
                          "ext.idle.sensitivity.custom"};
    auto row = chipRow(4);
    for (int tag = 0; tag < 4; ++tag)
      row->addArrangedSubview(makeChoiceChip(text(keys[tag], "", SENSITIVITY_NAMES[tag]), tag, tag == selected,
                                             "idleSensitivityClicked:", &VC::idleSensitivityClicked));
    append(column, row, 10);
    auto advanced = buildAdvancedPanel();
    layout::fixSize(*advanced, width);
    append(column, advanced, 14);
  }

  if (subtitleMode) {
    append(column, makeSectionLabel(text("ext.idle.section.subtitleMode", "", "Subtitle mode section")), 6);
    const bool ai = launcher_.options().contains(AnalysisOptions::aiCorrection);
    const bool translate = launcher_.options().contains(AnalysisOptions::translation);
    auto row = chipRow(4);
    // Chip tags 0, 1 and 2 are what idleSubtitleModeClicked switches on. Plain lights only with
    // neither bit set; ai and translate are read separately, so options holding both bits light
    // both chips.
    row->addArrangedSubview(makeChoiceChip(text("ext.idle.subtitleMode.plain", "", "plain"), 0, !ai && !translate,
                                           "idleSubtitleModeClicked:", &VC::idleSubtitleModeClicked));
    row->addArrangedSubview(makeChoiceChip(text("ext.idle.subtitleMode.ai", "", "AI correction"), 1, ai,
                                           "idleSubtitleModeClicked:", &VC::idleSubtitleModeClicked));
    row->addArrangedSubview(makeChoiceChip(text("ext.idle.subtitleMode.translate", "번역", "Translation"), 2, translate,
                                           "idleSubtitleModeClicked:", &VC::idleSubtitleModeClicked));
    // The key hint appears only when an LLM mode is chosen and no key is present; the row then
    // takes the smaller gap so the hint sits right under it.
    if ((ai || translate) && !llmKeyPresent()) {
      append(column, row, 6);
      auto hint = makeBodyLabel(text("ext.idle.subtitleMode.keyHint", "", "API key hint"));
      layout::fixSize(*hint, width);
      append(column, hint, 14);
    } else {
      append(column, row, 14);
    }
  }
}

// Expects a tag from 1 to 3: it indexes SLIDERS and dereferences sliderRow without checks, and
// buildAdvancedPanel passes only those tags. The slider shows the stored value as it is, the field
// its two-decimal text.
std::shared_ptr<StackView> VC::makeSliderRow(std::int64_t tag) {
  const SliderFacts& f = SLIDERS[tag - 1];
  const SliderRow range = *sliderRow(f.tag);
  const double value = launcher_.smartParams().*f.property;

  auto label = TextField::label(text(f.labelKey, "", f.labelComment));
  label->font = Font::system(10);
  label->textColor = subTextColor_;
  label->huggingHorizontal = LayoutPriority::required;
  label->compressionHorizontal = LayoutPriority::required;
  layout::fixSize(*label, 56);

  auto slider = std::make_shared<Slider>();
  slider->minValue = range.minValue;
  slider->maxValue = range.maxValue;
  slider->numberOfTickMarks = f.tickMarks;
  slider->allowsTickMarkValuesOnly = true;
  // Continuous, so idleSliderChanged runs repeatedly while the knob is dragged.
  slider->continuous = true;
  slider->huggingHorizontal = LayoutPriority::defaultLow;
  slider->tag = f.tag;
  slider->setDoubleValue(value);
  slider->setAction("idleSliderChanged:", action(&VC::idleSliderChanged));

  auto field = TextField::field(_twoDecimals(value));
  field->font = Font::monospacedSystem(10);
  field->textColor = textColor_;
  field->alignment = TextAlignment::right;
  field->huggingHorizontal = LayoutPriority::required;
  field->tag = FIELD_TAG_OFFSET + f.tag;
  field->setAction("idleSliderFieldChanged:", action(&VC::idleSliderFieldChanged));
  layout::fixSize(*field, 44);

  auto row = StackView::horizontal(10);
  row->alignment = StackAlignment::centerY;
  row->addArrangedSubview(label);
  row->addArrangedSubview(slider);
  row->addArrangedSubview(field);
  return row;
}

// Stacks the three slider rows and a reset link inside a darker rounded panel, inset 10 points top
// and bottom and 12 at the sides; each row spans the stack's width.
std::shared_ptr<View> VC::buildAdvancedPanel() {
  auto panel = std::make_shared<View>();
  panel->wantsLayer = true;
  panel->layer.backgroundColor = Color::white(0.22);
  panel->layer.cornerRadius = 6;
  panel->translatesAutoresizingMaskIntoConstraints = false;

  auto rows = StackView::vertical(10);
  rows->alignment = StackAlignment::leading;
  rows->translatesAutoresizingMaskIntoConstraints = false;
  for (const SliderFacts& f : SLIDERS) {
    auto row = makeSliderRow(f.tag);
    rows->addArrangedSubview(row);
    LayoutConstraint::activate({
        row->leadingAnchor().equalTo(rows->leadingAnchor()),
        row->trailingAnchor().equalTo(rows->trailingAnchor()),
    });
  }

  auto reset = std::make_shared<Button>();
  reset->bezelStyle = BezelStyle::inline_;
  reset->bordered = false;
  reset->attributedTitle.runs.push_back(
      TextRun{text("ext.idle.advanced.button.resetPreset", "", "Reset to preset defaults button"),
              Font::system(10, FontWeight::medium), accentColor_, std::nullopt});
  reset->setAction("idleResetSlidersClicked:", action(&VC::idleResetSlidersClicked));
  rows->addArrangedSubview(reset);

  panel->addSubview(rows);
  LayoutConstraint::activate({
      rows->topAnchor().equalTo(panel->topAnchor(), 10),
      rows->bottomAnchor().equalTo(panel->bottomAnchor(), -10),
      rows->leadingAnchor().equalTo(panel->leadingAnchor(), 12),
      rows->trailingAnchor().equalTo(panel->trailingAnchor(), -12),
  });
  return panel;
}

// "custom" loads the stored custom values and saves them as the current parameters; any other name
// takes that preset's built-in values and saves the name. The card is rebuilt either way so chips
// and sliders show the change.
void VC::chooseSensitivity(const std::string& name) {
  launcher_.setSmartPreset(name);
  if (name == "custom") {
    launcher_.setSmartParams(loadSmartCustomParams(platform_.store));
    saveSmartParams();
  } else {
    launcher_.setSmartParams(smartPresetParams(name));
    saveSmartPreset(platform_.store, platform_.log, name);
  }
  refreshIdleCard();
}

void VC::idleSensitivityClicked(View& sender) {
  // Tags outside 0 to 3 are ignored before the names are indexed.
  if (sender.tag < 0 || sender.tag > 3) return;
  chooseSensitivity(SENSITIVITY_NAMES[sender.tag]);
}

// Stores the slider's value unrounded, updates the sibling field in place and saves at once. Only
// the first change away from a named preset switches to custom and rebuilds the card; once the
// preset is custom, dragging causes no rebuild.
void VC::idleSliderChanged(View& sender) {
  auto* slider = dynamic_cast<Slider*>(&sender);
  if (!slider) return;
  const double value = slider->doubleValue();
  SmartParams params = launcher_.smartParams();
  for (const SliderFacts& f : SLIDERS)
    if (f.tag == slider->tag) params.*f.property = value;  // as the slider reports it
  launcher_.setSmartParams(params);
  // The field is found in the card container by the slider tag plus 100; if it is not found, the
  // text is simply not updated.
  if (auto* field = dynamic_cast<TextField*>(frame_.cardContainer()->viewWithTag(FIELD_TAG_OFFSET + slider->tag)))
    field->stringValue = _twoDecimals(value);
  saveSmartParams();
  if (launcher_.smartPreset() != "custom") {
    launcher_.setSmartPreset("custom");
    refreshIdleCard();
  }
}

void VC::idleSliderFieldChanged(View& sender) {
  auto* field = dynamic_cast<TextField*>(&sender);
  // The field tag minus 100 gives the row; sliderRow rejects anything outside 1 to 3 before
  // SLIDERS is indexed.
  const std::int64_t tag = sender.tag - FIELD_TAG_OFFSET;
  const auto range = sliderRow(tag);
  if (!field || !range) return;
  double SmartParams::*property = SLIDERS[tag - 1].property;
  SmartParams params = launcher_.smartParams();
  params.*property = sliderFieldValue(*range, field->displayedText(), params.*property);
  launcher_.setSmartParams(params);
  saveSmartParams();
  // Every committed field edit switches to custom and rebuilds, even when the value comes out
  // unchanged.
  launcher_.setSmartPreset("custom");
  refreshIdleCard();
}

// Sets the standard preset with fixed values in memory; the store receives only the preset name
// through saveSmartPreset.
void VC::idleResetSlidersClicked(View&) {
  launcher_.setSmartPreset("standard");
  launcher_.setSmartParams(SmartParams{0.4, 0.1, 0.1});
  saveSmartPreset(platform_.store, platform_.log, "standard");
  refreshIdleCard();
}

// The three modes are exclusive: translation clears AI correction, AI correction clears
// translation, plain clears both, and other bits are kept. From silenceCut|subtitles|aiCorrection,
// tag 2 gives silenceCut|subtitles|translation. An unknown tag is logged and changes neither the
// options nor the store.
void VC::idleSubtitleModeClicked(View& sender) {
  platform_.log.systemLog(formatString("[Extension VC] idleSubtitleModeClicked: tag=%d", {sender.tag}));
  switch (sender.tag) {
    case 2: launcher_.changeOptions(AnalysisOptions::translation, AnalysisOptions::aiCorrection); break;
    case 1: launcher_.changeOptions(AnalysisOptions::aiCorrection, AnalysisOptions::translation); break;
    case 0: launcher_.changeOptions(0, AnalysisOptions::aiCorrection | AnalysisOptions::translation); break;
    default:
      platform_.log.systemLog(formatString("[Extension VC] idleSubtitleModeClicked: 알 수 없는 tag %d", {sender.tag}));
      return;
  }
  writeOption(SettingsKey::analysisOptions, launcher_.options().rawValue);
  refreshIdleCard();
}

// Rhythm popup, characters-per-line row, line count and tiling checkbox. The characters row is
// hidden unless the preset is custom; choosing a preset rebuilds the card, which updates that.
void VC::buildSubtitleStyleSection(StackView& column, double width) {
  append(column, makeSectionLabel(text("ext.idle.section.subtitleStyle", "", "Subtitle style section")), 6);
  auto popup = makeSubtitlePresetPopup();
  layout::fixSize(*popup, width);
  append(column, popup, 10);
  auto chars = makeCustomCharsRow();
  chars->hidden = launcher_.subtitlePreset() != "custom";
  layout::fixSize(*chars, width);
  append(column, chars, 10);
  auto lines = makeSubtitleLinesRow();
  layout::fixSize(*lines, width);
  append(column, lines, 10);
  auto tiling = Button::checkbox(text("ext.subtitle.tiling.label", "", "Subtitle tiling"));
  tiling->state = loadSubtitleTiling(platform_.store) ? ControlState::on : ControlState::off;
  tiling->setAction("subtitleTilingChanged:", action(&VC::subtitleTilingChanged));
  layout::fixSize(*tiling, width);
  append(column, tiling, 14);
}

// The selected index is the position of the item whose value matches the launcher's preset.
std::shared_ptr<PopUpButton> VC::makeSubtitlePresetPopup() {
  auto popup = std::make_shared<PopUpButton>();
  popup->bezelStyle = BezelStyle::rounded;
  popup->setAction("subtitlePresetChanged:", action(&VC::subtitlePresetChanged));
  int selected = -1;
  for (const PresetItem& item : SUBTITLE_PRESETS) {
    if (launcher_.subtitlePreset() == item.value) selected = static_cast<int>(popup->items.size());
    popup->addItem(text(item.key, "", item.comment), std::string(item.value));
  }
  // Building the popup can thus write to the store: an unmatched name is replaced by "lecture" in
  // both the launcher and the store, and its row, 1, is selected.
  if (selected < 0) {
    // A name the launcher does not offer gives way to the standard rhythm.
    launcher_.setSubtitlePreset("lecture");
    saveSubtitlePreset(platform_.store, launcher_.subtitlePreset());
    selected = 1;
  }
  popup->selectItemAt(selected);
  return popup;
}

void VC::subtitlePresetChanged(View& sender) {
  auto* popup = dynamic_cast<PopUpButton*>(&sender);
  const PopUpButton::Item* item = popup ? popup->selectedItem() : nullptr;
  // Nothing happens without a selected item that carries a stored value.
  if (!item || !item->representedObject) return;
  platform_.log.systemLog("[Extension VC] 자막 프리셋 변경: " + *item->representedObject);
  launcher_.setSubtitlePreset(*item->representedObject);
  saveSubtitlePreset(platform_.store, launcher_.subtitlePreset());
  refreshIdleCard();
}

// Field and stepper start from the same stored value; weak references to both are kept so each
// handler can update the other without rebuilding the card.
std::shared_ptr<StackView> VC::makeCustomCharsRow() {
  const std::int64_t chars = loadSubtitleCustomMaxChars(platform_.store);
  auto row = StackView::horizontal(8);
  row->alignment = StackAlignment::centerY;
  row->addArrangedSubview(makeBodyLabel(text("ext.subtitle.customChars.label", "", "Custom chars per line")));
  auto field = TextField::field(std::to_string(chars));
  field->alignment = TextAlignment::center;
  field->setAction("subtitleCustomCharsFieldChanged:", action(&VC::subtitleCustomCharsFieldChanged));
  layout::fixSize(*field, 52);
  row->addArrangedSubview(field);
  auto stepper = std::make_shared<Stepper>();
  stepper->minValue = 10;
  stepper->maxValue = 40;
  stepper->increment = 1;
  stepper->setDoubleValue(static_cast<double>(chars));
  stepper->setAction("subtitleCustomCharsStepperChanged:", action(&VC::subtitleCustomCharsStepperChanged));
  row->addArrangedSubview(stepper);
  subtitleCustomCharsField_ = field;
  subtitleCustomCharsStepper_ = stepper;
  return row;
}

void VC::subtitleCustomCharsFieldChanged(View& sender) {
  auto* field = dynamic_cast<TextField*>(&sender);
  if (!field) return;
  // The typed number is clamped, written back to the field and mirrored in the stepper: typing 55
  // shows and saves 40, typing 3 saves 10.
  const std::int64_t chars = _clampCharsPerLine(field->integerValue());
  field->stringValue = std::to_string(chars);
  if (auto stepper = subtitleCustomCharsStepper_.lock()) stepper->setDoubleValue(static_cast<double>(chars));
  saveSubtitleCustomMaxChars(platform_.store, chars);
  platform_.log.systemLog(formatString("[Extension VC] 커스텀 줄당 글자수: %d", {chars}));
}

void VC::subtitleCustomCharsStepperChanged(View& sender) {
  auto* stepper = dynamic_cast<Stepper*>(&sender);
  if (!stepper) return;
  // The stepper's own bounds are 10 to 40; the clamp still keeps the saved value in that range.
  const std::int64_t chars = _clampCharsPerLine(stepper->integerValue());
  if (auto field = subtitleCustomCharsField_.lock()) field->stringValue = std::to_string(chars);
  saveSubtitleCustomMaxChars(platform_.store, chars);
}

std::shared_ptr<StackView> VC::makeSubtitleLinesRow() {
  auto row = StackView::horizontal(8);
  row->alignment = StackAlignment::centerY;
  row->addArrangedSubview(makeBodyLabel(text("ext.subtitle.lines.label", "", "Subtitle lines label")));
  auto lines = std::make_shared<SegmentedControl>();
  lines->labels = {text("ext.subtitle.lines.one", "", "1 line"), text("ext.subtitle.lines.two", "", "2 lines")};
  lines->trackingMode = SegmentTracking::selectOne;
  // A stored 1 selects the first segment; any other stored value shows two lines.
  lines->selectedSegment = loadSubtitleMaxLines(platform_.store) == 1 ? 0 : 1;
  lines->setAction("subtitleLinesChanged:", action(&VC::subtitleLinesChanged));
  row->addArrangedSubview(lines);
  return row;
}

void VC::subtitleLinesChanged(View& sender) {
  auto* lines = dynamic_cast<SegmentedControl*>(&sender);
  // Segment 0 means one line; any other segment, or a sender that is not a segmented control,
  // means two.
  const std::int64_t count = lines && lines->selectedSegment == 0 ? 1 : 2;
  writeOption(SettingsKey::subtitleMaxLines, count);
  platform_.log.systemLog(formatString("[Extension VC] 자막 줄 수: %d", {count}));
}

void VC::subtitleTilingChanged(View& sender) {
  auto* box = dynamic_cast<Button*>(&sender);
  const bool on = box && box->state == ControlState::on;
  // Written straight to the App Group suite; when the suite cannot be opened nothing is saved, but
  // the change is still logged.
  if (auto d = platform_.store.openSuite(Env::appGroupID)) d->setBool(SettingsKey::subtitleTiling, on);
  platform_.log.systemLog(std::string("[Extension VC] 자막 타일링: ") + (on ? "ON" : "OFF"));
}

// Tag 1 swaps silence cut for markers; any other tag swaps markers for silence cut. The result is
// stored and the card rebuilt.
void VC::idleCutModeClicked(View& sender) {
  if (sender.tag == 1) {
    launcher_.changeOptions(AnalysisOptions::markers, AnalysisOptions::silenceCut);
  } else {
    launcher_.changeOptions(AnalysisOptions::silenceCut, AnalysisOptions::markers);
  }
  writeOption(SettingsKey::analysisOptions, launcher_.options().rawValue);
  refreshIdleCard();
}

// Tags 0 to 2 map to silence cut, subtitles and markers; a sender that is not a button reads as
// off and clears the bit.
void VC::idleOptionToggled(View& sender) {
  auto* box = dynamic_cast<Button*>(&sender);
  const bool on = box && box->state == ControlState::on;
  platform_.log.systemLog(formatString("[Extension VC] idleOptionToggled: tag=%d state=%d", {sender.tag, on ? 1 : 0}));
  std::int64_t bit = 0;
  switch (sender.tag) {
    case 0: bit = AnalysisOptions::silenceCut; break;
    case 1: bit = AnalysisOptions::subtitles; break;
    case 2: bit = AnalysisOptions::markers; break;
    default:
      platform_.log.systemLog(formatString("[Extension VC] idleOptionToggled: 알 수 없는 tag %d", {sender.tag}));
      return;
  }
  if (on) launcher_.changeOptions(bit, 0);
  else launcher_.changeOptions(0, bit);
  writeOption(SettingsKey::analysisOptions, launcher_.options().rawValue);
  refreshIdleCard();
}

void VC::idlePresetButtonClicked(View& sender) {
  platform_.log.systemLog(formatString("[Extension VC] idlePresetButtonClicked: tag=%d", {sender.tag}));
  // Only tags 0 to 2 are accepted, so custom cannot be chosen here.
  if (sender.tag >= 0 && sender.tag <= 2) chooseSensitivity(SENSITIVITY_NAMES[sender.tag]);
}

void VC::idleModeChanged(View&) {
  // Only logs; no setting changes.
  platform_.log.systemLog("[Extension VC] [deprecated] idleModeChanged 호출됨 — Step 9 이후 사용되지 않음");
}

// Segments 0 to 2 choose soft, standard or tight; any other selection does nothing.
void VC::idlePresetChanged(View& sender) {
  platform_.log.systemLog("[Extension VC] [legacy] idlePresetChanged (사용되지 않아야 함)");
  auto* segments = dynamic_cast<SegmentedControl*>(&sender);
  if (segments && segments->selectedSegment >= 0 && segments->selectedSegment <= 2)
    chooseSensitivity(SENSITIVITY_NAMES[segments->selectedSegment]);
}

}  // namespace quillomark::extension
