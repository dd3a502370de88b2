// The engine alone on UTF-8 bytes: automaton build time and search
// throughput for each workload, beside memchr of an absent byte over the same
// buffer as the reference line; the Matcher's leftmost findAll and its
// findOverlapping over the all-matches workloads; build time at growing pattern counts
// (generated lists, the time per pattern in the `per_pattern` column); then
// the serialized matchers of the dictionary and of a million generated
// patterns (image/build|write|read/..., with the image's size against the
// matcher's memory); the size sweep, each workload's text repeated to 64 KiB, 1 MiB, 16 MiB and
// 128 MiB (size/<workload>/<KiB>), so that throughput can be read against
// haystack size. Run through `npm run bench:core`
// (`--benchmark_filter=size/` for the sweep alone).
//
//   bench_core <bench-data directory> [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/all_matches.h"
#include "search/compiled_matcher.h"
#include "search/semantic_automaton.h"
#include "search/matcher_image.h"

namespace {

using namespace multifind;

std::string g_data_dir;

std::string read_file(const std::string& name) {
  std::ifstream in(g_data_dir + "/" + name, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << g_data_dir << "/" << name << "\n";
    std::exit(2);
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

PatternList read_lines(const std::string& name) {
  PatternList list;
  std::istringstream in(read_file(name));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) list.push_back(make_text(line));
  }
  return list;
}

PatternList words(std::initializer_list<const char*> items) {
  PatternList list;
  for (const char* item : items) list.push_back(make_text(item));
  return list;
}

struct Workload {
  const char* id;
  const char* haystack;
  PatternList patterns;
  bool fold;
  bool all;  // all matches, else first match
};

std::vector<Workload> workloads() {
  std::vector<Workload> list;
  list.push_back({"names", "sherlock.txt",
                  words({"Sherlock", "Holmes", "Watson", "Moriarty", "Lestrade", "Adler", "Baker Street", "Hudson"}),
                  false, true});
  list.push_back({"nocase", "sherlock.txt", words({"sherlock", "holmes", "watson"}), true, true});
  list.push_back({"en-200", "sherlock.txt", read_lines("patterns-en-200.txt"), false, true});
  list.push_back({"dict-en", "en-medium.txt", read_lines("patterns-english-dictionary.txt"), false, true});
  list.push_back({"dict10", "en-sampled.txt", read_lines("patterns-english-length-10.txt"), false, true});
  list.push_back({"ru-20", "ru-medium.txt", read_lines("patterns-ru-20.txt"), false, true});
  list.push_back({"zh-20", "zh-medium.txt", read_lines("patterns-zh-20.txt"), false, true});
  list.push_back({"scan", "en-sampled.txt", words({"zqxjv", "qqqqz", "xjzqk"}), false, false});
  return list;
}

// The timed loop of a workload's search: the one-pass scan that the
// all-matches search runs into one reused list (no workload has an empty
// pattern), or the first match.
void measure(benchmark::State& state, const SemanticAutomaton& matcher, const Workload& w, std::string_view haystack) {
  std::size_t matches = 0;
  MatchList list;
  if (w.all) matcher.automaton().find_all_standard(haystack, list);
  for (auto _ : state) {
    if (w.all) {
      list.clear();
      matcher.automaton().find_all_standard(haystack, list);
      matches = list.size();
    } else {
      matches = matcher.find(haystack, 0).has_value();
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * haystack.size()));
  state.counters["matches"] = static_cast<double>(matches);
}

void search(benchmark::State& state, const Workload& w, MatchSemantics semantics, const std::string& haystack) {
  auto matcher = SemanticAutomaton::build(w.patterns, {.semantics = semantics, .fold_ascii_case = w.fold});
  if (!matcher) {
    state.SkipWithError("build failed");
    return;
  }
  measure(state, *matcher, w, haystack);
}

// The Matcher's own all-matches searches over a workload's text: findAll
// under a leftmost semantics, or findOverlapping (Standard), into one
// reused list.
enum class MatcherScan : std::uint8_t { LeftmostFirst, LeftmostLongest, Overlapping };

void matcher_scan(benchmark::State& state, const Workload& w, MatcherScan scan, const std::string& haystack) {
  const MatchSemantics semantics = scan == MatcherScan::LeftmostFirst    ? MatchSemantics::LeftmostFirst
                                   : scan == MatcherScan::LeftmostLongest ? MatchSemantics::LeftmostLongest
                                                                          : MatchSemantics::Standard;
  auto matcher = CompiledMatcher::build(PatternList(w.patterns), {.semantics = semantics, .fold_ascii_case = w.fold});
  if (!matcher) {
    state.SkipWithError("build failed");
    return;
  }
  MatchList list;
  for (auto _ : state) {
    list.clear();
    if (scan == MatcherScan::Overlapping) matcher->find_overlapping(haystack, list);
    else matcher->find_all(haystack, list);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * haystack.size()));
  state.counters["matches"] = static_cast<double>(list.size());
}

