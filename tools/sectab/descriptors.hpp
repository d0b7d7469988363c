// Dump trees of descriptors: raw bytes always, decoded fields where a codec serves the tag.
#pragma once

#include "descriptor.h"
#include "node.hpp"

namespace sectab_tool {

// An array named "descriptors" with one object per descriptor of the list: tag, length, data (hex)
// and, when a codec decodes it, "decoded" with the codec record's fields.
Node descriptors_node(const sectab_descriptor_t* list);
// The same array with tag, length and data only, for the splice descriptors of SCTE 35: their tags
// are of a tag space of their own, named as SCTE 35 names them, and no codec serves them.
Node splice_descriptors_node(const sectab_descriptor_t* list);

} // namespace sectab_tool
