/*
 * Tests the readers of host state that look under a root directory: CPU ticks, power source,
 * thermal state and low-power mode, plus the file-system type and free-space queries. Most checks
 * use the laptop fixture tree or a TempTree built file by file, so each rule is shown by adding
 * one file and watching the answer change. A few calls pass no root and read the running machine.
 */
#include "platform/host_state.h"

#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "tests/platform/temp_tree.h"

namespace ostvale::platform {
namespace {

const std::string kLaptop = OSTVALE_TEST_DATA_DIR "/fixtures/laptop";

TEST(CpuTicks, ReadsTheHostLineOfProcStat) {
  auto ticks = readCpuTicks(kLaptop);
  ASSERT_TRUE(ticks.has_value());
  EXPECT_EQ(ticks->user, 8052u);
  EXPECT_EQ(ticks->nice, 12u);
  EXPECT_EQ(ticks->system, 2516u);
  EXPECT_EQ(ticks->idle, 295498u);

  testing::TempTree tree;
  // An empty tree has no proc/stat, so there is no answer.
  EXPECT_FALSE(readCpuTicks(tree.root()).has_value());
  // The cpu0 per-core line is not the host line. The host "cpu" line holds a non-numeric field,
  // which makes the whole read fail.
  tree.write("proc/stat", "cpu0 1 2 3 4\ncpu  1 2 x 4\n");
  EXPECT_FALSE(readCpuTicks(tree.root()).has_value());
  EXPECT_TRUE(readCpuTicks().has_value());
}

TEST(PowerSource, MainsOnlineWinsThenADischargingBattery) {
  EXPECT_EQ(powerSource(kLaptop), "ac");  // mains online and a discharging battery

  testing::TempTree tree;
  // With no power supplies at all, the source is unknown.
  EXPECT_EQ(powerSource(tree.root()), "unknown");
  tree.write("sys/class/power_supply/BAT0/type", "Battery\n");
  tree.write("sys/class/power_supply/BAT0/status", "Charging\n");
  tree.write("sys/class/power_supply/AC/type", "Mains\n");
  tree.write("sys/class/power_supply/AC/online", "0\n");
  // A charging battery with the mains offline is neither source.
  EXPECT_EQ(powerSource(tree.root()), "unknown");
  tree.write("sys/class/power_supply/BAT0/status", "Discharging\n");
  // A discharging battery with no supply online reads as battery.
  EXPECT_EQ(powerSource(tree.root()), "battery");
  tree.write("sys/class/power_supply/ucsi-source-psy-1/type", "USB\n");
  tree.write("sys/class/power_supply/ucsi-source-psy-1/online", "1\n");
  // An online supply of another type, here USB, counts as mains and wins over the discharging
  // battery.
  EXPECT_EQ(powerSource(tree.root()), "ac");
}

TEST(ThermalState, TheHighestTripReachedInAnyZone) {
  EXPECT_EQ(thermalState(kLaptop), "fair");  // past passive, below critical

  struct Case {
    const char* temp;
    const char* state;
  } cases[] = {
      {"40000", "nominal"}, {"85000", "fair"}, {"95000", "serious"}, {"110000", "critical"}};
  for (const auto& c : cases) {
    testing::TempTree tree;
    std::string zone = "sys/class/thermal/thermal_zone3/";
    tree.write(zone + "temp", c.temp);
    tree.write(zone + "trip_point_0_type", "passive");
    tree.write(zone + "trip_point_0_temp", "80000");
    tree.write(zone + "trip_point_1_type", "hot");
    tree.write(zone + "trip_point_1_temp", "90000");
    tree.write(zone + "trip_point_2_type", "critical");
    tree.write(zone + "trip_point_2_temp", "100000");
    // A cooler zone never lowers the state of a hotter one.
    tree.write("sys/class/thermal/thermal_zone0/temp", "30000");
    // This zone is far below its only trip, so if zones were averaged or overwritten, the hotter
    // zone's state would be lost.
    tree.write("sys/class/thermal/thermal_zone0/trip_point_0_type", "critical");
    tree.write("sys/class/thermal/thermal_zone0/trip_point_0_temp", "120000");
    EXPECT_EQ(thermalState(tree.root()), c.state) << c.temp;
  }
}

TEST(ThermalState, UnknownWithoutAZoneThatHasTrips) {
  testing::TempTree tree;
  EXPECT_EQ(thermalState(tree.root()), "unknown");
  // A zone without trip points does not count.
  tree.write("sys/class/thermal/thermal_zone0/temp", "99000");  // no trips
  tree.write("sys/class/thermal/thermal_zone1/temp", "99000");
  // Active trips, for fans, are not used for the state.
  tree.write("sys/class/thermal/thermal_zone1/trip_point_0_type", "active");  // fans only
  tree.write("sys/class/thermal/thermal_zone1/trip_point_0_temp", "50000");
  tree.write("sys/class/thermal/thermal_zone2/temp", "99000");
  tree.write("sys/class/thermal/thermal_zone2/trip_point_0_type", "critical");  // disabled
  // A trip temperature of 0 is treated as disabled.
  tree.write("sys/class/thermal/thermal_zone2/trip_point_0_temp", "0");
  EXPECT_EQ(thermalState(tree.root()), "unknown");
}

TEST(LowPowerMode, FollowsThePlatformProfile) {
  EXPECT_TRUE(lowPowerMode(kLaptop));
  testing::TempTree tree;
  EXPECT_FALSE(lowPowerMode(tree.root()));
  // A balanced profile is not low power; only the fixture's profile is.
  tree.write("sys/firmware/acpi/platform_profile", "balanced\n");
  EXPECT_FALSE(lowPowerMode(tree.root()));
}

TEST(FileSystems, TellsMemoryFromDiskAndMeasuresSpace) {
  // Cross-checked against the mount table where /dev/shm is a tmpfs mount.
  auto mounts = readTextFile("/", "proc/self/mounts").value_or("");
  // The memory check only runs where /dev/shm really is tmpfs.
  if (mounts.find(" /dev/shm tmpfs ") != std::string::npos) {
    EXPECT_EQ(isMemoryFileSystem("/dev/shm"), true);
  }
  EXPECT_EQ(isMemoryFileSystem("/proc"), false);
  // An unreachable path gives no answer at all, which is different from false.
  EXPECT_FALSE(isMemoryFileSystem("/no/such/dir").has_value());
  EXPECT_TRUE(availableBytes("/").has_value());
  EXPECT_FALSE(availableBytes("/no/such/dir").has_value());
}

}  // namespace
}  // namespace ostvale::platform
