// SPDX-License-Identifier: Apache-2.0
// The stand-in logger as a host meets it, linked for real, stderr a pipe:
// - an entry's cost in the caller, against a bare write(2) of the same line to
//   that pipe: back to back (the writer shares the pinned core and writes in
//   its own time; an entry its full queue refuses is dropped, which is cheaper
//   still), the queue emptied between batches (none dropped), and one entry
//   that finds the writer asleep and wakes it;
// - the first line's delay: a fresh process's first entry until its line is
//   readable on the pipe (the writer's start included);
// - the writer's wake-ups a second for a host that logs every 40 ms, from its
//   thread's context switches in /proc.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/noxlog.h"
#include "stderr_as.h"

extern char **environ;

namespace {

constexpr int kBatch = 32;  // 32 lines of about 80 bytes fit a pipe many times over

void logTheLine(int i) {
  noxLogModuleEventSimple(4, 6052, "src/delivery/message_send.cpp", 60,
                          "zelRTPIPCMessageToApp messageID : %d Written %d data to client", i, 8);
}

const std::string kLine =
    "[4/6052] src/delivery/message_send.cpp:60 zelRTPIPCMessageToApp messageID : 7 Written 8 "
    "data to client\n";

struct StderrPipe {
  StderrPipe() {
    if (pipe(fds) != 0) return;
    saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
  }
  ~StderrPipe() {
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[0]);
    close(fds[1]);
  }
  // Reads what is there; with `until`, waits (20 ms at most for each read)
  // until that many lines and announced drops have come.
  void drain(unsigned long until = 0) {
    static char sink[1 << 16];
    const int flags = fcntl(fds[0], F_GETFL);
    fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
    ssize_t n;
    for (;;) {
      n = read(fds[0], sink, sizeof sink);
      if (n <= 0) {
        struct pollfd readable = {fds[0], POLLIN, 0};
        if (count.arrived + count.dropped >= until || poll(&readable, 1, 20) != 1) break;
        continue;
      }
      count.add(sink, static_cast<size_t>(n));
    }
    fcntl(fds[0], F_SETFL, flags);
  }
  LineCount count;
  int fds[2] = {-1, -1};
  int saved = -1;
};

// Times batches of `kBatch` calls of `one`, stderr a pipe drained between
// batches; with `waitForWriter`, until everything made so far has arrived.
template <typename Fn>
void timeBatches(benchmark::State &state, Fn one, bool waitForWriter, bool countLines) {
  StderrPipe out;
  unsigned long made = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) one(i);
    made += kBatch;
    state.PauseTiming();
    out.drain(waitForWriter ? made : 0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (countLines) {
    state.counters["arrived"] = static_cast<double>(out.count.arrived);
    state.counters["dropped"] = static_cast<double>(out.count.dropped);
  }
}

void BM_StandinEntry(benchmark::State &state) {
  timeBatches(state, logTheLine, false, true);
}

void BM_StandinEntryQueueEmptied(benchmark::State &state) {
  timeBatches(state, logTheLine, true, true);
}

void BM_BareWriteOfTheLine(benchmark::State &state) {
  timeBatches(
      state,
      [](int) { benchmark::DoNotOptimize(write(STDERR_FILENO, kLine.data(), kLine.size())); },
      false, false);
}

double secondsSince(const timespec &t0) {
  timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return static_cast<double>(t1.tv_sec - t0.tv_sec) +
         1e-9 * static_cast<double>(t1.tv_nsec - t0.tv_nsec);
}

// One entry that finds the writer in its untimed sleep (given time to get
// there after the last) and so makes the futex wake.
void BM_StandinEntryWakingTheWriter(benchmark::State &state) {
  StderrPipe out;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // past its nap
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    logTheLine(1);
    state.SetIterationTime(secondsSince(t0));
    out.drain(out.count.arrived + 1);
  }
}

// The writer's thread, by its name: "" when there is none yet.
std::string writerTask() {
  DIR *tasks = opendir("/proc/self/task");
  std::string found;
  for (const dirent *t; tasks != nullptr && found.empty() && (t = readdir(tasks)) != nullptr;) {
    char name[32] = {0};
    const std::string comm = std::string("/proc/self/task/") + t->d_name + "/comm";
    FILE *f = fopen(comm.c_str(), "r");
    if (f == nullptr) continue;
    if (fgets(name, sizeof name, f) != nullptr && strcmp(name, "noxlog\n") == 0) found = t->d_name;
    fclose(f);
  }
  if (tasks != nullptr) closedir(tasks);
  return found;
}

// The thread's context switches so far, voluntary and not: each a wake-up.
unsigned long contextSwitches(const std::string &task) {
  FILE *f = fopen(("/proc/self/task/" + task + "/status").c_str(), "r");
  unsigned long total = 0;
  char line[256];
  while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
    unsigned long n = 0;
    if (sscanf(line, "voluntary_ctxt_switches: %lu", &n) == 1 ||
        sscanf(line, "nonvoluntary_ctxt_switches: %lu", &n) == 1)
      total += n;
  }
  if (f != nullptr) fclose(f);
  return total;
}

// A second of a host that logs every 40 ms: the writer's wake-ups in it.
void BM_WriterWakeupsLoggingEvery40Ms(benchmark::State &state) {
  StderrPipe out;
  logTheLine(0);
  out.drain(1);
  const std::string task = writerTask();
  if (task.empty()) {
    state.SkipWithError("no writer thread found");
    return;
  }
  double wakeups = 0, seconds = 0;
  for (auto _ : state) {
    const unsigned long before = contextSwitches(task);
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < 25; ++i) {
      logTheLine(i);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      out.drain();
    }
    seconds += secondsSince(t0);
    wakeups += static_cast<double>(contextSwitches(task) - before);
  }
  state.counters["wakeups_per_s"] = wakeups / seconds;
}

// A fresh process's first entry until its line can be read: the child logs
// and times itself, stderr a pipe of its own; it prints the nanoseconds.
int firstLineChild() {
  int out[2];
  if (pipe(out) != 0) return 1;
  dup2(out[1], STDERR_FILENO);
  timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  logTheLine(1);
  struct pollfd readable = {out[0], POLLIN, 0};
  if (poll(&readable, 1, 5000) != 1) return 1;
  printf("%.0f\n", 1e9 * secondsSince(t0));
  return 0;
}

void BM_FirstLineOfAFreshProcess(benchmark::State &state) {
  char self[] = "/proc/self/exe";
  char mode[] = "--first-line-child";
  char *argv[] = {self, mode, nullptr};
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) break;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char text[64] = {0};
    const ssize_t n = spawned == 0 ? read(out[0], text, sizeof text - 1) : -1;
    close(out[0]);
    if (spawned == 0) waitpid(pid, nullptr, 0);
    if (n <= 0) {
      state.SkipWithError("the child did not report");
      break;
    }
    state.SetIterationTime(1e-9 * strtod(text, nullptr));
  }
}

BENCHMARK(BM_StandinEntry);
BENCHMARK(BM_StandinEntryQueueEmptied);
BENCHMARK(BM_BareWriteOfTheLine);
BENCHMARK(BM_StandinEntryWakingTheWriter)->UseManualTime()->Iterations(200);
BENCHMARK(BM_FirstLineOfAFreshProcess)->UseManualTime()->Iterations(50);
BENCHMARK(BM_WriterWakeupsLoggingEvery40Ms)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--first-line-child") == 0) return firstLineChild();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
