/*
 * Tests how a silence-cut FCPXML timeline is built from frame segments, at a timebase of 1001
 * ticks over 30000 per frame. Frame conversion is checked directly. The whole document is compared
 * byte for byte with head() followed by the clip lines and TAIL. Clip naming, name escaping, path
 * percent-encoding and text refusal are checked too. Detector regions are turned into segments,
 * names are derived from paths and times, and empty input is shown to be a reported failure.
 */
#include "fcpauditok/timeline_document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/xml.hpp"
#include "fcpauditok/fcpauditok.hpp"
#include "testkit.hpp"

namespace quillomark::fcpauditok {
namespace {

// Lines 1 to 14 of the document for one asset, with the values that vary.
std::string head(const std::string& asset, const std::string& asset_duration, const std::string& src,
                 const std::string& event, const std::string& project, const std::string& sequence_duration) {
  // The template covers the XML declaration through the opening spine tag. The caller supplies the
  // asset and sequence durations already in tick form, e.g. "599599/30000s".
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE fcpxml>\n"
         "<fcpxml version=\"1.11\">\n"
         "    <resources>\n"
         "        <format id=\"r1\" name=\"FFVideoFormat720p2997\" frameDuration=\"1001/30000s\" width=\"1280\" "
         "height=\"720\" colorSpace=\"1-1-1 (Rec. 709)\"/>\n"
         "        <asset id=\"r2\" name=\"" + asset + "\" start=\"0s\" duration=\"" + asset_duration +
         "\" hasVideo=\"1\" format=\"r1\" hasAudio=\"1\" videoSources=\"1\" audioSources=\"1\" audioChannels=\"2\" "
         "audioRate=\"48000\">\n"
         "            <media-rep kind=\"original-media\" src=\"" + src + "\"/>\n"
         "        </asset>\n"
         "    </resources>\n"
         "    <library>\n"
         "        <event name=\"" + event + "\">\n"
         "            <project name=\"" + project + "\">\n"
         "                <sequence format=\"r1\" duration=\"" + sequence_duration +
         "\" tcStart=\"0s\" tcFormat=\"NDF\" audioLayout=\"stereo\" audioRate=\"48k\">\n"
         "                    <spine>\n";
}

// TAIL closes the spine through the fcpxml element and ends without a newline, so the generated
// document must not end with one either.
const std::string TAIL =
    "                    </spine>\n"
    "                </sequence>\n"
    "            </project>\n"
    "        </event>\n"
    "    </library>\n"
    "</fcpxml>";

// Seconds become frames at 30000/1001 per second, with halves rounded to even. For example,
// 0.05005 s is 1.5 frames and becomes 2, 0.15015 s is 4.5 and becomes 4, 60 s is 1798.2 and
// becomes 1798, and 0.017 s is 0.5095 and becomes 1.
TEST(FrameTime, SecondsToFramesHalvesToEven) {
  const std::pair<double, std::int64_t> cases[] = {
      {0.3, 9}, {1.0, 30}, {60.0, 1798}, {0.05005, 2}, {0.15015, 4}, {0.0, 0}, {0.016, 0}, {0.017, 1}, {75.5, 2263},
  };
  for (const auto& [seconds, frames] : cases) EXPECT_EQ(sec_to_frames(seconds), frames) << seconds;
  // NaN, infinity and any value too large for an int64 frame count throw out_of_range instead of
  // converting.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300})
    EXPECT_THROW(sec_to_frames(bad), std::out_of_range) << bad;
}

// Each frame is written as 1001 ticks over 30000 with no reduction, so 30 frames stay
// "30030/30000s".
TEST(FrameTime, FramesAreNeverReduced) {
  EXPECT_EQ(frames_to_fcp_time(0), "0/30000s");
  EXPECT_EQ(frames_to_fcp_time(9), "9009/30000s");
  EXPECT_EQ(frames_to_fcp_time(30), "30030/30000s");
  EXPECT_EQ(frames_to_fcp_time(1798), "1799798/30000s");
}

TEST(SilenceCutDocument, TheTwoSegmentExampleToTheByte) {
  // Each segment is {start, duration} in frames. Offsets accumulate the earlier durations: the
  // second clip sits at 60 frames, i.e. 60060. total_voice_frames is 60 + 30 = 90. The asset
  // duration comes from 20.0 s, which is 599 frames, i.e. 599599.
  const TimelineDocument doc = build_fcpxml("/media/interview.mov", {{90, 60}, {300, 30}}, 20.0, "interview",
                                            "Quillomark", "interview_silence_cut_0305_090704");
  EXPECT_EQ(doc.total_voice_frames, 90);
  EXPECT_EQ(doc.xml_content,
            head("interview", "599599/30000s", "file:///media/interview.mov", "Quillomark",
                 "interview_silence_cut_0305_090704", "90090/30000s") +
                "                    <asset-clip name=\"clip_01\" offset=\"0/30000s\" ref=\"r2\" start=\"90090/30000s\" "
                "duration=\"60060/30000s\" format=\"r1\" tcFormat=\"NDF\"/>\n"
                "                    <asset-clip name=\"clip_02\" offset=\"60060/30000s\" ref=\"r2\" "
                "start=\"300300/30000s\" duration=\"30030/30000s\" format=\"r1\" tcFormat=\"NDF\"/>\n" +
                TAIL);
}

TEST(SilenceCutDocument, NoSegmentsGiveAnEmptyStoryline) {
  // With no segments the spine stays empty and the sequence lasts 0/30000s. The asset still lasts
  // 1.0 s, which is 30 frames.
  const TimelineDocument doc = build_fcpxml("/v.mov", {}, 1.0, "v", "Quillomark", "p");
  EXPECT_EQ(doc.total_voice_frames, 0);
  EXPECT_EQ(doc.xml_content, head("v", "30030/30000s", "file:///v.mov", "Quillomark", "p", "0/30000s") + TAIL);
}

TEST(SilenceCutDocument, ClipNamesHaveAtLeastTwoDigits) {
  const std::vector<VoiceSegment> segments(100, VoiceSegment{0, 1});
  const std::string xml = build_fcpxml("/v.mov", segments, 10.0, "v", "Quillomark", "p").xml_content;
  const auto doc = core::parse_xml_memory(xml);
  const auto clips = core::descendants(core::root_element(doc.get()), "asset-clip");
  ASSERT_EQ(clips.size(), 100u);
  // The index is padded to at least two digits, so the 100th clip is clip_100.
  for (const auto& [index, name] : {std::pair{0, "clip_01"}, {8, "clip_09"}, {9, "clip_10"}, {98, "clip_99"}, {99, "clip_100"}})
    EXPECT_EQ(core::get_attr(clips[index], "name"), name);
  // With one-frame clips, the 100th clip's offset is the 99 frames before it: 99 × 1001 = 99099.
  EXPECT_EQ(core::get_attr(clips[99], "offset"), "99099/30000s");
}

TEST(SilenceCutDocument, NamesAreEscapedAndPathsPercentEncoded) {
  struct Case {
    std::string video, asset, project;
    std::string want_src, want_asset, want_project;
  };
  // In names, only the XML specials are escaped (&amp;, &quot;, &lt;, &gt;), while # and % pass
  // through. In src, &, space, ", # and % are percent-encoded, and so are the UTF-8 bytes of the
  // Korean letters. "~", "_" and "-" pass through, and the "." and ".." segments are removed.
  const Case cases[] = {
      {"/media/Q&A \"take\" #2 100%.mov", "Q&A \"take\" #2 100%", "<Q&A>_silence_cut_0305_090704",
       "file:///media/Q%26A%20%22take%22%20%232%20100%25.mov", "Q&amp;A &quot;take&quot; #2 100%",
       "&lt;Q&amp;A&gt;_silence_cut_0305_090704"},
      {"/영상/인터뷰 1.mov", "인터뷰 1", "인터뷰 1_silence_cut_0305_090704",
       "file:///%EC%98%81%EC%83%81/%EC%9D%B8%ED%84%B0%EB%B7%B0%201.mov", "인터뷰 1",
       "인터뷰 1_silence_cut_0305_090704"},
      {"/a/./b/../c~d_e-f.mov", "c~d_e-f", "x", "file:///a/c~d_e-f.mov", "c~d_e-f", "x"},
  };
  for (const Case& c : cases) {
    const std::string xml = build_fcpxml(c.video, {{0, 30}}, 2.0, c.asset, "Quillomark", c.project).xml_content;
    EXPECT_EQ(xml, head(c.want_asset, "60060/30000s", c.want_src, "Quillomark", c.want_project, "30030/30000s") +
                       "                    <asset-clip name=\"clip_01\" offset=\"0/30000s\" ref=\"r2\" "
                       "start=\"0/30000s\" duration=\"30030/30000s\" format=\"r1\" tcFormat=\"NDF\"/>\n" +
                       TAIL)
        << c.video;
    // Well-formed, and the names read back as they were.
    const auto doc = core::parse_xml_memory(xml);
    EXPECT_EQ(core::get_attr(core::first_descendant(core::root_element(doc.get()), "asset"), "name"), c.asset);
  }
}

TEST(SilenceCutDocument, ARelativeVideoPathBecomesAbsolute) {
  // A relative path is made absolute against the current folder, and "clips/.." is removed along
  // the way.
  const std::string xml = build_fcpxml("clips/../v.mov", {}, 1.0, "v", "Quillomark", "p").xml_content;
  // Percent-encoded as the tool writes it: the checkout may lie in a folder
  // named with a space or Korean letters.
  const std::string want = quillomark::testkit::file_uri(std::filesystem::current_path() / "v.mov");
  EXPECT_NE(xml.find("src=\"" + want + "\""), std::string::npos) << xml;
}

TEST(SilenceCutDocument, NamesXmlCannotCarryAreRefused) {
  const std::pair<const char*, std::string> cases[] = {
      {"control character", "take\x01"},
      {"bytes that are not UTF-8", "take\xff\xfe"},
      {"a cut-off sequence", "take\xed\x95"},
      {"an encoded surrogate", "take\xed\xa0\x80"},
      {"U+FFFE", "take\xef\xbf\xbe"},
  };
  // Each bad text is refused with UnwritableText both as the asset name and as the project name.
  for (const auto& [what, name] : cases) {
    EXPECT_THROW(build_fcpxml("/v.mov", {}, 1.0, name, "Quillomark", "p"), UnwritableText) << what;
    EXPECT_THROW(build_fcpxml("/v.mov", {}, 1.0, "v", "Quillomark", name), UnwritableText) << what;
  }
  // Tab, line feed, Korean letters and characters outside the BMP are all accepted.
  EXPECT_NO_THROW(check_writable_text("tab\tand line\nfeed 한글 😀", "name"));
}

TEST(SilenceCutRegions, RegionsBecomeFramesAndNothingLeftIsNoVoice) {
  // Regions are {start, duration} in seconds. {1.0, 0.3} becomes frames 30 and 9, {3.0, 2.0}
  // becomes 90 and 60, and {2.0, 0.01}, which rounds to 0 frames, is dropped.
  const std::vector<VoiceSegment> kept = segments_from_regions({{1.0, 0.3}, {2.0, 0.01}, {3.0, 2.0}});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].start_frames, 30);
  EXPECT_EQ(kept[0].duration_frames, 9);
  EXPECT_EQ(kept[1].start_frames, 90);
  EXPECT_EQ(kept[1].duration_frames, 60);
  // Regions that all round to zero frames are no timeline, like no regions.
  for (const std::vector<core::ActivityRegion>& regions :
       {std::vector<core::ActivityRegion>{}, std::vector<core::ActivityRegion>{{1.0, 0.01}, {2.0, 0.016}}}) {
    try {
      segments_from_regions(regions);
      ADD_FAILURE() << "no failure for " << regions.size() << " regions";
    } catch (const FcpauditokFailure& f) {
      // The failure carries its user-facing line, exit code 1 and standard output as its stream,
      // not stderr.
      EXPECT_EQ(f.line(), "에러: 음성 구간을 찾지 못함. --threshold 값을 낮춰보기");
      EXPECT_EQ(f.exit_code(), 1);
      EXPECT_EQ(f.stream(), core::Stream::standard_output);
    }
  }
}

TEST(SilenceCutNames, AssetAndProjectNames) {
  // Only the last extension is stripped, so "interview.final" keeps its inner dot.
  EXPECT_EQ(asset_name_of("/v/interview.final.mov"), "interview.final");
  EXPECT_EQ(asset_name_of("/v/noext"), "noext");
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 4;
  // tm_mon counts from 0, so 2 is March. tm_isdst = -1 lets mktime work out daylight saving. The
  // name records only the local MMDD_HHMMSS, with no year.
  t.tm_isdst = -1;
  EXPECT_EQ(project_name_of("interview.final", std::mktime(&t)), "interview.final_silence_cut_0305_090704");
}

}  // namespace
}  // namespace quillomark::fcpauditok
