// The Python module sectab._sectab: the dump engine of the sectab tool and its description reader
// and generators, with their trees handed to Python as objects.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "description.hpp"
#include "dump.hpp"
#include "dvb_text.hpp"
#include "gen.hpp"
#include "internal/diag.hpp"
#include "sectab.hpp"
#include "ts_packets.hpp"

namespace py = pybind11;
using namespace sectab_tool;

namespace {

// The size of the pieces read from a file: memory stays bounded whatever the file's size.
constexpr size_t kChunkSize = 64 * 1024;

// The Python side of the module: the classes the objects are made of, the exception, the warning
// category and the time types. Set once by the package when it is imported, never released: the
// objects live as long as the interpreter.
struct PythonSide {
  py::object tables;     // dict: "table" value -> class
  py::object entries;    // dict: list name -> class of its entries
  py::object decoded;    // dict: descriptor tag -> class of its decoded form
  py::object record;     // the class of any other object
  py::object descriptor; // the class of a descriptor
  py::object error;      // sectab.Error
  py::object warning;    // sectab.StreamWarning
  py::object warn;       // warnings.warn
  py::object datetime;   // datetime.datetime
  py::object timedelta;  // datetime.timedelta
  py::object utc;        // datetime.timezone.utc
  py::object no_args;    // ()
};
PythonSide* side = nullptr;

PythonSide& python_side() {
  if (side == nullptr) throw std::runtime_error("the sectab package has not set up its module");
  return *side;
}

// ---- the library's diagnostics --------------------------------------------------------------------

// What a run of the library hands back, in order: the trees of tables, and the diagnostic lines it
// wrote meanwhile (without their newline).
struct Event {
  std::optional<Node> tree;
  std::string diagnostic;
};
using Events = std::vector<Event>;

// The events of the run on this thread; null: no run collects them, and the lines go to stderr.
thread_local Events* collecting = nullptr;

void collect_line(const char* line, size_t length) noexcept {
  if (collecting == nullptr) {
    ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
    return;
  }
  if (length > 0 && line[length - 1] == '\n') --length;
  try {
    collecting->push_back(Event{std::nullopt, std::string(line, length)});
  } catch (...) {
    // Out of memory: the line is lost, the decode goes on.
  }
}

// The library's lines go to `events` while it lives (and to the run it is nested in after).
class Collecting {
public:
  explicit Collecting(Events& events) : outer_(collecting) { collecting = &events; }
  ~Collecting() { collecting = outer_; }
  Collecting(const Collecting&) = delete;
  Collecting& operator=(const Collecting&) = delete;

private:
  Events* outer_;
};

// ---- trees into Python objects ---------------------------------------------------------------------

py::str text_of(const std::string& s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
  if (o != nullptr) return py::reinterpret_steal<py::str>(o);
  PyErr_Clear();
  // A byte that begins no well-formed sequence is the character of the same number, as the JSON
  // rendering writes it.
  std::string fixed;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : utf8_sequence_length(s.data() + i, s.size() - i);
    if (n > 0) {
      fixed.append(s, i, n);
      i += n;
      continue;
    }
    fixed.push_back(static_cast<char>(0xC0 | c >> 6));
    fixed.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    ++i;
  }
  return py::str(fixed);
}

py::bytes bytes_of_hex(const std::string& hex) {
  std::string out(hex.size() / 2, '\0');
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  return py::bytes(out);
}

bool digits_at(const std::string& s, std::initializer_list<size_t> at) {
  for (size_t k : at)
    if (k >= s.size() || s[k] < '0' || s[k] > '9') return false;
  return true;
}
int number_at(const std::string& s, size_t at, size_t n) {
  return std::stoi(s.substr(at, n));
}

// The times and durations of the trees as datetime (UTC) and timedelta; their other forms (an
// undefined time, the raw bits of a value that is not BCD) stay text.
py::object string_value(const Node& n) {
  const std::string& s = n.text;
  const bool time = n.name == "start_time" || n.name == "utc_time" || n.name == "time_of_change";
  if (time && s.size() == 19 && digits_at(s, {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}))
    return python_side().datetime(number_at(s, 0, 4), number_at(s, 5, 2), number_at(s, 8, 2), number_at(s, 11, 2),
                                  number_at(s, 14, 2), number_at(s, 17, 2), 0, python_side().utc);
  if (n.name == "duration" && s.size() == 8 && digits_at(s, {0, 1, 3, 4, 6, 7}))
    return python_side().timedelta(py::arg("hours") = number_at(s, 0, 2), py::arg("minutes") = number_at(s, 3, 2),
                                   py::arg("seconds") = number_at(s, 6, 2));
  return text_of(s);
}