// The sweep's haystacks: one text repeated to the largest size, built on
// first use and kept; a smaller size is a prefix of it, which is the text
// repeated to that size. Sizes are cut back to a UTF-8 boundary.
constexpr std::size_t kSweepSizes[] = {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{16} << 20,
                                       std::size_t{128} << 20};

std::string_view sweep_haystack(const std::string& text, std::size_t size) {
  static std::vector<std::pair<const std::string*, std::string>> repeated;
  const std::string* found = nullptr;
  for (const auto& [source, long_text] : repeated) {
    if (source == &text) found = &long_text;
  }
  if (found == nullptr) {
    std::string long_text;
    const std::size_t largest = kSweepSizes[std::size(kSweepSizes) - 1];
    long_text.reserve(largest + text.size());
    while (long_text.size() < largest) long_text += text;
    repeated.emplace_back(&text, std::move(long_text));
    found = &repeated.back().second;
  }
  while (size > 0 && (static_cast<unsigned char>((*found)[size]) & 0xC0) == 0x80) --size;
  return std::string_view(*found).substr(0, size);
}

// One workload over its text repeated to `size` bytes; the list's run
// before the timed ones (measure) gives it its capacity, so that a size
// searched only once is measured as the smaller ones are.
void sweep(benchmark::State& state, const Workload& w, const std::string& text, std::size_t size) {
  auto matcher = SemanticAutomaton::build(w.patterns, {.semantics = MatchSemantics::Standard, .fold_ascii_case = w.fold});
  if (!matcher) {
    state.SkipWithError("build failed");
    return;
  }
  measure(state, *matcher, w, sweep_haystack(text, size));
}

// lines-200: a matcher of the 200 frequent words built once, then the first
// match in each of en-sampled.txt's lines, one search a line; calls/s in
// items_per_second.
void lines(benchmark::State& state, MatchSemantics semantics, const std::string& text) {
  auto matcher = SemanticAutomaton::build(read_lines("patterns-en-200.txt"), {.semantics = semantics});
  if (!matcher) {
    state.SkipWithError("build failed");
    return;
  }
  std::vector<std::string_view> each;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    each.push_back(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string_view line : each) found += matcher->find(line, 0).has_value();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * each.size()));
  state.counters["lines_matched"] = static_cast<double>(found);
}

void build(benchmark::State& state, const Workload& w) {
  for (auto _ : state) {
    auto matcher = SemanticAutomaton::build(w.patterns, {.semantics = MatchSemantics::Standard, .fold_ascii_case = w.fold});
    benchmark::DoNotOptimize(matcher);
  }
}

// Generated pattern lists for the build rows: `count` patterns of 8 random
// lower-case letters (a fixed seed, the same lists on every run), the same
// with every pattern starting "qx", or the random ones in sorted order.
enum class ListShape { Random, SharedPrefix, Sorted };

