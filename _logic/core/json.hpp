#pragma once
// JSON documents with the whole JSON library, for source files that build or
// walk them; headers include core/json_fwd.hpp instead.
#include <nlohmann/json.hpp>

#include "core/json_fwd.hpp"
