// The bundled sample: the description of tools/sectab/sample.jsonl, built into the tool, from
// which `sectab gen sample` writes the sample stream and `sectab dump` without a file reads it.
#pragma once

#include <string_view>

namespace sectab_tool {

extern const std::string_view kSampleDescription;

} // namespace sectab_tool
