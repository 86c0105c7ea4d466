// SPDX-License-Identifier: Apache-2.0
// What the library adds to the system call it wraps. Each case alternates a
// batch of bare send(MSG_NOSIGNAL) calls of prebuilt frame bytes with a batch
// of zelRTPIPCMessageToApp calls producing the same bytes, on one AF_UNIX
// stream socketpair, draining the peer in this thread between batches; the
// figures are the medians over all rounds. Also the raw data send against the
// bare send of the same bytes, and registry look-up per step of the walk.
// Built as zelrtp_bench with a no-op logging function; as zelrtp_bench_standin
// with the stand-in logger for real, whose stderr --stderr=KIND makes a pipe,
// socket or terminal that a reader thread drains, /dev/null or a file.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "stderr_as.h"
#include "zelrtp.h"
#include "zelrtp_client.h"

namespace {

constexpr int kBatch = 32;  // 32 frames of 2000 bytes fit the socket buffer

uint64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

void drain(int fd) {
  static uint8_t sink[1 << 17];
  while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
  std::string name;
  double bare, library, ratio;
};
std::vector<Row> rows;

enum class Send { kFramed, kRaw };

// One measurement: place 0 is default routing; place N is per-session routing
// with the session the Nth (last) of N registry entries.
struct Setup {
  Send kind;
  int place;
  uint16_t payloadLength;
};

// Medians of `rounds` interleaved batches: bare send against the library call.
Row measure(const Setup &setup, int rounds, const char *name) {
  uint8_t payload[ZELRTP_MAX_PAYLOAD];
  for (size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<uint8_t>(i);
  // The bytes the library puts on the wire, prebuilt for the bare send.
  uint8_t frame[ZELRTP_FRAME_CAPACITY];
  size_t bareLength = setup.payloadLength;
  const uint8_t *bareBytes = payload;
  if (setup.kind == Send::kFramed) {
    if (zelrtp_client_encode_header(frame, 0x1234, setup.payloadLength) != 0)
      return {name, 0, 0, 0};
    memcpy(frame + ZELRTP_CLIENT_HEADER_SIZE, payload, setup.payloadLength);
    bareLength += ZELRTP_CLIENT_HEADER_SIZE;
    bareBytes = frame;
  }

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {name, 0, 0, 0};
  memset(sessionidEnable, 0, sizeof sessionidEnable);
  const uint16_t session = static_cast<uint16_t>(setup.place > 0 ? setup.place - 1 : 0);
  if (setup.place > 0) {
    sessionidEnable[0] = '1';
    for (int id = 0; id < setup.place; ++id)
      zelRTPAddSession(static_cast<uint16_t>(id), id == session ? fds[0] : 1000 + id);
  } else {
    noxRegisterSendingSocket(fds[0]);
  }

  std::vector<double> bare, library;
  bool bareFirst = true;
  for (int round = 0; round < rounds; ++round) {
    for (int half = 0; half < 2; ++half) {
      const uint64_t t0 = nowNs();
      if (bareFirst == (half == 0)) {
        for (int i = 0; i < kBatch; ++i) send(fds[0], bareBytes, bareLength, MSG_NOSIGNAL);
        bare.push_back(double(nowNs() - t0) / kBatch);
      } else if (setup.kind == Send::kFramed) {
        for (int i = 0; i < kBatch; ++i)
          zelRTPIPCMessageToApp(session, 0x1234, payload, setup.payloadLength);
        library.push_back(double(nowNs() - t0) / kBatch);
      } else {
        for (int i = 0; i < kBatch; ++i) zelRTPIPCDataToApp(session, payload, setup.payloadLength);
        library.push_back(double(nowNs() - t0) / kBatch);
      }
      drain(fds[1]);
    }
    bareFirst = !bareFirst;  // neither side always runs on a freshly drained socket first
  }
  while (sessionListHead != nullptr) zelRTPRemoveSession(sessionListHead->sessionId);
  noxRegisterSendingSocket(0);
  close(fds[0]);
  close(fds[1]);
  const double b = median(bare), l = median(library);
  return {name, b, l, l / b};
}

constexpr int kRounds = 4000;

void BM_AgainstBareSend(benchmark::State &state, Setup setup, const char *name) {
  for (auto _ : state) {
    const Row r = measure(setup, kRounds, name);
    if (r.bare == 0) {
      state.SkipWithError("no socketpair, or payload too long for a frame");
      return;
    }
    state.counters["bare_ns"] = r.bare;
    state.counters["library_ns"] = r.library;
    state.counters["ratio"] = r.ratio;
    rows.push_back(r);
  }
}

// The cost curve: framed send against its bare send over the payload length
// (default routing) and over the session's place in the registry (100 B). Each
// point is the median of three passes, the passes interleaved so that a slow
// spell of the machine moves one pass of many points, not one point.
void writeSweep(FILE *csv) {
  constexpr int kSweepRounds = 2000;
  constexpr int kPasses = 3;
  std::vector<Setup> points;
  for (int length = 0; length <= ZELRTP_MAX_PAYLOAD; length += length < 1900 ? 100 : 95)
    points.push_back({Send::kFramed, 0, static_cast<uint16_t>(length)});
  for (int place = 1; place <= 64; place *= 2) points.push_back({Send::kFramed, place, 100});
  std::vector<std::vector<Row>> passes(points.size());
  for (int pass = 0; pass < kPasses; ++pass)
    for (size_t i = 0; i < points.size(); ++i)
      passes[i].push_back(measure(points[i], kSweepRounds, ""));
  fprintf(csv, "curve,x,bare_ns,library_ns,ratio\n");
  for (size_t i = 0; i < points.size(); ++i) {
    std::vector<Row> &p = passes[i];
    std::sort(p.begin(), p.end(), [](const Row &x, const Row &y) { return x.ratio < y.ratio; });
    const Row &m = p[p.size() / 2];
    const bool byPlace = points[i].place > 0;
    fprintf(csv, "%s,%d,%.1f,%.1f,%.4f\n", byPlace ? "place" : "payload",
            byPlace ? points[i].place : points[i].payloadLength, m.bare, m.library, m.ratio);
  }
}

void BM_RegistryLookUp(benchmark::State &state) {
  const int entries = static_cast<int>(state.range(0));
  for (int id = 0; id < entries; ++id) zelRTPAddSession(static_cast<uint16_t>(id), id + 1);
  const uint16_t tail = static_cast<uint16_t>(entries - 1);
  for (auto _ : state) benchmark::DoNotOptimize(zelRTPGetSockfdFromSession(tail));
  state.counters["ns_per_step"] =
      benchmark::Counter(double(state.iterations()) * entries,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  while (sessionListHead != nullptr) zelRTPRemoveSession(sessionListHead->sessionId);
}

struct Case {
  const char *id;
  Setup setup;
  const char *name;
};
const Case kCases[] = {
    {"framed_0B_default", {Send::kFramed, 0, 0}, "framed, 0 B, default routing"},
    {"framed_100B_default", {Send::kFramed, 0, 100}, "framed, 100 B, default routing"},
    {"framed_100B_session_tail_of_16",
     {Send::kFramed, 16, 100},
     "framed, 100 B, per-session, tail of 16"},
    {"framed_1995B_default", {Send::kFramed, 0, 1995}, "framed, 1995 B, default routing"},
    {"raw_100B_default", {Send::kRaw, 0, 100}, "raw, 100 B, default routing"},
};

}  // namespace

BENCHMARK(BM_RegistryLookUp)->Arg(1)->Arg(16)->Arg(256)->Arg(4096);

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[argc - 1], "--stderr=socket") == 0) reexecStderrSocket(argv);
  // --sweep=FILE writes the cost curve as CSV after the benchmarks.
  const char *sweepPath = nullptr;
  if (argc > 1 && strncmp(argv[argc - 1], "--sweep=", 8) == 0) sweepPath = argv[--argc] + 8;
  // --stderr=KIND: stderr for the stand-in's lines, for the whole run.
  std::string stderrKind;
  if (argc > 1 && strncmp(argv[argc - 1], "--stderr=", 9) == 0) stderrKind = argv[--argc] + 9;
  std::unique_ptr<StderrAs> stderrAs;
  if (!stderrKind.empty()) {
    stderrAs.reset(new StderrAs(stderrKind));
    if (!stderrAs->ok()) {
      fprintf(stdout, "cannot make stderr a %s\n", stderrKind.c_str());
      return 1;
    }
  }
  for (const Case &c : kCases) {
    benchmark::RegisterBenchmark((std::string("BM_AgainstBareSend/") + c.id).c_str(),
                                 BM_AgainstBareSend, c.setup, c.name)
        ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!rows.empty()) {
    const std::string logger = stderrKind.empty() ? "" : ", stand-in, stderr " + stderrKind;
    printf("\n| case | bare send ns | library ns | ratio |\n|---|---:|---:|---:|\n");
    for (const Row &r : rows)
      printf("| %s%s | %.0f | %.0f | %.3f |\n", r.name.c_str(), logger.c_str(), r.bare, r.library,
             r.ratio);
  }
  if (stderrAs && stderrKind != "null" && stderrKind != "file")
    printf("stderr %s: %lu lines arrived, %lu entries announced as dropped\n", stderrKind.c_str(),
           stderrAs->arrived(), stderrAs->dropped());
  if (sweepPath != nullptr) {
    FILE *csv = fopen(sweepPath, "w");
    if (csv == nullptr) {
      perror(sweepPath);
      return 1;
    }
    writeSweep(csv);
    fclose(csv);
  }
  return 0;
}
