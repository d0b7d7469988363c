// The bundled sample stream, built with the library's own generators.
#pragma once

#include <cstdint>
#include <vector>

namespace sectab_tool {

std::vector<uint8_t> make_sample_stream();

}  // namespace sectab_tool
