// What the library adds to the system call it wraps. Each case alternates a
// batch of bare send(MSG_NOSIGNAL) calls of prebuilt frame bytes with a batch
// of zelRTPIPCMessageToApp calls producing the same bytes, on one AF_UNIX
// stream socketpair, draining the peer in this thread between batches; the
// figures are the medians over all rounds. Also the raw data send against the
// bare send of the same bytes, and registry look-up per step of the walk.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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

enum class Routing { kDefault, kPerSessionTailOf16 };
enum class Send { kFramed, kRaw };

void BM_AgainstBareSend(benchmark::State &state, Send kind, Routing routing, uint16_t payloadLength,
                        const char *name) {
  uint8_t payload[ZELRTP_MAX_PAYLOAD];
  for (size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<uint8_t>(i);
  // The bytes the library puts on the wire, prebuilt for the bare send.
  uint8_t frame[ZELRTP_FRAME_CAPACITY];
  size_t bareLength = payloadLength;
  const uint8_t *bareBytes = payload;
  if (kind == Send::kFramed) {
    if (zelrtp_client_encode_header(frame, 0x1234, payloadLength) != 0) {
      state.SkipWithError("payload too long for a frame");
      return;
    }
    memcpy(frame + ZELRTP_CLIENT_HEADER_SIZE, payload, payloadLength);
    bareLength += ZELRTP_CLIENT_HEADER_SIZE;
    bareBytes = frame;
  }

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  memset(sessionidEnable, 0, sizeof sessionidEnable);
  const uint16_t session = 15;
  if (routing == Routing::kPerSessionTailOf16) {
    sessionidEnable[0] = '1';
    for (uint16_t id = 0; id < 16; ++id) zelRTPAddSession(id, id == session ? fds[0] : 1000 + id);
  } else {
    noxRegisterSendingSocket(fds[0]);
  }

  std::vector<double> bare, library;
  bool bareFirst = true;
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      const uint64_t t0 = nowNs();
      if (bareFirst == (half == 0)) {
        for (int i = 0; i < kBatch; ++i) send(fds[0], bareBytes, bareLength, MSG_NOSIGNAL);
        bare.push_back(double(nowNs() - t0) / kBatch);
      } else if (kind == Send::kFramed) {
        for (int i = 0; i < kBatch; ++i)
          zelRTPIPCMessageToApp(session, 0x1234, payload, payloadLength);
        library.push_back(double(nowNs() - t0) / kBatch);
      } else {
        for (int i = 0; i < kBatch; ++i) zelRTPIPCDataToApp(session, payload, payloadLength);
        library.push_back(double(nowNs() - t0) / kBatch);
      }
      drain(fds[1]);
    }
    bareFirst = !bareFirst;  // neither side always runs on a freshly drained socket first
  }
  const double b = median(bare), l = median(library);
  state.counters["bare_ns"] = b;
  state.counters["library_ns"] = l;
  state.counters["ratio"] = l / b;
  rows.push_back({name, b, l, l / b});

  while (sessionListHead != nullptr) zelRTPRemoveSession(sessionListHead->sessionId);
  noxRegisterSendingSocket(0);
  close(fds[0]);
  close(fds[1]);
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

constexpr int kRounds = 4000;

struct Case {
  const char *id;
  Send kind;
  Routing routing;
  uint16_t payloadLength;
  const char *name;
};
const Case kCases[] = {
    {"framed_0B_default", Send::kFramed, Routing::kDefault, 0, "framed, 0 B, default routing"},
    {"framed_100B_default", Send::kFramed, Routing::kDefault, 100,
     "framed, 100 B, default routing"},
    {"framed_100B_session_tail_of_16", Send::kFramed, Routing::kPerSessionTailOf16, 100,
     "framed, 100 B, per-session, tail of 16"},
    {"framed_1995B_default", Send::kFramed, Routing::kDefault, 1995,
     "framed, 1995 B, default routing"},
    {"raw_100B_default", Send::kRaw, Routing::kDefault, 100, "raw, 100 B, default routing"},
};

}  // namespace

BENCHMARK(BM_RegistryLookUp)->Arg(1)->Arg(16)->Arg(256)->Arg(4096);

int main(int argc, char **argv) {
  for (const Case &c : kCases) {
    benchmark::RegisterBenchmark((std::string("BM_AgainstBareSend/") + c.id).c_str(),
                                 BM_AgainstBareSend, c.kind, c.routing, c.payloadLength, c.name)
        ->Iterations(kRounds);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!rows.empty()) {
    printf("\n| case | bare send ns | library ns | ratio |\n|---|---:|---:|---:|\n");
    for (const Row &r : rows)
      printf("| %s | %.0f | %.0f | %.3f |\n", r.name.c_str(), r.bare, r.library, r.ratio);
  }
  return 0;
}