std::uint64_t split_mix(std::uint64_t& seed) {
  std::uint64_t z = (seed += 0x9E37'79B9'7F4A'7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
  return z ^ (z >> 31);
}

PatternList generated_list(ListShape shape, std::size_t count) {
  std::uint64_t seed = 0x6D75'6C74'6966'696Eull;
  std::vector<std::string> texts(count);
  for (auto& text : texts) {
    text.resize(8);
    for (char& ch : text) ch = static_cast<char>('a' + split_mix(seed) % 26);
    if (shape == ListShape::SharedPrefix) text.replace(0, 2, "qx");
  }
  if (shape == ListShape::Sorted) std::sort(texts.begin(), texts.end());
  PatternList list;
  list.reserve(count);
  for (const auto& text : texts) list.push_back(make_text(text));
  return list;
}

void build_scale(benchmark::State& state, ListShape shape, std::size_t count) {
  // One list at a time stays made: Google Benchmark calls this several
  // times in a row for one row.
  static std::pair<ListShape, std::size_t> made{ListShape::Random, 0};
  static PatternList patterns;
  if (made != std::pair{shape, count}) {
    patterns = generated_list(shape, count);
    made = {shape, count};
  }
  for (auto _ : state) {
    auto matcher = SemanticAutomaton::build(patterns, {});
    benchmark::DoNotOptimize(matcher);
  }
  state.counters["per_pattern"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Serialized matchers: the compiled matcher of a list built (as the Matcher
// constructor builds it), written into an image, and loaded from one; the
// image's size against the matcher's memory in the `image_ratio` column.
enum class ImageStep { Build, Write, Read };

const PatternList& million_patterns() {
  static const PatternList list = generated_list(ListShape::Random, 1'000'000);
  return list;
}

void image_rows(benchmark::State& state, const PatternList* list, ImageStep step) {
  const PatternList& patterns = list != nullptr ? *list : million_patterns();
  auto built = CompiledMatcher::build(PatternList(patterns), {});
  if (!built) {
    state.SkipWithError("build failed");
    return;
  }
  auto image = MatcherImage::write(*built);
  if (!image) {
    state.SkipWithError("write failed");
    return;
  }
  // What a step made is freed outside the timed part: a service builds or
  // loads its matcher once and keeps it.
  std::optional<Result<CompiledMatcher>> matcher;
  std::optional<Result<Vector<std::uint8_t>>> written;
  for (auto _ : state) {
    switch (step) {
      case ImageStep::Build:
        matcher.emplace(CompiledMatcher::build(PatternList(patterns), {}));
        break;
      case ImageStep::Write:
        written.emplace(MatcherImage::write(*built));
        break;
      case ImageStep::Read:
        matcher.emplace(MatcherImage::read(*image));
        if (!*matcher) state.SkipWithError("the image was refused");
        break;
    }
    state.PauseTiming();
    matcher.reset();
    written.reset();
    state.ResumeTiming();
  }
  state.counters["image_ratio"] = static_cast<double>(image->size()) / static_cast<double>(built->memory_bytes());
  state.counters["image_MiB"] = static_cast<double>(image->size()) / (1 << 20);
}

void memchr_reference(benchmark::State& state, const std::string& haystack) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(haystack.data(), 0x01, haystack.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * haystack.size()));
}

// A 64 KiB slice of the sweep's text from `at` on: the smallest size over
// other parts of the text than its start, so that a change of throughput
// with size can be told from one with the text.
void sweep_slice(benchmark::State& state, const Workload& w, const std::string& text, std::size_t at) {
  auto matcher = SemanticAutomaton::build(w.patterns, {.semantics = MatchSemantics::Standard, .fold_ascii_case = w.fold});
  if (!matcher) {
    state.SkipWithError("build failed");
    return;
  }
  const std::string_view whole = sweep_haystack(text, std::size_t{1} << 20);
  auto boundary = [whole](std::size_t i) {
    while (i < whole.size() && (static_cast<unsigned char>(whole[i]) & 0xC0) == 0x80) ++i;
    return i;
  };
  const std::size_t from = boundary(at);
  measure(state, *matcher, w, whole.substr(from, boundary(from + (std::size_t{64} << 10)) - from));
}

// The machine's read bandwidth at each size of the sweep: memchr of a byte
// that the text does not hold, over the scan workload's repeated text.
void memchr_sweep(benchmark::State& state, const std::string& text, std::size_t size) {
  const std::string_view haystack = sweep_haystack(text, size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(haystack.data(), 0x01, haystack.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * haystack.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::cerr << "usage: bench_core <bench-data directory> [benchmark flags]\n";
    return 2;
  }
  g_data_dir = argv[1];
  static std::vector<Workload> all = workloads();
  static std::vector<std::string> haystacks;
  haystacks.reserve(all.size());
  for (const auto& w : all) haystacks.push_back(read_file(w.haystack));
  benchmark::RegisterBenchmark("memchr/sherlock", memchr_reference, std::cref(haystacks[0]));
  const char* names[] = {"standard", "leftmost-first", "leftmost-longest"};
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (int s = 0; s < 3; ++s) {
      if (all[k].all && s != 0) continue;  // all-matches scans use Standard only
      benchmark::RegisterBenchmark((std::string(all[k].id) + "/" + names[s]).c_str(), search, std::cref(all[k]),
                                   static_cast<MatchSemantics>(s), std::cref(haystacks[k]));
    }
  }
  const std::pair<const char*, MatcherScan> scans[] = {{"matcher-all/leftmost-first", MatcherScan::LeftmostFirst},
                                                       {"matcher-all/leftmost-longest", MatcherScan::LeftmostLongest},
                                                       {"matcher-overlapping", MatcherScan::Overlapping}};
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (!all[k].all) continue;
    for (const auto& [scan_name, scan] : scans) {
      benchmark::RegisterBenchmark((std::string(all[k].id) + "/" + scan_name).c_str(), matcher_scan, std::cref(all[k]),
                                   scan, std::cref(haystacks[k]));
    }
  }
  for (int s = 0; s < 3; ++s) {
    benchmark::RegisterBenchmark((std::string("lines-200/") + names[s]).c_str(), lines, static_cast<MatchSemantics>(s),
                                 std::cref(haystacks[4]));  // en-sampled.txt
  }
  for (const auto& w : all) {
    if (std::strcmp(w.id, "names") == 0 || std::strcmp(w.id, "en-200") == 0 || std::strcmp(w.id, "dict-en") == 0) {
      benchmark::RegisterBenchmark((std::string("build/") + w.id).c_str(), build, std::cref(w))->Unit(benchmark::kMicrosecond);
    }
  }
  const std::pair<const char*, ListShape> shapes[] = {
      {"random", ListShape::Random}, {"prefix", ListShape::SharedPrefix}, {"sorted", ListShape::Sorted}};
  for (const auto& [shape_name, shape] : shapes) {
    for (std::size_t count : {62'500, 250'000, 1'000'000}) {
      benchmark::RegisterBenchmark((std::string("build/") + shape_name + "/" + std::to_string(count)).c_str(),
                                   build_scale, shape, count)
          ->Unit(benchmark::kMillisecond);
    }
  }
  const std::pair<const char*, ImageStep> steps[] = {
      {"build", ImageStep::Build}, {"write", ImageStep::Write}, {"read", ImageStep::Read}};
  for (const auto& [step_name, step] : steps) {
    benchmark::RegisterBenchmark((std::string("image/") + step_name + "/dict-en").c_str(), image_rows,
                                 &all[3].patterns, step)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("image/") + step_name + "/random/1000000").c_str(), image_rows,
                                 static_cast<const PatternList*>(nullptr), step)
        ->Unit(benchmark::kMillisecond);
  }
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (const std::size_t size : kSweepSizes) {
      const std::string name = std::string("size/") + all[k].id + "/" + std::to_string(size >> 10) + "KiB";
      benchmark::RegisterBenchmark(name.c_str(), sweep, std::cref(all[k]), std::cref(haystacks[k]), size)
          ->MinTime(0.2);
    }
  }
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (const std::size_t at : {std::size_t{256} << 10, std::size_t{512} << 10}) {
      const std::string name = std::string("size/") + all[k].id + "/64KiB-at-" + std::to_string(at >> 10) + "KiB";
      benchmark::RegisterBenchmark(name.c_str(), sweep_slice, std::cref(all[k]), std::cref(haystacks[k]), at)
          ->MinTime(0.2);
    }
  }
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (std::strcmp(all[k].id, "scan") != 0) continue;
    for (const std::size_t size : kSweepSizes) {
      const std::string name = "size/memchr/" + std::to_string(size >> 10) + "KiB";
      benchmark::RegisterBenchmark(name.c_str(), memchr_sweep, std::cref(haystacks[k]), size)->MinTime(0.2);
    }
  }
  int bench_argc = argc - 1;
  argv[1] = argv[0];
  benchmark::Initialize(&bench_argc, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
