#!/usr/bin/env bash
# Writes a synthetic Korean transcript with word timestamps to standard
# output: about WORDS words (default 30000, about three hours of speech) in
# segments of 1 to 25 words, some segments without words of their own and
# some with AI display parts. Deterministic for a given word count.
set -euo pipefail
words=${1:-30000}
awk -v total="$words" 'BEGIN {
  srand(42)
  n = split("오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다. 그리고 점심도 먹었습니다. " \
            "그래서 학교에 가서 친구를 만나고 도서관에 들러서 책을 빌렸어요 자막은 시청자가 읽는 " \
            "것이기 때문에 너무 길면 안 되고 짧게 깜빡여도 곤란합니다 하는 사람이 있는데 매우 " \
            "중요한 문제입니다 네 맞아요, 초단기억력은정말중요한데요 이렇게 먼저 다시", vocab, " ")
  printf "{\"audio_path\": \"bench.wav\", \"segments\": [\n"
  t = 0.5; made = 0; seg = 0
  while (made < total) {
    k = 1 + int(rand() * 25)
    if (k > total - made) k = total - made
    text = ""; words_json = ""; start = t
    for (i = 0; i < k; i++) {
      w = vocab[1 + int(rand() * n)]
      dur = 0.08 * length(w) / 3 + 0.12 + rand() * 0.1
      text = text (i ? " " : "") w
      words_json = words_json (i ? ", " : "") sprintf("{\"word\": \" %s\", \"start\": %.3f, \"end\": %.3f}", w, t, t + dur)
      t += dur + 0.04
    }
    seg++
    extra = ""
    if (seg % 17 == 0) words_json = ""            # a segment without words of its own
    if (seg % 23 == 0 && k >= 2) {                # AI parts: the text cut in two at a word
      split(text, toks, " "); h = int(k / 2); a = ""; b = ""
      for (i = 1; i <= k; i++) { if (i <= h) a = a (i > 1 ? " " : "") toks[i]; else b = b (i > h + 1 ? " " : "") toks[i] }
      extra = sprintf(", \"ai_parts\": [\"%s\", \"%s\"]", a, b)
    }
    printf "%s{\"start\": %.3f, \"end\": %.3f, \"text\": \" %s\", \"words\": [%s]%s}",
           (seg > 1 ? ",\n" : ""), start, t, text, words_json, extra
    made += k
    t += 0.4 + rand() * 0.6
  }
  printf "\n], \"audio_duration_sec\": %.3f}", t
}'
