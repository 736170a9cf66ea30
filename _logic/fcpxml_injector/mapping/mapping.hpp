#pragma once
// The cut mapping and carry-over of the injector in one include: the
// records a cut hands over, the subtitle cut mapping and transformation,
// the overlay and user-marker carry-over, the title clamp and the pre-save
// grid check.
#include "fcpxml_injector/mapping/cut_mapping.hpp"
#include "fcpxml_injector/mapping/duration_clamp.hpp"
#include "fcpxml_injector/mapping/event_transform.hpp"
#include "fcpxml_injector/mapping/grid_selfcheck.hpp"
#include "fcpxml_injector/mapping/overlays.hpp"
#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/mapping/user_markers.hpp"
