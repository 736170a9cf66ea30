#!/usr/bin/env bash
# Writes benchmark inputs for subtitle_injector to standard output.
#   make_inputs.sh timeline CLIPS SECONDS   an export-like FCPXML (29.97 fps) whose
#                                            spine holds CLIPS clips covering SECONDS
#   make_inputs.sh events N SECONDS          a subtitle events document of N events
#                                            spread over SECONDS
# Deterministic for given arguments.
set -euo pipefail
kind=$1
case "$kind" in
timeline)
  clips=$2 secs=$3
  awk -v clips="$clips" -v secs="$secs" 'BEGIN {
    frames = int(secs * 30000 / 1001)              # whole 1001/30000 s frames
    per = int(frames / clips)
    printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n<fcpxml version=\"1.10\">\n"
    printf "    <resources>\n"
    printf "        <format id=\"r1\" name=\"FFVideoFormat1080p2997\" frameDuration=\"1001/30000s\" width=\"1920\" height=\"1080\"/>\n"
    printf "        <asset id=\"r2\" name=\"rec\" uid=\"BENCH\" start=\"0s\" duration=\"%d/30000s\" hasVideo=\"1\" format=\"r1\" hasAudio=\"1\" audioSources=\"1\" audioChannels=\"2\" audioRate=\"48000\">\n", frames * 1001 * 2
    printf "            <media-rep kind=\"original-media\" src=\"file:///Volumes/Media/rec.mov\"/>\n        </asset>\n    </resources>\n"
    printf "    <library>\n        <event name=\"Bench\">\n            <project name=\"Bench\">\n"
    printf "                <sequence format=\"r1\" duration=\"%d/30000s\" tcStart=\"0s\" tcFormat=\"NDF\" audioLayout=\"stereo\" audioRate=\"48k\">\n                    <spine>\n", per * clips * 1001
    for (i = 0; i < clips; i++) {
      printf "                        <asset-clip ref=\"r2\" offset=\"%d/30000s\" name=\"clip %d\" start=\"%d/30000s\" duration=\"%d/30000s\" format=\"r1\" tcFormat=\"NDF\">\n", i * per * 1001, i + 1, (i * per + (i % 7) * 30) * 1001, per * 1001
      printf "                            <marker start=\"%d/30000s\" duration=\"1001/30000s\" value=\"m%d\"/>\n", (i * per + (i % 7) * 30) * 1001, i
      printf "                        </asset-clip>\n"
    }
    printf "                    </spine>\n                </sequence>\n            </project>\n        </event>\n    </library>\n</fcpxml>\n"
  }'
  ;;
events)
  n=$2 secs=$3
  awk -v n="$n" -v secs="$secs" 'BEGIN {
    srand(7)
    step = secs / n
    printf "{\n  \"preset\": \"lecture\",\n  \"mode\": \"word_matching\",\n  \"events\": [\n"
    for (i = 0; i < n; i++) {
      s = i * step + rand() * step * 0.2
      e = s + step * (0.6 + rand() * 0.5)            # some run into the next one
      printf "    {\"start\": %.3f, \"end\": %.3f, \"lines\": [\"자막 번호 %d 입니다\", \"둘째 줄\"]}%s\n", s, e, i, (i + 1 < n ? "," : "")
    }
    printf "  ]\n}\n"
  }'
  ;;
*)
  echo "usage: $0 timeline CLIPS SECONDS | events N SECONDS" >&2
  exit 2
  ;;
esac
