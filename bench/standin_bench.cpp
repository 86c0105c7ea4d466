// SPDX-License-Identifier: Apache-2.0
// The stand-in logger's cost per entry, stderr a pipe that this thread drains
// between batches, against a bare write(2) of the same line to that pipe.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
  void drain() const {
    static char sink[1 << 16];
    const int flags = fcntl(fds[0], F_GETFL);
    fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
    while (read(fds[0], sink, sizeof sink) > 0) {
    }
    fcntl(fds[0], F_SETFL, flags);
  }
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
BENCHMARK(BM_BareWriteOfTheLine);

}  // namespace

BENCHMARK_MAIN();
