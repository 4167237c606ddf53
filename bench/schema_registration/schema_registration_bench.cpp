// Wall time to start and end a trivial program with and without the schema
// library. The difference is the price of registering every schema file
// before main().

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace {

void runOnce(const char* program, benchmark::State& state) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    state.SkipWithError("cannot start the program");
    return;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("program failed");
}

void BM_TrivialProgram(benchmark::State& state, const char* program) {
  for (auto _ : state) runOnce(program, state);
}

BENCHMARK_CAPTURE(BM_TrivialProgram, plain, TRIVIAL_PLAIN)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TrivialProgram, with_schema, TRIVIAL_WITH_SCHEMA)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