py::object object_of(const Node& n, py::handle cls);

// The class of the objects of a list: descriptors, or entries named after their list.
py::handle entry_class(const std::string& list) {
  PythonSide& p = python_side();
  if (list == "descriptors") return p.descriptor;
  PyObject* cls = PyDict_GetItemString(p.entries.ptr(), list.c_str());
  return cls != nullptr ? py::handle(cls) : py::handle(p.record);
}

py::handle decoded_class(uint64_t tag) {
  PythonSide& p = python_side();
  PyObject* cls = PyDict_GetItem(p.decoded.ptr(), py::int_(tag).ptr());
  return cls != nullptr ? py::handle(cls) : py::handle(p.record);
}

py::object value_of(const Node& n, uint64_t tag) {
  switch (n.kind) {
  case Node::Kind::Number:
    return py::int_(n.number);
  case Node::Kind::String:
    return string_value(n);
  case Node::Kind::Hex:
    return bytes_of_hex(n.text);
  case Node::Kind::Array: {
    py::list list(n.children.size());
    const py::handle cls = entry_class(n.name);
    for (size_t k = 0; k < n.children.size(); ++k) {
      const Node& c = n.children[k];
      list[k] = c.kind == Node::Kind::Object ? object_of(c, cls) : value_of(c, 0);
    }
    return list;
  }
  case Node::Kind::Object:
    return object_of(n, n.name == "decoded" ? decoded_class(tag) : python_side().record);
  }
  return py::none();
}

// An object of class `cls` whose attributes are the members of the tree's object, under the same
// names: a named number also carries its name as "<name>_name".
py::object object_of(const Node& n, py::handle cls) {
  py::dict attrs;
  uint64_t tag = 0;
  for (const Node& c : n.children) {
    if (c.name == "tag" && c.kind == Node::Kind::Number) tag = c.number;
    attrs[py::str(c.name)] = value_of(c, tag);
    if (c.kind == Node::Kind::Number && !c.text.empty()) attrs[py::str(c.name + "_name")] = text_of(c.text);
  }
  // A descriptor that no codec decodes has no "decoded" member in the tree, and None as attribute.
  if (cls.is(python_side().descriptor) && !attrs.contains("decoded")) attrs["decoded"] = py::none();
  auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  PyObject* o = PyBaseObject_Type.tp_new(type, python_side().no_args.ptr(), nullptr);
  if (o == nullptr) throw py::error_already_set();
  py::object obj = py::reinterpret_steal<py::object>(o);
  if (PyObject_GenericSetDict(o, attrs.ptr(), nullptr) < 0) throw py::error_already_set();
  return obj;
}

// A table's tree as an object of its table's class.
py::object table_object(const Node& tree) {
  PythonSide& p = python_side();
  const std::string& name = !tree.children.empty() ? tree.children.front().text : std::string();
  PyObject* cls = PyDict_GetItemString(p.tables.ptr(), name.c_str());
  return object_of(tree, cls != nullptr ? py::handle(cls) : py::handle(p.record));
}

void warn(const std::string& line) {
  python_side().warn(text_of(line), python_side().warning, 1);
}

// An argument of the right type with a value out of its range: sectab.Error in Python, as a bad
// description is.
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- the decode engine ------------------------------------------------------------------------------

DumpFilter filter_of(const std::optional<std::vector<std::string>>& tables,
                     const std::optional<std::vector<long long>>& pids) {
  DumpFilter filter;
  if (tables) {
    filter.tables = 0;
    for (const std::string& name : *tables) {
      const unsigned bit = DumpFilter::bit_of(name);
      if (bit == 0) throw BadValue("tables: \"" + name + "\" is none of " + table_name_list());
      filter.tables |= bit;
    }
  }
  if (pids) {
    filter.pids.reset();
    for (long long pid : *pids) {
      if (pid < 0 || pid > 0x1FFF) throw BadValue("pids: " + std::to_string(pid) + " is no PID (0 to 0x1FFF)");
      filter.pids.set(static_cast<size_t>(pid));
    }
  }
  return filter;
}

// The tool's dump, whose trees and diagnostics are collected as events for Python.
class Engine {
public:
  explicit Engine(const DumpFilter& filter)
      : dump_(DumpOptions{true, false, filter}, [this](Node&& tree) {
          events_.push_back(Event{std::move(tree), {}});
        }) {}

