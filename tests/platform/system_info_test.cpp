/*
 * Checks the functions that read system facts from a tree standing in for "/", using the laptop
 * fixture tree or a TempTree built file by file. Each function takes that root and returns an
 * empty string when nothing usable is found.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include "tests/platform/temp_tree.h"

namespace ostvale::platform {
namespace {

const std::string kLaptop = OSTVALE_TEST_DATA_DIR "/fixtures/laptop";

TEST(OsRelease, UnquotesValuesAsTheShellWould) {
  // The text covers backslash escapes inside double quotes, single quotes taken literally, an
  // empty value, and a key that only begins with NAME.
  std::string text =
      "NAME=\"Fedora Linux\"\nVERSION_ID=39\nVARIANT='Work \"station\"'\n"
      "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ there\"\nEMPTY=\nNAME_EXTRA=x\n";
  EXPECT_EQ(osReleaseValue(text, "NAME"), "Fedora Linux");
  EXPECT_EQ(osReleaseValue(text, "VERSION_ID"), "39");
  EXPECT_EQ(osReleaseValue(text, "VARIANT"), "Work \"station\"");
  EXPECT_EQ(osReleaseValue(text, "PRETTY_NAME"), "Say \"hi\" \\ there");
  EXPECT_EQ(osReleaseValue(text, "EMPTY"), "");
  // A key missing from the text gives the same empty string as EMPTY=.
  EXPECT_EQ(osReleaseValue(text, "ID"), "");
}

TEST(OsNameAndVersion, PrefersThePrettyNameThenNameAndVersion) {
  EXPECT_EQ(osNameAndVersion(kLaptop), "Ubuntu 24.04.1 LTS");

  testing::TempTree tree;
  EXPECT_EQ(osNameAndVersion(tree.root()), "");
  tree.write("usr/lib/os-release", "NAME=\"Arch Linux\"\n");
  EXPECT_EQ(osNameAndVersion(tree.root()), "Arch Linux");
  // Once etc/os-release exists it is read instead of usr/lib/os-release. With no PRETTY_NAME, NAME
  // and VERSION_ID are joined by one space.
  tree.write("etc/os-release", "NAME=Debian\nVERSION_ID=\"12\"\n");
  EXPECT_EQ(osNameAndVersion(tree.root()), "Debian 12");
}

TEST(SystemModel, ReadsTheFirmwareTables) {
  EXPECT_EQ(systemModelName(kLaptop), "XPS 13 9320");
  EXPECT_EQ(systemModelIdentifier(kLaptop), "0CW9KM");
  testing::TempTree tree;
  EXPECT_EQ(systemModelName(tree.root()), "");
  EXPECT_EQ(systemModelIdentifier(tree.root()), "");
}

TEST(StorageModel, TakesTheFirstDeviceThatNamesItsModel) {
  // loop0 has no device, nvme0n1's model is blank: sda is the first named.
  EXPECT_EQ(storageModel(kLaptop), "Samsung SSD 980 PRO 1TB");

  testing::TempTree tree;
  EXPECT_EQ(storageModel(tree.root()), "");
  // A device directory with only a vendor file names no model.
  tree.write("sys/block/vdb/device/vendor", "0x1af4\n");
  EXPECT_EQ(storageModel(tree.root()), "");
  tree.write("sys/block/sdb/device/model", "Second\n");
  tree.write("sys/block/nvme1n1/device/model", "First\n");
  // Of two named devices, nvme1n1, the first by name, wins. The model's trailing newline is
  // dropped.
  EXPECT_EQ(storageModel(tree.root()), "First");
}

}  // namespace
}  // namespace ostvale::platform
