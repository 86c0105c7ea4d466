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
#include "stderr_as.h"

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
  state.counters["arrived"] = static_cast<double>(out.count.arrived);
  state.counters["dropped"] = static_cast<double>(out.count.dropped);
}

// The same, every batch started with the queue empty: the writer has written
// the last batch before the next begins, so that no entry is dropped.
void BM_StandinEntryQueueEmptied(benchmark::State &state) {
  StderrPipe out;
  unsigned long sent = 0;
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
  state.counters["arrived"] = static_cast<double>(out.count.arrived);
  state.counters["dropped"] = static_cast<double>(out.count.dropped);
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
