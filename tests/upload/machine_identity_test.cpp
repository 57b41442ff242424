/*
 * Tests the machine identity helpers: compute hashes the first usable hardware value found under a
 * given root together with a salt, ComputedOnce runs its function once however many threads ask,
 * randomNonce draws 32 lowercase hex digits, and diskSizeClass and systemDiskGB turn a byte count
 * or a volume into a size class. Each identity case writes its files into a fresh TempTree, so no
 * file from one case is seen by the next.
 */
#include "upload/machine_identity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "tests/platform/temp_tree.h"

namespace ostvale::upload {
namespace {

// Passing this salt explicitly makes each expected digest depend only on it and on the files the
// case writes.
constexpr const char* kSalt = "test-machine-identity-salt:";

TEST(MachineIdentity, HashesTheFirstHardwareValueFoundWithTheSalt) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    const char* expected;  // first 32 hex digits of SHA-256(salt + value), worked out apart
  };
  const std::pair<const char*, const char*> machineId{"etc/machine-id",
                                                      "4f2a9c1e7b3d4e5fa6b7c8d9e0f1a2b3\n"};
  const std::pair<const char*, const char*> dbusId{"var/lib/dbus/machine-id",
                                                   "9b8a7f6e5d4c3b2a19080706050403f2\n"};
  const std::pair<const char*, const char*> uuid{"sys/class/dmi/id/product_uuid",
                                                 "4C4C4544-0042-3510-8048-B2C04F4E4D32\n"};
  const std::pair<const char*, const char*> host{"proc/sys/kernel/hostname", "  build-host \n"};
  const std::pair<const char*, const char*> board{"sys/class/dmi/id/board_name",
                                                  "Standard PC (Q35 + ICH9, 2009)\n"};
  // The cases fix the lookup order: machine-id, then the D-Bus copy, then the product UUID, then
  // the host name, then the board name. A machine-id reading "uninitialized" or empty is passed
  // over, so the "D-Bus copy" and the "uninitialised machine-id is skipped" cases expect the same
  // digest. An empty root still yields 32 hex digits, so compute never returns an empty id.
  const Case cases[] = {
      {"machine-id first", {machineId, dbusId, uuid, host}, "ae99640a852323f9f18bde8676696369"},
      {"D-Bus copy", {dbusId, uuid, host}, "4a8e6c31a74f7a6a521cd3ed4e67ec12"},
      {"uninitialised machine-id is skipped",
       {{"etc/machine-id", "uninitialized\n"}, dbusId},
       "4a8e6c31a74f7a6a521cd3ed4e67ec12"},
      {"product UUID", {{"etc/machine-id", ""}, uuid, host}, "6036cd4ccdc5d3c8197e88bcbebbb07c"},
      {"host name, trimmed", {host, board}, "e0ed49c5f6066c2d6e5d49d0046a0da7"},
      {"board name", {board}, "72418c5038512e75be1082e03e951efb"},
      {"nothing at all", {}, "eb01b503717ba03f248ec21674d93f42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ostvale::testing::TempTree root;
    for (const auto& [path, text] : c.files) root.write(path, text);
    // compute takes the root to search, which lets the test point every lookup at the temporary
    // tree instead of this machine.
    EXPECT_EQ(MachineIdentity::compute(root.root(), kSalt), c.expected);
  }
}

TEST(MachineIdentity, IsComputedOnceForAllThreads) {
  std::atomic<int> computations{0};
  ComputedOnce once([&] {
    const int n = ++computations;
    // Long enough for the other threads to ask while this one computes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return "computation " + std::to_string(n);
  });
  std::vector<const std::string*> seen(8);
  // The latch holds all eight threads until each has arrived, so they all call get() while the
  // first computation is still sleeping.
  std::latch start(static_cast<std::ptrdiff_t>(seen.size()));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // The address is kept rather than the text, so the checks below prove every thread got the
      // very same string object.
      seen[i] = &once.get();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(computations, 1);
  for (const std::string* text : seen) {
    EXPECT_EQ(text, seen[0]);
    EXPECT_EQ(*text, "computation 1");
  }

  // The program's identifier is such a value, computed from this machine.
  const std::string& id = MachineIdentity::id();
  // id() hands back a reference to one string, so two calls give the same address.
  EXPECT_EQ(&MachineIdentity::id(), &id);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
  // compute() with no arguments reads this machine, and id() is expected to equal it.
  EXPECT_EQ(id, MachineIdentity::compute());
}

TEST(RandomNonce, Is32LowercaseHexDigitsAndNeverRepeats) {
  std::set<std::string> nonces;
  for (int i = 0; i < 1000; ++i) {
    std::string nonce = randomNonce();
    ASSERT_TRUE(std::regex_match(nonce, std::regex("[0-9a-f]{32}"))) << nonce;
    nonces.insert(nonce);
  }
  // A set of 1000 entries means none of the 1000 draws repeated.
  EXPECT_EQ(nonces.size(), 1000u);
}

TEST(DiskSizeClass, FollowsTheClassTable) {
  // Each pair is bytes and expected class. A class is the smallest one not below the size, so
  // exactly 64 GB stays 64 while one byte more gives 128; above 512 the classes are decimal
  // thousands, and past 16000 the step is 1000, so 16,000.5 GB gives 17000. Any positive size is
  // at least 64; zero or a negative size gives 1.
  const std::pair<int64_t, int64_t> cases[] = {
      {63'000'000'000, 64},
      {64'000'000'000, 64},
      {64'000'000'001, 128},
      {128'000'000'000, 128},
      {255'000'000'000, 256},
      {494'400'000'000, 512},
      {512'000'000'001, 1000},
      {1'000'000'000'000, 1000},
      {1'000'000'000'001, 2000},
      {3'999'000'000'000, 4000},
      {7'500'000'000'000, 8000},
      {16'000'000'000'000, 16000},
      {16'000'500'000'000, 17000},
      {24'000'000'000'000, 24000},
      {1, 64},
      {0, 1},
      {-5, 1},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(diskSizeClass(bytes), expected) << bytes << " bytes";
  }
}

TEST(DiskSizeClass, SystemVolumeHasAClassAndAMissingOneGivesOne) {
  int64_t root = systemDiskGB();
  EXPECT_GE(root, 64);
  // A volume that cannot be read gives 1, the same class as a zero size.
  EXPECT_EQ(systemDiskGB("/no/such/volume"), 1);
}

}  // namespace
}  // namespace ostvale::upload
