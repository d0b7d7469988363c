// Descriptor codecs of the codec list: descriptors decoded and generated per second, per codec, on
// the descriptors of gen-descriptors.ts: those of the PMTs and the CAT as the library's table
// decoders deliver them, and those of the SDT, EIT and NIT sections as the test support walks them;
// and on the local time offsets of the TOTs of gen-time.ts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/descriptors/codecs.hpp"
#include "../tests/descriptors/si_loops.hpp"
#include "../tests/descriptors/stream_tables.hpp"
#include "bench_support.hpp"

namespace {

using sectab_test::Codec;

constexpr const char* kStream = "gen-descriptors";
constexpr const char* kTimeStream = "gen-time";

// Copies of the descriptors that one codec's decoder accepts (of either tag for the teletext
// codec), with their decoded records for the generators. The 4-byte multiplex buffer utilization
// form of the stream is not among them.
struct TagCorpus {
  std::vector<sectab_descriptor_t*> raw;
  std::vector<sectab_descriptor_t*> decoded;  // the same bodies, decoded once
  ~TagCorpus() {
    for (sectab_descriptor_t* d : raw) sectab_DeleteDescriptors(d);
    for (sectab_descriptor_t* d : decoded) sectab_DeleteDescriptors(d);
  }
};

struct Corpus {
  std::vector<TagCorpus> by_tag = std::vector<TagCorpus>(256);
  bool loaded = false;

  Corpus() {
    sectab_test::StreamTables tables;
    const sectab_bench::QuietStderr quiet;
    const std::string path = sectab_bench::streams_dir() + "/" + kStream + ".ts";
    loaded = tables.load(path);
    for (const sectab_pmt_t* pmt : tables.pmts) {
      add(pmt->p_first_descriptor);
      for (const sectab_pmt_es_t* es = pmt->p_first_es; es != nullptr; es = es->p_next) add(es->p_first_descriptor);
    }
    for (const sectab_cat_t* cat : tables.cats) add(cat->p_first_descriptor);
    // The NIT, SDT and EIT PIDs, and the TOTs of the time stream.
    for (const uint16_t pid : {uint16_t{0x0010}, uint16_t{0x0011}, uint16_t{0x0012}}) add_si(path, pid);
    add_si(sectab_bench::streams_dir() + "/" + kTimeStream + ".ts", 0x0014);
  }
  void add_si(const std::string& path, uint16_t pid) {
    std::vector<sectab_test::SectionBytes> sections;
    if (!sectab_test::stream_sections(path, pid, sections)) return;
    for (const sectab_test::SectionBytes& section : sections)
      for (const sectab_test::SiLoop& loop : sectab_test::si_loops(section)) add(loop.first);
  }
  void add(const sectab_descriptor_t* list) {
    for (const sectab_descriptor_t* d = list; d != nullptr; d = d->p_next) {
      const Codec* c = sectab_test::find_codec(d->i_tag);
      if (c == nullptr || !c->rule.accepts({d->p_data, d->i_length})) continue;
      sectab_descriptor_t* decoded = sectab_NewDescriptor(d->i_tag, d->i_length, d->p_data);
      if (decoded == nullptr || c->decode(decoded) == nullptr) {
        sectab_DeleteDescriptors(decoded);
        continue;
      }
      by_tag[c->tag].decoded.push_back(decoded);
      by_tag[c->tag].raw.push_back(sectab_NewDescriptor(d->i_tag, d->i_length, d->p_data));
    }
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

const TagCorpus* tag_corpus(benchmark::State& state, const Codec& c) {
  const Corpus& all = corpus();
  if (!all.loaded) {
    state.SkipWithError(("no " + std::string(kStream) + ".ts in " + sectab_bench::streams_dir()).c_str());
    return nullptr;
  }
  const TagCorpus& t = all.by_tag[c.tag];
  if (t.raw.empty()) {
    state.SkipWithError("the streams have no descriptor of this codec");
    return nullptr;
  }
  state.counters["descriptors"] = static_cast<double>(t.raw.size());
  return &t;
}

// A first decode: the record is allocated and filled. Between passes the record is released so that
// the cache in p_decoded does not answer instead; that release is part of the measured time, as a
// client releases every record it has decoded.
void decode(benchmark::State& state, const Codec* c) {
  const TagCorpus* t = tag_corpus(state, *c);
  if (t == nullptr) return;
  for (auto _ : state) {
    for (sectab_descriptor_t* d : t->raw) {
      benchmark::DoNotOptimize(c->decode(d));
      std::free(d->p_decoded);
      d->p_decoded = nullptr;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t->raw.size()));
}

// A decode answered by the cached record.
void decode_cached(benchmark::State& state, const Codec* c) {
  const TagCorpus* t = tag_corpus(state, *c);
  if (t == nullptr) return;
  for (auto _ : state)
    for (sectab_descriptor_t* d : t->decoded) benchmark::DoNotOptimize(c->decode(d));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t->decoded.size()));
}

// A new descriptor from a decoded record, released again.
void generate(benchmark::State& state, const Codec* c) {
  const TagCorpus* t = tag_corpus(state, *c);
  if (t == nullptr) return;
  for (auto _ : state) {
    for (const sectab_descriptor_t* d : t->decoded) {
      sectab_descriptor_t* g = c->generate(d->p_decoded, 0);
      benchmark::DoNotOptimize(g);
      sectab_DeleteDescriptors(g);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t->decoded.size()));
}

const bool registered = [] {
  for (const Codec& c : sectab_test::codecs()) {
    const std::string suffix = "/" + c.name();
    benchmark::RegisterBenchmark(("BM_DescriptorDecode" + suffix).c_str(), decode, &c);
    benchmark::RegisterBenchmark(("BM_DescriptorDecodeCached" + suffix).c_str(), decode_cached, &c);
    benchmark::RegisterBenchmark(("BM_DescriptorGenerate" + suffix).c_str(), generate, &c);
  }
  return true;
}();

}  // namespace
