// The report page: five sections of HTML with inline SVG charts, one style sheet, no script and
// nothing fetched from elsewhere.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dvb_text.hpp"
#include "dvb_time.hpp"
#include "names.hpp"
#include "report_data.hpp"
#include "report_html.hpp"

namespace sectab_tool {

namespace {

using html::escape;
using html::format;
using html::hex16;
using html::hex8;
using nlohmann::json;

// The same value has three uses here: the PID of the null packets, the PCR PID of a program
// without a PCR, and the mark for "no PID" in the indicator records and listed events, which the
// page prints as "none (stream)" or "-".
constexpr uint16_t kNullPid = 0x1FFF;
// These three tags are compared with the "tag" member of the decoded descriptors: CA_descriptor,
// network_name_descriptor and service_descriptor.
constexpr int kCaTag = 0x09;
constexpr int kNetworkNameTag = 0x40;
constexpr int kServiceTag = 0x48;

// Some class names are put together at run time: indicators() builds "p1" to "p3" for the status
// lights and "ev1" to "ev3" for the marks from the priority number, so a search for the full name
// does not find their use. Renaming a class here means changing the format strings too.
const char kStyle[] = R"(
body{font:14px/1.4 "DejaVu Sans",Verdana,sans-serif;margin:1.5em auto;max-width:1200px;color:#222;background:#fff}
h1{font-size:1.5em;margin:0 0 .2em}h2{font-size:1.2em;border-bottom:2px solid #ccd;padding-bottom:.2em;margin-top:1.6em}
table{border-collapse:collapse;margin:.5em 0}th,td{border:1px solid #ccd;padding:2px 8px;text-align:left;vertical-align:top}
th{background:#eef}td.n{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
.note{color:#555}.warn{color:#a40}
.light{display:inline-block;width:.9em;height:.9em;border-radius:50%;vertical-align:-.1em;margin-right:.3em}
.ok .light{background:#2e7d32}.p1 .light{background:#c62828}.p2 .light,.p3 .light{background:#ef8f00}
ul.tree,ul.tree ul{list-style:none;padding-left:1.2em;border-left:1px dotted #99a;margin:.2em 0}
ul.tree li{margin:.15em 0}.service-name{font-weight:bold}.pid{font-family:"DejaVu Sans Mono",monospace}
svg{display:block;margin:.5em 0;font:11px "DejaVu Sans",Verdana,sans-serif}
svg .axis line{stroke:#555}svg .grid{stroke:#ddd}svg .label{fill:#222}
svg path.ev1{fill:#c62828}svg path.ev2,svg path.ev3{fill:#ef8f00}svg path.section{fill:#3558a8}
svg .version{fill:#000;font-weight:bold}svg line.change{stroke:#000}
svg .guide-event rect{fill:#dde7f7;stroke:#3558a8}svg .guide-event text{fill:#111}
svg .row{fill:#f6f6fa}
)";

// A member of a JSON object, as text ("" when it is missing or no string).
std::string text_of(const json& j, const char* member) {
  // find() on a JSON value that is not an object gives end(), so an odd element in a list yields
  // "" here instead of an exception.
  const auto it = j.find(member);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gives 0 when the member is missing or is not stored as an unsigned integer; a number put in from
// a signed type counts as missing too. Callers cannot tell a real 0 from an absent member.
unsigned number_of(const json& j, const char* member) {
  const auto it = j.find(member);
  return it != j.end() && it->is_number_unsigned() ? it->get<unsigned>() : 0u;
}

// Returns a reference into `j`, which must outlive its use. The empty array is static so that the
// reference stays valid in the fallback case as well, and callers can loop over the result without
// a check.
const json& list_of(const json& j, const char* member) {
  static const json empty = json::array();
  const auto it = j.find(member);
  return it != j.end() && it->is_array() ? *it : empty;
}

// The decoded form of the first descriptor of a loop with the tag, null when there is none.
const json* decoded(const json& loop, int tag) {
  // A descriptor with the right tag but no "decoded" member is passed over and the search goes on.
  // The contains() test has to come first, because operator[] on a const object needs the key to
  // exist. The pointer returned points into `loop`.
  for (const json& d : loop)
    if (number_of(d, "tag") == static_cast<unsigned>(tag) && d.contains("decoded")) return &d["decoded"];
  return nullptr;
}

// The text of a descriptor that the dump shows in hex only (the network name).
std::string raw_text(const json& loop, int tag) {
  // Unlike decoded(), the first descriptor with the tag settles the result, even if its data is
  // empty.
  for (const json& d : loop) {
    if (number_of(d, "tag") != static_cast<unsigned>(tag)) continue;
    const std::string hex = text_of(d, "data");
    std::vector<uint8_t> bytes;
    // Two hex digits make a byte: "4142" gives 0x41 and 0x42. The bound `i + 1` drops a lone last
    // digit. std::stoul throws on text that is not a number, so the data must be plain hex without
    // separators.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    // The bytes are in a DVB character coding, so dvb_text() has to convert them before they can
    // go into the page.
    return dvb_text(bytes.data(), bytes.size());
  }
  return {};
}

// The languages named in a descriptor loop (ISO 639, teletext and subtitling descriptors).
std::string languages(const json& loop) {
  std::vector<std::string> found;
  // Keeps the order of first appearance and drops repeats: "deu", "eng", "deu" ends up as "deu,
  // eng".
  const auto take = [&found](const std::string& code) {
    if (!code.empty() && std::find(found.begin(), found.end(), code) == found.end()) found.push_back(code);
  };
  for (const json& d : loop) {
    const auto it = d.find("decoded");
    if (it == d.end() || !it->is_object()) continue;
    // The array that holds the entries is named differently from one descriptor type to the next,
    // so all array members are searched for either of the two spellings of the code, without
    // looking at the tag.
    for (const auto& [key, value] : it->items()) {
      if (!value.is_array()) continue;
      for (const json& entry : value) {
        if (!entry.is_object()) continue;
        take(text_of(entry, "iso_639_code"));
        take(text_of(entry, "iso6392_language_code"));
      }
    }
  }
  std::string out;
  for (const std::string& code : found) out += (out.empty() ? "" : ", ") + code;
  return out;
}

std::string seconds_text(double s) {
  return format("%.3f s", s);
}

// ---- what each PID carries -----------------------------------------------------------------------

class Roles {
public:
  // Order matters: the roles that the PAT, PMTs and CAT give come first, because the later loops
  // fill in only PIDs that these left without a role.
  explicit Roles(const StreamReport& r) {
    add(0x0000, "PAT");
    add(0x0001, "CAT");
    add(kNullPid, "null packets");
    if (r.pat)
      for (const json& p : list_of(*r.pat, "programs")) {
        // Program number 0 in a PAT is no program: its PID is that of the NIT.
        const unsigned number = number_of(p, "number"), pid = number_of(p, "pid");
        add(pid, number == 0 ? std::string("NIT (network_PID of the PAT)") : format("PMT of program %u", number));
      }
    for (const auto& [number, pmt] : r.pmts) {
      if (number_of(pmt, "pcr_pid") != kNullPid) add(number_of(pmt, "pcr_pid"), format("PCR of program %u", number));
      // CA descriptors at program level and in an elementary stream's loop point to ECMs, while
      // those in the CAT point to EMMs, so the caller has to pass the kind.
      ca_pids(list_of(pmt, "descriptors"), "ECM");
      for (const json& es : list_of(pmt, "es")) {
        const std::string type = text_of(es, "type_name");
        add(number_of(es, "pid"), format("%s (stream_type %s) of program %u", type.empty() ? "stream" : type.c_str(),
                                         hex8(number_of(es, "type")).c_str(), number));
        ca_pids(list_of(es, "descriptors"), "ECM");
      }
    }
    if (r.cat) ca_pids(list_of(*r.cat, "descriptors"), "EMM");
    // The PIDs that no PAT, PMT or CAT names (the DVB PIDs among them) by what was seen there.
    const std::map<uint16_t, std::vector<std::string>> named = roles_;
    // Both loops test the copy `named`, not roles_. With roles_ itself, the first table_id seen on
    // a PID would block the later ones; with the copy, a PID that carries several tables lists
    // them all.
    for (const auto& [pid, what] : r.splice_pids)
      if (!named.contains(pid)) add(pid, what);
    // Lanes that differ only in their extension give the same text here, and add() keeps it once.
    for (const auto& [key, lane] : r.lanes) {
      const auto [pid, table_id, ext] = key;
      if (named.contains(pid)) continue;
      const char* name = name_of(names::table_id, table_id);
      add(pid, name != nullptr ? std::string(name) : "table_id " + hex8(table_id));
    }
  }

  // Joins the roles in the order they were added. The text is not escaped; summary() does that.
  std::string of(uint16_t pid) const {
    const auto it = roles_.find(pid);
    if (it == roles_.end()) return "unreferenced";
    std::string out;
    for (const std::string& s : it->second) out += (out.empty() ? "" : "; ") + s;
    return out;
  }

private:
  // Masks to the 13 bits of a PID, so that the keys match the PIDs that summary() asks for, and
  // ignores a role the PID already has.
  void add(unsigned pid, const std::string& what) {
    auto& list = roles_[static_cast<uint16_t>(pid & 0x1FFF)];
    if (std::find(list.begin(), list.end(), what) == list.end()) list.push_back(what);
  }
  // Takes every decoded CA descriptor of the loop, where decoded() would stop at the first: a
  // stream scrambled for several CA systems has one descriptor, and one ECM PID, for each.
  void ca_pids(const json& loop, const char* kind) {
    for (const json& d : loop) {
      if (number_of(d, "tag") != kCaTag || !d.contains("decoded")) continue;
      const json& ca = d["decoded"];
      add(number_of(ca, "ca_pid"), format("%s (CA_system_id %s)", kind, hex16(number_of(ca, "ca_system_id")).c_str()));
    }
  }

  // Roles by PID, in order of discovery and without duplicates.
  std::map<uint16_t, std::vector<std::string>> roles_;
};

// ---- 1: the summary ------------------------------------------------------------------------------

std::string time_base_text(const StreamReport& r) {
  // The estimated and none cases leave the switch and are told apart below. There is no default,
  // so a compiler that warns about unhandled enumerators can point here when one is added; until
  // it gets a case, it would get the text about an estimated rate.
  switch (r.time_base) {
  case sectab::TimeBase::pcr:
    return "Times come from the PCRs of the first PCR PID that a PMT names.";
  case sectab::TimeBase::bitrate:
    return "Times come from packet positions at the given bit rate of " + html::bitrate_text(r.bitrate) +
           ", not from PCRs.";
  case sectab::TimeBase::estimated:
    break;
  case sectab::TimeBase::none:
    break;
  }
  if (r.time_base != sectab::TimeBase::none)
    return "The stream has no PCR: times come from packet positions at " + html::bitrate_text(r.bitrate) +
           ", a bit rate estimated from its TDT/TOT times.";
  return "No time base: the stream has no PCR, no TDT/TOT to estimate a bit rate from, and no bit rate was given "
         "(--bitrate), so its duration, bit rates and intervals are unknown, and the time lines are drawn over "
         "packet positions.";
}

// Bits of all packets over the duration: 10000 packets of 188 bytes in 1.504 s are 15040000 bits,
// or 10 Mbit/s. Without a time base, or with a duration of 0, the division has no meaning and the
// stored rate is used, which bitrate_text() shows as "unknown" if it is 0.
double overall_bitrate(const StreamReport& r) {
  if (r.time_base != sectab::TimeBase::none && r.duration > 0)
    return static_cast<double>(r.packets) * sectab::kPacketSize * 8 / r.duration;
  return r.bitrate;
}

std::string summary(const StreamReport& r) {
  const double bps = overall_bitrate(r);
  std::string out = "<section id=\"summary\"><h2>1. Stream</h2><table class=\"facts\">";
  // The value goes in as HTML, so a row with text from outside must escape it first. The time base
  // row depends on this, as it passes a span of its own.
  const auto row = [&out](const char* what, const std::string& value) {
    out += format("<tr><th>%s</th><td>%s</td></tr>", what, value.c_str());
  };
  row("File", escape(r.name));
  row("Size", format("%llu bytes (%llu packets of 188 bytes)", static_cast<unsigned long long>(r.bytes),
                     static_cast<unsigned long long>(r.packets)));
  row("Duration", r.time_base == sectab::TimeBase::none ? "unknown" : seconds_text(r.duration));
  row("Bit rate", html::bitrate_text(bps));
  row("Time base", format("<span id=\"time-base\">%s: %s</span>", sectab::time_base_name(r.time_base),
                          escape(time_base_text(r)).c_str()));
  if (r.utc_time) row("UTC time (last TDT/TOT)", escape(*r.utc_time));
  out += "</table><table id=\"pids\"><tr><th>PID</th><th>Packets</th><th>Share</th><th>Bit rate</th>"
         "<th>Carries</th></tr>";
  const Roles roles(r);
  // Walks the whole 13-bit PID range, so rows come in PID order, and PIDs without packets are left
  // out.
  for (unsigned pid = 0; pid < 0x2000; ++pid) {
    const uint64_t n = r.pid_packets[pid];
    if (n == 0) continue;
    // The share also scales the bit rate: 2500 of 10000 packets at 10 Mbit/s give 25.00 % and 2.5
    // Mbit/s. The max() keeps the divisor from being 0.
    const double share = static_cast<double>(n) / static_cast<double>(std::max<uint64_t>(r.packets, 1));
    std::string carries = escape(roles.of(static_cast<uint16_t>(pid)));
    if (r.pid_scrambled[pid]) carries += " (scrambled)";
    out += format("<tr><td class=\"pid\">%s (%u)</td><td class=\"n\">%llu</td><td class=\"n\">%.2f %%</td>"
                  "<td class=\"n\">%s</td><td>%s</td></tr>",
                  hex16(pid).c_str(), pid, static_cast<unsigned long long>(n), share * 100,
                  html::bitrate_text(bps * share).c_str(), carries.c_str());
  }
  return out + "</table></section>";
}

// ---- 2: programs and services --------------------------------------------------------------------

// A service of an SDT: its name, provider and type in one line of the tree.
std::string service_text(const json& service) {
  // The result is finished HTML with its texts already escaped, so callers insert it as it is;
  // escaping it again would show the tags.
  const json* d = decoded(list_of(service, "descriptors"), kServiceTag);
  std::string out;
  if (d != nullptr) {
    const std::string type = text_of(*d, "service_type_name");
    const std::string provider = text_of(*d, "service_provider_name");
    out += format("<span class=\"service-name\">%s</span>", escape(text_of(*d, "service_name")).c_str());
    if (!provider.empty())
      out +=
          format(" <span class=\"note\">provider</span> <span class=\"provider\">%s</span>,", escape(provider).c_str());
    // The c_str() pointers of the temporary strings hold until the end of the full expression,
    // that is, until format() has returned. Moving one into a `const char*` variable first would
    // leave it dangling. The same pattern is used all over this page.
    out += format(" <span class=\"note\">service_type</span> %s%s", hex8(number_of(*d, "service_type")).c_str(),
                  type.empty() ? "" : (" " + escape(type)).c_str());
  } else {
    out += "<span class=\"note\">no service_descriptor</span>";
  }
  return out;
}

std::string streams_list(const json& pmt) {
  std::string out = "<ul>";
  // The list is nested inside the program's still open <li>, which services() closes afterwards.
  for (const json& es : list_of(pmt, "es")) {
    const std::string type = text_of(es, "type_name");
    const std::string lang = languages(list_of(es, "descriptors"));
    out += format("<li class=\"es\"><span class=\"pid\">PID %s</span> %s (stream_type %s)%s</li>",
                  hex16(number_of(es, "pid")).c_str(), type.empty() ? "unnamed type" : escape(type).c_str(),
                  hex8(number_of(es, "type")).c_str(), lang.empty() ? "" : (", language " + escape(lang)).c_str());
  }
  return out + "</ul>";
}

std::string services(const StreamReport& r) {
  std::string out = "<section id=\"services\"><h2>2. Programs and services</h2><ul class=\"tree\">";
  // The network of the NIT actual, if any.
  for (const auto& [key, nit] : r.nits)
    if (key.first == 0x40) {
      // Table_id 0x40 is the NIT of the actual network, and the second half of the key is its
      // network_id. The name comes from raw_text(), as this descriptor has no decoded form.
      const std::string name = raw_text(list_of(nit, "descriptors"), kNetworkNameTag);
      out += format("<li>Network %s%s</li>", hex16(key.second).c_str(),
                    name.empty() ? "" : (" <span class=\"network-name\">" + escape(name) + "</span>").c_str());
    }
  // Without a PAT this is 0, which then serves just as a preference when the SDT is chosen below.
  const unsigned ts_id = r.pat ? number_of(*r.pat, "ts_id") : 0;
  out += r.pat ? format("<li>Transport stream %s (from the PAT)<ul>", hex16(ts_id).c_str())
               : std::string("<li>Transport stream without a PAT<ul>");
  // The programs: those of the PAT, and those whose PMT came without one.
  std::set<unsigned> programs;
  // Program 0 is the NIT entry and stays out. The set merges both sources, so a program named by
  // the PAT and by a PMT appears once, in ascending order.
  if (r.pat)
    for (const json& p : list_of(*r.pat, "programs"))
      if (number_of(p, "number") != 0) programs.insert(number_of(p, "number"));
  for (const auto& [number, pmt] : r.pmts) programs.insert(number);
  // The SDT actual of this transport stream gives the services their names.
  std::set<std::pair<uint8_t, uint16_t>> shown_sdts;
  const json* sdt_actual = nullptr;
  // The first SDT actual (table_id 0x42) is taken provisionally, and a later one replaces it only
  // if its transport stream matches the PAT. With ts_id 5 and tables for 3, 5 and 7, the choice
  // goes from 3 to 5 and stays there. With no match the first one stands.
  for (const auto& [key, sdt] : r.sdts)
    if (key.first == 0x42 && (sdt_actual == nullptr || key.second == ts_id)) sdt_actual = &sdt;
  std::set<unsigned> named;
  for (const unsigned number : programs) {
    out += format("<li class=\"program\">Program %u", number);
    if (sdt_actual != nullptr)
      for (const json& s : list_of(*sdt_actual, "services"))
        if (number_of(s, "service_id") == number) {
          out += ": " + service_text(s);
          named.insert(number);
        }
    const auto pmt = r.pmts.find(static_cast<uint16_t>(number));
    if (pmt != r.pmts.end()) {
      out += format(", <span class=\"pid\">PMT PID %s</span>, <span class=\"pid\">PCR PID %s</span>",
                    hex16(number_of(pmt->second, "pid")).c_str(), hex16(number_of(pmt->second, "pcr_pid")).c_str());
      out += streams_list(pmt->second);
    } else {
      // The PAT names this program, but no PMT for it is in the report, so there are no streams to
      // list.
      out += " <span class=\"warn\">(no PMT received)</span>";
    }
    out += "</li>";
  }
  // Services of the SDT actual without a program.
  if (sdt_actual != nullptr)
    for (const json& s : list_of(*sdt_actual, "services"))
      if (!named.contains(number_of(s, "service_id")))
        out += format("<li class=\"program\">Service %u (no program): %s</li>", number_of(s, "service_id"),
                      service_text(s).c_str());
  out += "</ul></li>";
  // The other transport streams the SDTs describe.
  for (const auto& [key, sdt] : r.sdts) {
    // Compares addresses, not keys: sdt_actual points at the element in r.sdts, and `sdt` is a
    // reference to that same element. A copy in either loop would break this and list the table
    // twice. Another SDT actual that was not chosen is still listed here.
    if (&sdt == sdt_actual) continue;
    out += format("<li>Transport stream %s of network %s (%s)<ul>", hex16(key.second).c_str(),
                  hex16(number_of(sdt, "network_id")).c_str(), key.first == 0x42 ? "SDT actual" : "SDT other");
    for (const json& s : list_of(sdt, "services"))
      out += format("<li class=\"program\">Service %u: %s</li>", number_of(s, "service_id"), service_text(s).c_str());
    out += "</ul></li>";
  }
  out += "</ul>";
  if (r.sdts.empty()) out += "<p class=\"note\">No SDT: the services have no names.</p>";
  return out + "</section>";
}

// ---- 3: TR 101 290 -------------------------------------------------------------------------------

std::string indicators(const StreamReport& r) {
  std::string out = "<section id=\"tr101290\"><h2>3. TR 101 290 indicators</h2><table id=\"indicators\">"
                    "<tr><th>Indicator</th><th>Priority</th><th>Status</th><th>Count</th><th>First</th><th>Last</th>"
                    "<th>PIDs</th></tr>";
  const bool timed = r.time_base != sectab::TimeBase::none;
  std::vector<size_t> fired;
  // The index is also the enumerator, so the values of Indicator must run from 0 without gaps and
  // in the order of r.indicators.
  for (size_t i = 0; i < sectab::kIndicatorCount; ++i) {
    const auto ind = static_cast<sectab::Indicator>(i);
    const IndicatorRecord& rec = r.indicators[i];
    const int priority = sectab::indicator_priority(ind);
    if (rec.count > 0) fired.push_back(i);
    std::string pids;
    size_t listed = 0;
    for (const auto& [pid, n] : rec.pids) {
      // Eight PIDs are written, and the ninth pass adds the rest as a number: with 11 PIDs the
      // cell ends in "and 3 more". With exactly eight the loop just ends.
      if (listed++ == 8) {
        pids += format(" and %zu more", rec.pids.size() - 8);
        break;
      }
      pids += format("%s%s", pids.empty() ? "" : ", ", pid == kNullPid ? "none (stream)" : hex16(pid).c_str());
    }
    // An indicator with a count of 0 gets empty time cells, since its first and last times mean
    // nothing. One that fired in a stream without a time base gets "-".
    out += format("<tr class=\"indicator %s\" data-indicator=\"%s\"><td>%s</td><td class=\"n\">%d</td>"
                  "<td class=\"status\"><span class=\"light\"></span>%s</td><td class=\"n\">%llu</td>"
                  "<td class=\"n\">%s</td><td class=\"n\">%s</td><td>%s</td></tr>",
                  rec.count == 0 ? "ok" : format("p%d", priority).c_str(), sectab::indicator_name(ind),
                  sectab::indicator_name(ind), priority, rec.count == 0 ? "OK" : "FAILED",
                  static_cast<unsigned long long>(rec.count),
                  rec.count == 0 ? ""
                  : timed        ? seconds_text(rec.first).c_str()
                                 : "-",
                  rec.count == 0 ? ""
                  : timed        ? seconds_text(rec.last).c_str()
                                 : "-",
                  pids.c_str());
  }
  out += "</table>";
  // Returns before the time line and the event list, which would both be empty; the section must
  // be closed here as well.
  if (fired.empty()) return out + "<p class=\"note\">No indicator fired.</p></section>";

  // The time line: one row per indicator that fired.
  constexpr double kLabel = 260, kWidth = 880, kRow = 18;
  // The axis line lies 4 px below the last row, and the remaining 26 px hold its labels: three
  // rows give a height of 84 with the axis at 58.
  const double height = kRow * static_cast<double>(fired.size()) + 30;
  const html::PacketAxis axis{r, kLabel, kWidth};
  out += format("<svg id=\"event-timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">",
                kLabel + kWidth + 10, height);
  out += axis.draw(0, kRow * static_cast<double>(fired.size()) + 4);
  double y = 0;
  // Rows follow the indicator order of the table above, as `fired` was filled in that loop.
  for (const size_t i : fired) {
    const auto ind = static_cast<sectab::Indicator>(i);
    const int priority = sectab::indicator_priority(ind);
    out += format("<rect class=\"row\" x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\"/>", kLabel, y + 2, kWidth,
                  kRow - 4);
    out += format("<text class=\"label\" x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">%s</text>", kLabel - 6, y + kRow - 5,
                  sectab::indicator_name(ind));
    out += "<g class=\"marks\">" +
           axis.marks(r.indicators[i].events, y + 2, kRow - 4, format("ev%d", priority).c_str(), "events") + "</g>";
    y += kRow;
  }
  out += "</svg>";
  // The first events with what was seen.
  out += format("<details><summary>The first %zu of %llu events</summary><table id=\"events\"><tr><th>Time</th>"
                "<th>Packet</th><th>PID</th><th>Indicator</th><th>What was seen</th></tr>",
                r.listed.size(), static_cast<unsigned long long>(r.events));
  // `r.listed` may hold fewer events than r.events counts, which is why the summary line gives
  // both numbers.
  for (const ListedEvent& e : r.listed)
    out += format("<tr><td class=\"n\">%s</td><td class=\"n\">%llu</td><td class=\"pid\">%s</td><td>%s</td>"
                  "<td>%s</td></tr>",
                  timed ? seconds_text(e.time).c_str() : "-", static_cast<unsigned long long>(e.packet),
                  e.pid == kNullPid ? "-" : hex16(e.pid).c_str(), sectab::indicator_name(e.indicator),
                  escape(e.text).c_str());
  return out + "</table></details></section>";
}

// ---- 4: table versions and repetition ------------------------------------------------------------

std::string lane_name(const LaneKey& key) {
  // The callers put this text into the page without escaping, so it must stay free of text from
  // the stream: it is made of hex numbers and fixed table names.
  const auto [pid, table_id, ext] = key;
  const char* name = name_of(names::table_id, table_id);
  return format("PID %s %s %s ext %s", hex16(pid).c_str(), name != nullptr ? name : "table", hex8(table_id).c_str(),
                hex16(ext).c_str());
}

std::string tables(const StreamReport& r) {
  // Limits the rows of the chart only; the repetition table below it lists all lanes.
  constexpr size_t kDrawn = 64;
  constexpr double kLabel = 330, kWidth = 810, kRow = 20;
  std::string out = "<section id=\"tables\"><h2>4. Table versions and repetition</h2>";
  if (r.lanes.empty()) return out + "<p class=\"note\">No PSI/SI section was received.</p></section>";
  const bool timed = r.time_base != sectab::TimeBase::none;
  const size_t drawn = std::min(kDrawn, r.lanes.size());
  const html::PacketAxis axis{r, kLabel, kWidth};
  out += format("<p class=\"note\">A mark per section arrival (darker where more arrived), the version number "
                "where it changes.%s</p>",
                drawn < r.lanes.size()
                    ? format(" The first %zu of %zu subtables are drawn.", drawn, r.lanes.size()).c_str()
                    : "");
  out += format("<svg id=\"section-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">",
                kLabel + kWidth + 10, kRow * static_cast<double>(drawn) + 30);
  out += axis.draw(0, kRow * static_cast<double>(drawn) + 4);
  double y = 0;
  size_t k = 0;
  for (const auto& [key, lane] : r.lanes) {
    if (k++ == drawn) break;
    out += format("<g class=\"lane\"><rect class=\"row\" x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\"/>",
                  kLabel, y + 2, kWidth, kRow - 4);
    out += format("<text class=\"label\" x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">%s</text>", kLabel - 6, y + kRow - 6,
                  lane_name(key).c_str());
    // The marks begin 8 px down the row and are 10 px high, which keeps the strip above them for
    // the version numbers.
    out += axis.marks(lane.arrivals, y + 8, kRow - 10, "section", "sections");
    // A version number is written where there is room for it after the last one written.
    double written = -1e9;
    for (const Lane::Change& c : lane.changes) {
      const double at = axis.x(c.packet);
      out += format("<line class=\"change\" x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\"/>", at, y + 2, at,
                    y + kRow - 2);
      // The change line is drawn in any case; only the number is dropped when it would run into
      // the one before. With changes at x = 400, 410 and 430, the numbers appear at 400 and 430,
      // as the distance is measured from the last one written. The start value of -1e9 lets the
      // first one through.
      if (at - written < 24) continue;
      written = at;
      out += format("<text class=\"version\" x=\"%.1f\" y=\"%.0f\">v%d</text>", at + 2, y + 10, c.version);
    }
    out += "</g>";
    y += kRow;
  }
  out += "</svg><table id=\"repetition\"><tr><th>Subtable</th><th>Sections</th><th>Versions</th>"
         "<th>Repetition min</th><th>avg</th><th>max</th></tr>";
  for (const auto& [key, lane] : r.lanes) {
    // The first versions in their order, and how many there were in all.
    constexpr size_t kListed = 8;
    std::string versions;
    for (size_t i = 0; i < std::min(kListed, lane.changes.size()); ++i)
      versions += (versions.empty() ? "" : ", ") + std::to_string(lane.changes[i].version);
    // The lane may have stopped storing changes at some point, so the total adds those it only
    // counted. With 20 changes the cell shows the first eight and then "... (20 in all)".
    const uint64_t all = lane.changes.size() + lane.changes_left_out;
    if (all > kListed) versions += format(", ... (%llu in all)", static_cast<unsigned long long>(all));
    // An interval needs two arrivals and a time base. Without them the minimum and maximum have no
    // meaning and the average would divide by zero, so the cells show "-".
    const bool known = timed && lane.intervals > 0;
    out += format("<tr><td>%s</td><td class=\"n\">%llu</td><td>%s</td><td class=\"n\">%s</td><td class=\"n\">%s</td>"
                  "<td class=\"n\">%s</td></tr>",
                  lane_name(key).c_str(), static_cast<unsigned long long>(lane.sections),
                  versions.empty() ? "-" : versions.c_str(), known ? seconds_text(lane.min_interval).c_str() : "-",
                  known ? seconds_text(lane.sum_interval / static_cast<double>(lane.intervals)).c_str() : "-",
                  known ? seconds_text(lane.max_interval).c_str() : "-");
  }
  out += "</table>";
  // This counts sections, not subtables: how many subtables they belonged to is not known.
  if (r.lanes_left_out > 0)
    out += format("<p class=\"warn\">%llu sections of further subtables are not counted (at most %zu subtables are "
                  "kept).</p>",
                  static_cast<unsigned long long>(r.lanes_left_out), StreamReport::kMaxLanes);
  return out + "</section>";
}

// ---- 5: the programme guide ----------------------------------------------------------------------

// "YYYY-MM-DD HH:MM" of a time in seconds since 1970, by way of the DVB start_time (MJD and BCD).
std::string utc_text(int64_t t) {
  constexpr int64_t kMjdOf1970 = 40587;
  // Rounds down for times before 1970 too, where plain division rounds towards zero. For t = -1
  // the day is -1 and the second of that day 86399; with day 0 the second would be -1 and wrap
  // round as unsigned.
  const int64_t day = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  const auto s = static_cast<unsigned>(t - day * 86400);
  // One decimal digit per four bits, for values below 100: 45 becomes 0x45.
  const auto bcd = [](unsigned v) { return static_cast<uint64_t>((v / 10) << 4 | v % 10); };
  // The MJD sits above 24 bits of BCD time. For 1970-01-02 12:34:00 the day is 1, the MJD 40588
  // (0x9E8C), and the value 0x9E8C123400.
  const uint64_t start_time =
      static_cast<uint64_t>(day + kMjdOf1970) << 24 | bcd(s / 3600) << 16 | bcd(s / 60 % 60) << 8 | bcd(s % 60);
  // The first 16 characters end after the minutes. The guide takes the time of day from position
  // 11 of this text, so its layout must not change.
  return start_time_text(start_time).substr(0, 16);
}

// The service names of every SDT, by service.
std::map<ServiceKey, std::string> service_names(const StreamReport& r) {
  std::map<ServiceKey, std::string> names;
  for (const auto& [key, sdt] : r.sdts)
    for (const json& s : list_of(sdt, "services")) {
      const json* d = decoded(list_of(s, "descriptors"), kServiceTag);
      if (d == nullptr) continue;
      // The parts must stand in the order guide() unpacks them: network, transport stream,
      // service. Where two SDTs describe the same service, the one later in the map wins, even
      // with an empty name.
      names[{static_cast<uint16_t>(number_of(sdt, "network_id")), key.second,
             static_cast<uint16_t>(number_of(s, "service_id"))}] = text_of(*d, "service_name");
    }
  return names;
}

std::string guide(const StreamReport& r) {
  constexpr int64_t kMaxSpan = 24 * 3600;
  constexpr size_t kMaxRows = 40;
  constexpr double kLabel = 200, kWidth = 940, kRow = 34, kTop = 22;
  std::string out = "<section id=\"guide\"><h2>5. Programme guide</h2>";
  bool schedule = false;
  // One schedule event in a single service switches the whole guide to the schedule. Services that
  // have only present/following events then count as empty and get no row.
  for (const auto& [key, s] : r.guide) schedule = schedule || !s.schedule.empty();
  // Returns a reference, not a copy, which works because both members have the same type.
  const auto events_of = [schedule](const GuideService& s) -> const auto& {
    return schedule ? s.schedule : s.present_following;
  };
  // The span: from the hour of the first event that is not over at the stream's first UTC time
  // (of the first event when there is no such time, or when every event is over by then), for at
  // most a day.
  int64_t first = INT64_MAX, last = INT64_MIN;
  // The first pass skips events that are over by the first UTC time, and the second runs only if
  // that left nothing. At 12:10, events of 11:00-12:00 and 12:00-13:00 give a span from 12:00.
  // `first > last` means that nothing was found so far, and after both passes that there is no
  // event at all.
  for (const bool from_utc : {true, false}) {
    for (const auto& [key, s] : r.guide)
      for (const auto& [at, e] : events_of(s)) {
        if (from_utc && r.first_utc && e.start + e.duration <= *r.first_utc) continue;
        first = std::min(first, e.start);
        last = std::max(last, e.start + e.duration);
      }
    if (first <= last) break;
  }
  if (first > last) return out + "<p class=\"note\">No EIT event: no programme guide.</p></section>";
  // Rounds down to the full hour: 10:25 gives 10:00. The second modulo keeps the remainder
  // positive for times before 1970.
  const int64_t begin = first - (first % 3600 + 3600) % 3600;
  // At least an hour and at most a day, so the span is never 0 and the scale below can divide by
  // it. An event ending at 10:40 after a begin of 10:00 gives an end of 11:00.
  const int64_t end = std::min(begin + kMaxSpan, std::max(last, begin + 3600));
  out += format("<p id=\"guide-source\">From the EIT %s, %s to %s UTC%s.</p>",
                schedule ? "schedule" : "present/following (the stream has no EIT schedule)", utc_text(begin).c_str(),
                utc_text(end).c_str(), last > end ? " (the guide goes on beyond: a day is shown)" : "");
  const auto names = service_names(r);
  std::vector<std::pair<ServiceKey, const GuideService*>> rows;
  // Takes the first services with events in key order. The rows point into r.guide, which outlives
  // them.
  for (const auto& [key, s] : r.guide)
    if (!events_of(s).empty() && rows.size() < kMaxRows) rows.emplace_back(key, &s);
  const double height = kTop + kRow * static_cast<double>(rows.size()) + 4;
  const double scale = kWidth / static_cast<double>(end - begin);
  // Clamping cuts an event that crosses the edge of the span to the part inside. Over four hours
  // from 10:00, the time 11:00 lies a quarter along, at 200 + 235 = 435.
  const auto x = [&](int64_t t) { return kLabel + static_cast<double>(std::clamp(t, begin, end) - begin) * scale; };
  out += format("<svg id=\"guide-grid\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">",
                kLabel + kWidth + 10, height);
  // An hour grid, labelled every so many hours that the labels do not run together.
  const int64_t hours = (end - begin) / 3600;
  // A full day leaves about 39 px to the hour, so a label every second hour has about 78 px, as
  // much as hourly labels have over twelve hours.
  const int64_t every = hours <= 12 ? 1 : hours <= 24 ? 2 : 6;
  out += "<g class=\"axis\">";
  for (int64_t t = begin; t <= end; t += 3600) {
    out +=
        format("<line class=\"grid\" x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\"/>", x(t), kTop - 4, x(t), height);
    // A label needs half an hour of room to its right, or it would run past the end of the grid.
    // The grid line itself is drawn regardless.
    if ((t - begin) / 3600 % every == 0 && t + 1800 <= end)
      out += format("<text x=\"%.1f\" y=\"12\">%s</text>", x(t), utc_text(t).substr(11).c_str());
  }
  out += "</g>";
  double y = kTop;
  for (const auto& [key, s] : rows) {
    const auto [onid, tsid, sid] = key;
    const auto name = names.find(key);
    // Falls back to the number both when no SDT describes the service and when its name is empty.
    const std::string label =
        name != names.end() && !name->second.empty() ? name->second : format("service %u", static_cast<unsigned>(sid));
    out += format("<g class=\"guide-row\"><text class=\"label guide-service\" x=\"%.0f\" y=\"%.0f\" "
                  "text-anchor=\"end\">%s</text>",
                  kLabel - 6, y + kRow / 2 + 4, escape(label).c_str());
    for (const auto& [at, e] : events_of(*s)) {
      // Without this test, clamping would squeeze an event outside the span into a 2 px box at the
      // edge.
      if (e.start >= end || e.start + e.duration <= begin) continue;
      // Short events stay visible: a minute in a full day is about 0.65 px wide and is drawn as 2.
      const double x0 = x(e.start), w = std::max(2.0, x(e.start + e.duration) - x0);
      // The title gives the true start and length, also for an event whose box is cut off at the
      // edge.
      const std::string when = utc_text(e.start) + format(", %lld min", static_cast<long long>(e.duration / 60));
      // A nested svg clips the name to its box.
      out += format("<g class=\"guide-event\"><title>%s: %s</title><svg x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" "
                    "height=\"%.0f\"><rect x=\"0.5\" y=\"0.5\" width=\"%.1f\" height=\"%.0f\" rx=\"3\"/>"
                    "<text class=\"event-name\" x=\"4\" y=\"13\">%s</text><text x=\"4\" y=\"26\">%s</text></svg></g>",
                    escape(e.name).c_str(), when.c_str(), x0, y + 2, w, kRow - 4, std::max(1.0, w - 1), kRow - 5,
                    escape(e.name).c_str(), utc_text(e.start).substr(11).c_str());
    }
    out += "</g>";
    y += kRow;
  }
  out += "</svg>";
  size_t with_events = 0;
  // Counted over all services again, because `rows` stops at kMaxRows and cannot tell how many
  // more there are.
  for (const auto& [key, s] : r.guide) with_events += events_of(s).empty() ? 0 : 1;
  if (with_events > rows.size())
    out += format("<p class=\"note\">The first %zu of %zu services are shown.</p>", rows.size(), with_events);
  if (r.guide_left_out > 0)
    out += format("<p class=\"warn\">%llu events are left out (at most %zu are kept).</p>",
                  static_cast<unsigned long long>(r.guide_left_out), StreamReport::kMaxGuideEvents);
  return out + "</section>";
}

} // namespace

std::string render_report(const StreamReport& r) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  // The style sheet goes in unescaped, as references are not decoded inside <style>; it must not
  // contain a closing style tag.
  page += "<title>sectab report: " + escape(r.name) + "</title><style>" + kStyle + "</style></head><body>";
  page += "<h1>sectab report</h1><p class=\"note\">" + escape(r.name) + "</p>";
  // The section functions share no state beyond the report and each returns a closed <section>,
  // but their numbers are fixed text in the headings, so a new order here means renumbering them.
  page += summary(r);
  page += services(r);
  page += indicators(r);
  page += tables(r);
  page += guide(r);
  return page + "</body></html>\n";
}

} // namespace sectab_tool
