// SPDX-License-Identifier: Apache-2.0
// The stand-in logger's cost per entry in the caller, stderr a pipe that this
// thread drains between batches, against a bare write(2) of the same line to
// that pipe. The stand-in's writer thread shares the core the run is pinned to
// and writes in its own time; an entry its full queue refuses is dropped,
// which is cheaper still: the counters say how many lines arrived and how
// many entries were announced as dropped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/noxlog.h"

namespace {

constexpr int kBatch = 32;  // 32 lines of about 80 bytes fit a pipe many times over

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
  // Reads what is there; with `until`, waits (a second at most for each read)
  // until that many lines and announced drops have come.
  void drain(double until = 0) {
    static char sink[1 << 16];
    static const char notice[] = "noxlog: dropped entries: ";
    const int flags = fcntl(fds[0], F_GETFL);
    fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
    ssize_t n;
    for (;;) {
      n = read(fds[0], sink, sizeof sink);
      if (n <= 0) {
        struct pollfd readable = {fds[0], POLLIN, 0};
        if (arrived + dropped >= until || poll(&readable, 1, 1000) != 1) break;
        continue;
      }
      partial.append(sink, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
        if (partial.compare(start, sizeof notice - 1, notice) == 0)
          dropped += strtoul(partial.c_str() + start + sizeof notice - 1, nullptr, 10);
        else
          ++arrived;
      }
      partial.erase(0, start);
    }
    fcntl(fds[0], F_SETFL, flags);
  }
  std::string partial;
  double arrived = 0, dropped = 0;
  int fds[2] = {-1, -1};
  int saved = -1;
};

void BM_StandinEntry(benchmark::State &state) {
  StderrPipe out;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      noxLogModuleEventSimple(4, 6052, "src/delivery/message_send.cpp", 60,
                              "zelRTPIPCMessageToApp messageID : %d Written %d data to client", i,
                              8);
    state.PauseTiming();
    out.drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["arrived"] = out.arrived;
  state.counters["dropped"] = out.dropped;
}

// The same, every batch started with the queue empty: the writer has written
// the last batch before the next begins, so that no entry is dropped.
void BM_StandinEntryQueueEmptied(benchmark::State &state) {
  StderrPipe out;
  double sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      noxLogModuleEventSimple(4, 6052, "src/delivery/message_send.cpp", 60,
                              "zelRTPIPCMessageToApp messageID : %d Written %d data to client", i,
                              8);
    sent += kBatch;
    state.PauseTiming();
    out.drain(sent);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["arrived"] = out.arrived;
  state.counters["dropped"] = out.dropped;
}

void BM_BareWriteOfTheLine(benchmark::State &state) {
  StderrPipe out;
  const std::string line =
      "[4/6052] src/delivery/message_send.cpp:60 zelRTPIPCMessageToApp messageID : 7 Written 8 "
      "data to client\n";
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      benchmark::DoNotOptimize(write(STDERR_FILENO, line.data(), line.size()));
    state.PauseTiming();
    out.drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_StandinEntry);
BENCHMARK(BM_StandinEntryQueueEmptied);
BENCHMARK(BM_BareWriteOfTheLine);

}  // namespace

BENCHMARK_MAIN();
