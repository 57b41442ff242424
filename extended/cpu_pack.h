#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/phases.h"
#include "extended/codecs.h"
#include "extended/expanded_records.h"
#include "platform/clock.h"

namespace ostvale::extended {

inline constexpr const char* kCPUPackVerificationNote =
    "compression encode/decode round-trip, AES-256-GCM seal/open round-trip, SHA-256 RFC 6234 "
    "vector, integer checksum replay";

// What the pack's workloads call: the system's libraries by default; tests
// put failing ones in their place.
struct CPUPackCodecs {
  // Encoded length into `out`, 0 on failure.
  std::function<int64_t(ByteView in, std::span<uint8_t> out)> encode;
  // Decoded length into `out`, 0 on failure.
  std::function<int64_t(ByteView in, std::span<uint8_t> out)> decode;
  std::function<std::optional<SealedBox>(AesGcmKey& key, ByteView plaintext,
                                         std::span<uint8_t> ciphertext)>
      seal;
  // True when the tag matched and `plaintext` holds the opened bytes.
  std::function<bool(AesGcmKey& key, const SealedBox& box, ByteView ciphertext,
                     std::span<uint8_t> plaintext)>
      open;
  std::function<std::optional<Digest>(ByteView data)> sha256;
};

// zlib, OpenSSL. The encoder keeps its state from call to call, so one set of
// codecs (and its copies) serves one pack at a time.
CPUPackCodecs systemCodecs();

struct CPUPackConfig {
  double window = 1.7;  // seconds per timed pass
  int64_t integerSteps = 250000;
  int64_t compressionBytes = 1048576;
  int64_t compressionCapacity = 1052672;
  int64_t plaintextBytes = 65536;
  int64_t hashBytes = 33554432;
  int64_t checkBytes = 262144;  // the self-checks' input
  int64_t checkCapacity = 266240;
  int64_t replaySteps = 1000;
  std::function<double()> clock = platform::now;
  CPUPackCodecs codecs = systemCodecs();
};

// `steps` steps of the integer kernel from `state`: one xorshift step, then
// the state plus itself shifted right by 17, all wrapping.
uint64_t integerMix(uint64_t state, int64_t steps);

// n bytes, each the low byte of the next xorshift state from `state`.
std::vector<uint8_t> xorshiftBytes(uint64_t state, int64_t n);

// n bytes, byte i being the low byte of i + seed.
std::vector<uint8_t> countingBytes(uint64_t seed, int64_t n);

// The encryption key: SHA-256 of the run seed's hexadecimal text.
Digest cpuPackAesKey(uint64_t seed);

// Integer, compression, AES-256-GCM and SHA-256 rates on one core, each over
// three timed passes, then four self-checks of the same code. An encryption
// unit is a seal and the SHA-256 of its whole ciphertext, both timed. A unit whose
// encode, seal or hash failed counts no work and feeds nothing. A failed
// self-check is written to standard error. Makes no progress reports.
CPUPackResults runCPUPack(uint64_t seed, const core::ProgressFn& progress,
                          const CPUPackConfig& config = {});

}  // namespace ostvale::extended
