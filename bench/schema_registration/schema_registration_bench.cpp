// Wall time to start and end a trivial program with and without the schema
// library. The difference is the price of registering every schema file
// before main().
//
// The two programs are first timed on their own; then Difference runs them
// in turns (one of each per iteration, so that both see the same machine
// load) and reports the median of each, their difference in milliseconds and
// their ratio. A summary with the same figures follows the table.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

bool runOnce(const char* program, benchmark::State& state) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    state.SkipWithError("cannot start the program");
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    state.SkipWithError("program failed");
    return false;
  }
  return true;
}

void BM_TrivialProgram(benchmark::State& state, const char* program) {
  for (auto _ : state) runOnce(program, state);
}

BENCHMARK_CAPTURE(BM_TrivialProgram, plain, TRIVIAL_PLAIN)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TrivialProgram, with_schema, TRIVIAL_WITH_SCHEMA)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct Figures {
  double plainMs = 0;
  double withSchemaMs = 0;
  std::size_t pairs = 0;
};
Figures gFigures;

double timedRunMs(const char* program, benchmark::State& state, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = ok && runOnce(program, state);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double>& values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

void BM_Difference(benchmark::State& state) {
  std::vector<double> plain;
  std::vector<double> withSchema;
  bool ok = true;
  for (auto _ : state) {
    plain.push_back(timedRunMs(TRIVIAL_PLAIN, state, ok));
    withSchema.push_back(timedRunMs(TRIVIAL_WITH_SCHEMA, state, ok));
    if (!ok) break;
  }
  if (!ok || plain.empty()) return;
  Figures figures;
  figures.plainMs = median(plain);
  figures.withSchemaMs = median(withSchema);
  figures.pairs = plain.size();
  state.counters["plain_ms"] = figures.plainMs;
  state.counters["with_schema_ms"] = figures.withSchemaMs;
  state.counters["difference_ms"] = figures.withSchemaMs - figures.plainMs;
  state.counters["ratio"] = figures.withSchemaMs / figures.plainMs;
  gFigures = figures;
}
BENCHMARK(BM_Difference)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (gFigures.pairs == 0) return 0;
  std::printf("\nstart and exit of a trivial program, median of %zu runs in turns\n", gFigures.pairs);
  std::printf("  without the schema library  %8.3f ms\n", gFigures.plainMs);
  std::printf("  with the schema library     %8.3f ms\n", gFigures.withSchemaMs);
  std::printf("  difference                  %8.3f ms\n", gFigures.withSchemaMs - gFigures.plainMs);
  std::printf("  ratio                       %8.2f\n", gFigures.withSchemaMs / gFigures.plainMs);
  return 0;
}