  Events& events() { return events_; }
  void push(const uint8_t* packet) { dump_.push(packet); }

private:
  Events events_;
  Dump dump_; // after the events, which its callbacks fill
};

// Marks an object in use for the time of a call, so that a callback (or another thread) cannot
// enter it again while the interpreter lock is released.
class InUse {
public:
  explicit InUse(bool& busy) : busy_(busy) {
    if (busy_) throw py::value_error("already running: a callback or another thread uses this object");
    busy_ = true;
  }
  ~InUse() { busy_ = false; }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

private:
  bool& busy_;
};

// A buffer of a bytes-like object, held for the time the object is read.
class HeldBuffer {
public:
  explicit HeldBuffer(py::handle o) {
    if (PyObject_GetBuffer(o.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~HeldBuffer() { PyBuffer_Release(&view_); }
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;
  std::span<const uint8_t> bytes() const {
    return {static_cast<const uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
  }

private:
  Py_buffer view_{};
};

bool is_path(py::handle o) {
  return py::isinstance<py::str>(o) || PyObject_HasAttrString(o.ptr(), "__fspath__");
}

// Every table version of a stream, in stream order: a path, a bytes-like object or a binary file
// object, read a piece at a time.
class Tables {
public:
  Tables(py::object source, const std::optional<std::vector<std::string>>& tables,
         const std::optional<std::vector<long long>>& pids)
      : engine_(std::make_unique<Engine>(filter_of(tables, pids))),
        reader_([this](const uint8_t* p) { engine_->push(p); }) {
    if (is_path(source)) {
      const py::bytes path = py::module_::import("os").attr("fsencode")(source);
      const std::string name = path;
      file_ = std::fopen(name.c_str(), "rb");
      if (file_ == nullptr) {
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, source.ptr());
        throw py::error_already_set();
      }
    } else if (PyObject_CheckBuffer(source.ptr())) {
      buffer_ = std::make_unique<HeldBuffer>(source);
    } else if (PyObject_HasAttrString(source.ptr(), "read")) {
      read_ = source.attr("read");
    } else {
      throw py::type_error(std::string("source: expected a path, a bytes-like object or a binary file object, got ") +
                           Py_TYPE(source.ptr())->tp_name);
    }
    chunk_.reserve(kChunkSize);
  }
  ~Tables() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  py::object next() {
    InUse in_use(busy_);
    while (ready_.empty()) {
      if (done_) throw py::stop_iteration();
      const bool more = fetch();
      {
        Collecting c(engine_->events());
        py::gil_scoped_release unlocked;
        if (more)
          reader_.feed(chunk_);
        else
          reader_.finish();
      }
      if (!more) {
        done_ = true;
        end_of_stream();
      }
      take_events();
    }
    py::object table = std::move(ready_.front());
    ready_.pop_front();
    return table;
  }

private:
  // The next piece of the source into chunk_; false at its end.
  bool fetch() {
    chunk_.clear();
    if (file_ != nullptr) {
      size_t got = 0;
      {
        py::gil_scoped_release unlocked;
        chunk_.resize(kChunkSize);
        got = std::fread(chunk_.data(), 1, kChunkSize, file_);
        chunk_.resize(got);
      }
      if (got == 0 && std::ferror(file_)) {
        errno = errno != 0 ? errno : EIO;
        PyErr_SetFromErrno(PyExc_OSError);
        throw py::error_already_set();
      }
      return got > 0;
    }
    if (buffer_) {
      const std::span<const uint8_t> all = buffer_->bytes();
      const size_t n = std::min(kChunkSize, all.size() - offset_);
      chunk_.assign(all.begin() + static_cast<std::ptrdiff_t>(offset_),
                    all.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
      offset_ += n;
      return n > 0;
    }
    const py::object piece = read_(kChunkSize);
    if (piece.is_none()) return fetch(); // a non-blocking file with nothing yet
    if (py::isinstance<py::str>(piece) || !PyObject_CheckBuffer(piece.ptr()))
      throw py::type_error("source: read() returned " + std::string(Py_TYPE(piece.ptr())->tp_name) +
                           ", not bytes: open the file in binary mode");
    const HeldBuffer held(piece);
    chunk_.assign(held.bytes().begin(), held.bytes().end());
    return !chunk_.empty();
  }

  // Bytes that are no packet are a problem of the stream, as the library's own lines are.
  void end_of_stream() {
    const ReadStats& st = reader_.stats();
    if (st.skipped_bytes > 0)
      engine_->events().push_back(
          Event{std::nullopt, "lost sync, skipped " + std::to_string(st.skipped_bytes) + " bytes"});
    if (st.trailing_bytes > 0)
      engine_->events().push_back(
          Event{std::nullopt, "truncated: the last packet has " + std::to_string(st.trailing_bytes) + " of 188 bytes"});
  }

  void take_events() {
    Events events = std::move(engine_->events());
    engine_->events().clear();
    for (const Event& e : events) {
      if (e.tree)
        ready_.push_back(table_object(*e.tree));
      else
        warn(e.diagnostic);
    }
  }

  std::unique_ptr<Engine> engine_;
  PacketReader reader_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<HeldBuffer> buffer_;
  size_t offset_ = 0;
  py::object read_;
  std::vector<uint8_t> chunk_;
  std::deque<py::object> ready_;
  bool done_ = false;
  bool busy_ = false;
};

// The decoder for applications that read packets themselves.
class Decoder {
public:
  Decoder(py::object on_table, const std::optional<std::vector<std::string>>& tables,
          const std::optional<std::vector<long long>>& pids)
      : on_table_(std::move(on_table)), engine_(std::make_unique<Engine>(filter_of(tables, pids))) {
    if (!PyCallable_Check(on_table_.ptr())) throw py::type_error("on_table: expected a callable");
  }

  // Decodes the whole packets of `data` after the partial packet kept from the last push; the
  // tables go to the callback as they are completed. The interpreter lock is released while
  // packets are decoded and taken again for each callback; a callback that raises ends the push,
  // the packets after the one that completed its table not decoded.
  void push(const py::handle& data) {
    if (!PyObject_CheckBuffer(data.ptr()) || py::isinstance<py::str>(data))
      throw py::type_error("packets: expected a bytes-like object, got " + std::string(Py_TYPE(data.ptr())->tp_name));
    InUse in_use(busy_);
    const HeldBuffer held(data);
    std::span<const uint8_t> rest = held.bytes();
    if (!partial_.empty()) {
      const size_t n = std::min(rest.size(), kPacketSize - partial_.size());
      partial_.insert(partial_.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
      rest = rest.subspan(n);
      if (partial_.size() < kPacketSize) return;
      const std::vector<uint8_t> first = std::move(partial_);
      partial_.clear();
      run(first);
    }
    const size_t whole = rest.size() / kPacketSize * kPacketSize;
    run(rest.first(whole));
    partial_.assign(rest.begin() + static_cast<std::ptrdiff_t>(whole), rest.end());
  }

private:
  void run(std::span<const uint8_t> packets) {
    Events& events = engine_->events();
    for (size_t off = 0; off < packets.size();) {
      {
        Collecting c(events);
        py::gil_scoped_release unlocked;
        for (; off < packets.size() && events.empty(); off += kPacketSize) engine_->push(packets.data() + off);
      }
      Events taken = std::move(events);
      events.clear();
      for (const Event& e : taken) {
        if (e.tree)
          on_table_(table_object(*e.tree));
        else
          warn(e.diagnostic);
      }
    }
  }

  py::object on_table_;
  std::unique_ptr<Engine> engine_;
  std::vector<uint8_t> partial_;
  bool busy_ = false;
};

// ---- generation --------------------------------------------------------------------------------------

// Runs `make` with the library's lines collected, then hands them to Python as warnings.
template <class Make> auto generating(Make make) {
  Events events;
  auto made = [&] {
    Collecting c(events);
    return make();
  }();
  for (const Event& e : events) warn(e.diagnostic);
  return made;
}

py::list sections_of(const std::string& line) {
  return generating([&] {
    const TableDescription table = TableDescription::parse(line, 1);
    const sectab::Sections chain(table.generate());
    if (!chain) throw GenError("the sections of the table cannot be generated");
    py::list out;
    for (const sectab_psi_section_t& s : sectab::sections(chain))
      out.append(py::bytes(reinterpret_cast<const char*>(s.p_data), sectab::Packetizer::wire_size(s)));
    return out;
  });
}

// Sections given as bytes, each whole: the 3 header bytes and its section_length more.
py::bytes packetize(long long pid, const py::list& sections) {
  if (pid < 0 || pid > 0x1FFF) throw BadValue("pid: " + std::to_string(pid) + " is no PID (0 to 0x1FFF)");
  std::vector<std::unique_ptr<HeldBuffer>> held;
  std::vector<sectab_psi_section_t> records(sections.size());
  std::vector<const sectab_psi_section_t*> list;
  for (size_t k = 0; k < sections.size(); ++k) {
    const py::handle s = sections[k];
    if (!PyObject_CheckBuffer(s.ptr()) || py::isinstance<py::str>(s))
      throw py::type_error("sections[" + std::to_string(k) + "]: expected bytes, got " + Py_TYPE(s.ptr())->tp_name);
    held.push_back(std::make_unique<HeldBuffer>(s));
    const std::span<const uint8_t> b = held.back()->bytes();
    const size_t declared = b.size() >= 3 ? 3 + ((b[1] & 0x0Fu) << 8 | b[2]) : 0;
    if (b.size() < 3 || declared != b.size())
      throw BadValue("sections[" + std::to_string(k) + "]: " + std::to_string(b.size()) +
                     " bytes, not a whole section (3 bytes and its section_length)");
    sectab_psi_section_t& r = records[k];
    r.p_data = const_cast<uint8_t*>(b.data());
    r.b_syntax_indicator = b[1] & 0x80;
    r.p_payload_end = r.p_data + b.size() - (r.b_syntax_indicator ? 4 : 0);
    r.p_next = nullptr;
    list.push_back(&r);
  }
  std::vector<uint8_t> ts;
  sectab::Packetizer().put(static_cast<uint16_t>(pid), list, ts);
  return py::bytes(reinterpret_cast<const char*>(ts.data()), ts.size());
}

py::bytes gen_of(const std::string& text, unsigned long long cycles, unsigned long long bitrate,
                 unsigned long long duration_ms) {
  GenTiming timing;
  timing.cycles = cycles;
  timing.bitrate = bitrate;
  timing.duration_ms = duration_ms;
  return generating([&] {
    std::vector<uint8_t> ts;
    gen_stream(text, timing, ts);
    return py::bytes(reinterpret_cast<const char*>(ts.data()), ts.size());
  });
}

} // namespace

PYBIND11_MODULE(_sectab, m) {
  m.doc() = "The decoder and generator behind the sectab package (use the package, not this module).";
  sectab::detail::set_report_sink(&collect_line);

  py::register_exception_translator([](std::exception_ptr e) {
    try {
      if (e) std::rethrow_exception(e);
    } catch (const DescriptionError& x) {
      PyErr_SetString(python_side().error.ptr(), x.what());
    } catch (const GenError& x) {
      PyErr_SetString(python_side().error.ptr(), x.what());
    } catch (const BadValue& x) {
      PyErr_SetString(python_side().error.ptr(), x.what());
    }
  });

  m.def(
      "_setup",
      [](py::dict s) {
        auto* p = new PythonSide;
        for (auto [member, name] : {std::pair{&PythonSide::tables, "tables"},
                                    {&PythonSide::entries, "entries"},
                                    {&PythonSide::decoded, "decoded"},
                                    {&PythonSide::record, "record"},
                                    {&PythonSide::descriptor, "descriptor"},
                                    {&PythonSide::error, "error"},
                                    {&PythonSide::warning, "warning"}})
          p->*member = s[name];
        p->warn = py::module_::import("warnings").attr("warn");
        const py::module_ dt = py::module_::import("datetime");
        p->datetime = dt.attr("datetime");
        p->timedelta = dt.attr("timedelta");
        p->utc = dt.attr("timezone").attr("utc");
        p->no_args = py::tuple();
        delete side;
        side = p;
      },
      "Gives the module the package's classes.");

  py::class_<Tables>(m, "Tables", "An iterator over the table versions of a stream.")
      .def(py::init<py::object, std::optional<std::vector<std::string>>, std::optional<std::vector<long long>>>(),
           py::arg("source"), py::arg("tables") = py::none(), py::arg("pids") = py::none())
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Tables::next);

  py::class_<Decoder>(m, "Decoder", "Decodes packets pushed by the application.")
      .def(py::init<py::object, std::optional<std::vector<std::string>>, std::optional<std::vector<long long>>>(),
           py::arg("on_table"), py::arg("tables") = py::none(), py::arg("pids") = py::none())
      .def("push", &Decoder::push, py::arg("packets"), "Decodes the packets.");

  m.def("sections", &sections_of, py::arg("line"), "The sections of a table given as one description line.");
  m.def("packetize", &packetize, py::arg("pid"), py::arg("sections"), "The packets of sections on a PID.");
  m.def("gen", &gen_of, py::arg("text"), py::arg("cycles"), py::arg("bitrate"), py::arg("duration_ms"),
        "The stream of a description (JSON Lines).");
}
