// Decoded views of the descriptors that the library has codecs for.
#include "descriptors.hpp"

#include <string>

#include "descriptors/dr_02.h"
#include "descriptors/dr_03.h"
#include "descriptors/dr_04.h"
#include "descriptors/dr_05.h"
#include "descriptors/dr_06.h"
#include "descriptors/dr_07.h"
#include "descriptors/dr_08.h"
#include "descriptors/dr_09.h"
#include "descriptors/dr_0a.h"
#include "descriptors/dr_0b.h"
#include "descriptors/dr_0c.h"
#include "descriptors/dr_0d.h"
#include "descriptors/dr_0e.h"
#include "descriptors/dr_0f.h"

namespace sectab_tool {

namespace {

using Style = Node::Style;

// Each returns false when the codec refused the descriptor (the library wrote why on stderr).
bool decoded_fields(sectab_descriptor_t& d, Node& n) {
  switch (d.i_tag) {
    case 0x02: {
      auto* r = sectab_DecodeVStreamDr(&d);
      if (r == nullptr) return false;
      n.num("multiple_frame_rate", r->b_multiple_frame_rate).num("frame_rate_code", r->i_frame_rate_code);
      n.num("mpeg2", r->b_mpeg2).num("constrained_parameter", r->b_constrained_parameter);
      n.num("still_picture", r->b_still_picture);
      if (r->b_mpeg2)
        n.num("profile_level_indication", r->i_profile_level_indication, Style::Hex8)
            .num("chroma_format", r->i_chroma_format)
            .num("frame_rate_extension", r->b_frame_rate_extension);
      return true;
    }
    case 0x03: {
      auto* r = sectab_DecodeAStreamDr(&d);
      if (r == nullptr) return false;
      n.num("free_format", r->b_free_format).num("id", r->i_id).num("layer", r->i_layer);
      return true;
    }
    case 0x04: {
      auto* r = sectab_DecodeHierarchyDr(&d);
      if (r == nullptr) return false;
      n.num("h_type", r->i_h_type).num("h_layer_index", r->i_h_layer_index);
      n.num("h_embedded_layer", r->i_h_embedded_layer).num("h_priority", r->i_h_priority);
      return true;
    }
    case 0x05: {
      auto* r = sectab_DecodeRegistrationDr(&d);
      if (r == nullptr) return false;
      n.num("format_identifier", r->i_format_identifier, Style::Hex32).num("additional_length", r->i_additional_length);
      n.hex("additional_info", r->i_additional_info, r->i_additional_length);
      return true;
    }
    case 0x06: {
      auto* r = sectab_DecodeDSAlignmentDr(&d);
      if (r == nullptr) return false;
      n.num("alignment_type", r->i_alignment_type);
      return true;
    }
    case 0x07: {
      auto* r = sectab_DecodeTargetBgGridDr(&d);
      if (r == nullptr) return false;
      n.num("horizontal_size", r->i_horizontal_size).num("vertical_size", r->i_vertical_size);
      n.num("pel_aspect_ratio", r->i_pel_aspect_ratio);
      return true;
    }
    case 0x08: {
      auto* r = sectab_DecodeVWindowDr(&d);
      if (r == nullptr) return false;
      n.num("horizontal_offset", r->i_horizontal_offset).num("vertical_offset", r->i_vertical_offset);
      n.num("window_priority", r->i_window_priority);
      return true;
    }
    case 0x09: {
      auto* r = sectab_DecodeCADr(&d);
      if (r == nullptr) return false;
      n.num("ca_system_id", r->i_ca_system_id, Style::Hex16).num("ca_pid", r->i_ca_pid, Style::Hex16);
      n.num("private_length", r->i_private_length).hex("private_data", r->i_private_data, r->i_private_length);
      return true;
    }
    case 0x0a: {
      auto* r = sectab_DecodeISO639Dr(&d);
      if (r == nullptr) return false;
      n.num("code_count", r->i_code_count);
      Node& codes = n.add(Node::array("code"));
      for (int i = 0; i < r->i_code_count; ++i) {
        Node& c = codes.add(Node::object());
        c.str("iso_639_code", std::string(reinterpret_cast<const char*>(r->code[i].iso_639_code), 3));
        c.num("audio_type", r->code[i].i_audio_type);
      }
      return true;
    }
    case 0x0b: {
      auto* r = sectab_DecodeSystemClockDr(&d);
      if (r == nullptr) return false;
      n.num("external_clock_ref", r->b_external_clock_ref).num("clock_accuracy_integer", r->i_clock_accuracy_integer);
      n.num("clock_accuracy_exponent", r->i_clock_accuracy_exponent);
      return true;
    }
    case 0x0c: {
      auto* r = sectab_DecodeMxBuffUtilizationDr(&d);
      if (r == nullptr) return false;
      n.num("mdv_valid", r->b_mdv_valid).num("mx_delay_variation", r->i_mx_delay_variation);
      n.num("mx_strategy", r->i_mx_strategy);
      return true;
    }
    case 0x0d: {
      auto* r = sectab_DecodeCopyrightDr(&d);
      if (r == nullptr) return false;
      n.num("copyright_identifier", r->i_copyright_identifier, Style::Hex32).num("additional_length", r->i_additional_length);
      n.hex("additional_info", r->i_additional_info, r->i_additional_length);
      return true;
    }
    case 0x0e: {
      auto* r = sectab_DecodeMaxBitrateDr(&d);
      if (r == nullptr) return false;
      n.num("max_bitrate", r->i_max_bitrate);
      return true;
    }
    case 0x0f: {
      auto* r = sectab_DecodePrivateDataDr(&d);
      if (r == nullptr) return false;
      n.num("private_data", r->i_private_data, Style::Hex32);
      return true;
    }
    default: return false;
  }
}

}  // namespace

Node descriptors_node(const sectab_descriptor_t* list) {
  Node arr = Node::array("descriptors");
  for (auto* d = const_cast<sectab_descriptor_t*>(list); d != nullptr; d = d->p_next) {
    Node& n = arr.add(Node::object());
    n.num("tag", d->i_tag, Style::Hex8).num("length", d->i_length).hex("data", d->p_data, d->i_length);
    Node decoded = Node::object("decoded");
    // Decoding caches the record on the descriptor, which the table owns: the list is the
    // dump's to annotate even though it is handed in as const.
    if (decoded_fields(*d, decoded)) n.add(std::move(decoded));
  }
  return arr;
}

}  // namespace sectab_tool
