#pragma once
// Where an item of a timeline stands, as every line that names one says it:
// the refusals of an item a run cannot take and the line that names the
// title the subtitles took their look from.
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace quillomark::core {

// Where `item` stands, so the user can find it:
// - in the project's storyline, or connected to one of its items: its
//   stretch of the timeline, "타임라인 12.000s~13.000s" (seconds from the
//   sequence's tcStart; a connected item's offset counts in its host's own
//   time);
// - deeper inside an item of that storyline: that item, by kind and name,
//   and its stretch, "복합 클립 'interview' 안, 타임라인 20.000s~30.000s";
// - inside a compound or multicam clip of the resources: "리소스의 복합 클립
//   'Intro' 안" ("리소스의 멀티캠 클립 …");
// - anywhere else: "프로젝트 타임라인 밖".
// Names are quoted as every line quotes the input (quoted_text). A stretch
// with a time that cannot be read is left out, so an item of the storyline
// may get "": the line then stands without it. `timeline` is the word the
// stretch is given with: "원본 타임라인" says it is the exported timeline's
// where the run's own timeline differs (a cut).
std::string item_place(const xmlNode* item, std::string_view timeline = "타임라인");

// The item as those lines name it: its name quoted, then its place after a
// comma ("'Cross Dissolve', 타임라인 9.500s~10.501s"), `place` when given;
// either left out when it has none.
std::string item_named_with_place(const xmlNode* item, const std::optional<std::string>& place = std::nullopt);

}  // namespace quillomark::core
