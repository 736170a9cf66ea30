/*
 * Tests how a parsed JSON transcript is recognised and read. read_transcript picks a form from the
 * top-level keys and returns nothing for a document in neither form. It throws TranscriptError for
 * a form it recognises whose list is broken. The offsets form becomes segment objects with start
 * and end in seconds, so both forms are read through one shape. The value helpers then read times,
 * texts and word lists from segments, throwing TranscriptError on a wrong type.
 */
#include "core/transcript.hpp"

#include <gtest/gtest.h>

namespace qc = quillomark::core;

namespace {

TEST(ReadTranscript, RecognisesTheFormsInOrder) {
  struct Case {
    const char* doc;
    bool recognised;
    qc::TranscriptForm form;
  };
  // In rows whose recognised is false, the form is never compared.
  const Case cases[] = {
      {R"({"segments": []})", true, qc::TranscriptForm::segments},
      // Segments win over offsets whatever else the document holds.
      {R"({"transcription": [{"offsets": {"from": 0, "to": 1}, "text": "x"}], "segments": []})", true,
       qc::TranscriptForm::segments},
      {R"({"transcription": []})", true, qc::TranscriptForm::offsets},
      {R"({"events": []})", false, qc::TranscriptForm::segments},
      {R"([{"start": 0}])", false, qc::TranscriptForm::segments},
      {R"("text")", false, qc::TranscriptForm::segments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto t = qc::read_transcript(qc::parse_json(c.doc));
    // An ASSERT here ends the whole test on a mismatch, so t is never dereferenced when
    // recognition differs from the row.
    ASSERT_EQ(t.has_value(), c.recognised);
    if (t) {
      EXPECT_EQ(t->form, c.form);
    }
  }
}

TEST(ReadTranscript, OffsetFormBecomesSegmentsInSeconds) {
  // Offsets are milliseconds: from 1500 becomes start 1.5 and to 2750 becomes end 2.75, and an
  // empty text still makes a segment.
  auto t = qc::read_transcript(qc::parse_json(R"({
    "audio_path": "a.wav", "audio_duration_sec": 600,
    "transcription": [
      {"offsets": {"from": 1500, "to": 2750}, "text": " 안녕 "},
      {"offsets": {"from": 0, "to": 2750}, "text": ""}
    ]})"));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->segments.size(), 2u);
  const qc::Json& s0 = t->segments[0];
  EXPECT_TRUE(s0.at("start").is_number_float());
  EXPECT_EQ(s0.at("start").get<double>(), 1.5);
  EXPECT_EQ(s0.at("end").get<double>(), 2.75);
  EXPECT_EQ(s0.at("text"), " 안녕 ");  // not trimmed here
  EXPECT_FALSE(s0.contains("words"));
  EXPECT_EQ(t->segments[1].at("start").get<double>(), 0.0);
  // Top-level values pass through in their own form.
  EXPECT_TRUE(t->audio_duration_sec->is_number_integer());
  EXPECT_EQ(*t->audio_path, "a.wav");
  // The document has no total_duration, so it stays empty even though audio_duration_sec is given.
  EXPECT_FALSE(t->total_duration.has_value());
}

TEST(ReadTranscript, RejectsBrokenLists) {
  // Each document names a form but breaks its list: no array, no offsets, no "to", no text, or an
  // offset given as text.
  const char* docs[] = {
      R"({"segments": {"start": 0}})",
      R"({"transcription": "x"})",
      R"({"transcription": [{"text": "x"}]})",
      R"({"transcription": [{"offsets": {"from": 0}, "text": "x"}]})",
      R"({"transcription": [{"offsets": {"from": 0, "to": 1}}]})",
      R"({"transcription": [{"offsets": {"from": "0", "to": 1}, "text": "x"}]})",
  };
  for (const char* d : docs) {
    SCOPED_TRACE(d);
    EXPECT_THROW(qc::read_transcript(qc::parse_json(d)), qc::TranscriptError);
  }
}

TEST(TranscriptValues, TimesAreNumbersOrNumericTexts) {
  auto w = qc::parse_json(R"({"a": 1, "b": 1.25, "c": " 1.5 ", "d": "-2e1", "e": "x", "f": null,
                              "g": "", "h": "1.5x", "i": true})");
  EXPECT_EQ(qc::transcript_time(w, "a"), 1.0);
  EXPECT_EQ(qc::transcript_time(w, "b"), 1.25);
  EXPECT_EQ(qc::transcript_time(w, "c"), 1.5);
  EXPECT_EQ(qc::transcript_time(w, "d"), -20.0);
  // Surrounding spaces and an exponent are read, so "-2e1" gives -20. Trailing letters, empty
  // text, null, a boolean or a missing key all throw.
  for (const char* bad : {"e", "f", "g", "h", "i", "missing"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(qc::transcript_time(w, bad), qc::TranscriptError);
  }
}

TEST(TranscriptValues, TextsAndWords) {
  auto seg = qc::parse_json(R"({"text": " 가 ", "n": null, "k": 3, "words": [{"word": " 가", "start": "0.5", "end": 1}]})");
  EXPECT_EQ(qc::transcript_text(seg, "text"), " 가 ");
  // An absent key reads as empty, but a present null or number throws.
  EXPECT_EQ(qc::transcript_text(seg, "absent"), "");
  EXPECT_THROW(qc::transcript_text(seg, "n"), qc::TranscriptError);
  EXPECT_THROW(qc::transcript_text(seg, "k"), qc::TranscriptError);

  const qc::Json* words = qc::segment_words(seg);
  ASSERT_NE(words, nullptr);
  qc::TranscriptWord w = qc::read_transcript_word(words->at(0));
  EXPECT_EQ(w.start, 0.5);
  EXPECT_EQ(w.end, 1.0);
  EXPECT_EQ(w.word, " 가");

  // An absent word list gives nullptr, while a null or non-array one throws.
  EXPECT_THROW(qc::segment_words(qc::parse_json(R"({"words": null})")), qc::TranscriptError);
  EXPECT_EQ(qc::segment_words(qc::parse_json(R"({})")), nullptr);
  EXPECT_THROW(qc::segment_words(qc::parse_json(R"({"words": 3})")), qc::TranscriptError);
  // A word's text defaults to empty, but its start is required and the entry must be an object.
  EXPECT_EQ(qc::read_transcript_word(qc::parse_json(R"({"start": 0, "end": 1})")).word, "");
  EXPECT_THROW(qc::read_transcript_word(qc::parse_json(R"({"word": "a", "end": 1})")), qc::TranscriptError);
  EXPECT_THROW(qc::read_transcript_word(qc::parse_json(R"({"word": 5, "start": 0, "end": 1})")),
               qc::TranscriptError);
  EXPECT_THROW(qc::read_transcript_word(qc::parse_json(R"("a")")), qc::TranscriptError);
}

}  // namespace
