#pragma once
// What the injectors link: the policy and event records, the presets, the
// transcript split and the line breaking of one event.
#include "subtitle_splitter/failure.hpp"
#include "subtitle_splitter/line_splitting.hpp"
#include "subtitle_splitter/pipeline.hpp"
#include "subtitle_splitter/policy.hpp"
