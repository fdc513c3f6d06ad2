// SPDX-License-Identifier: MIT
// Dutyport at the kernel's own paths. The tests build a stand-in
// /sys/class/pwm on a tmpfs inside a mount namespace of their own (for an
// ordinary user, inside a user namespace of its own as well), so the
// machine's sysfs is never touched; CTest runs every test in a process of
// its own, so the namespaces end with the test.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Dutyport.h"
#include "processes.h"
#include "stand_in_sysfs.h"

using pwm_testing::channel_dir;
using pwm_testing::chip_dir;
using pwm_testing::enter_private_sysfs;
using pwm_testing::kPwmClass;
using pwm_testing::open_descriptors;
using pwm_testing::printed_by;
using pwm_testing::put;
using pwm_testing::text;
using ::testing::Eq;
using ::testing::ExitedWithCode;

namespace {

void add_chip(unsigned chip) {
  std::filesystem::create_directories(chip_dir(chip));
  put(chip_dir(chip) + "/export", "");
}

void add_channel(unsigned chip, unsigned channel) {
  std::filesystem::create_directories(channel_dir(chip, channel));
  for (const char *attribute : {"polarity", "enable", "duty_cycle", "period"}) {
    put(channel_dir(chip, channel) + "/" + attribute, "");
  }
}

class SysfsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!enter_private_sysfs(why_not)) GTEST_SKIP() << why_not;
  }
};

struct Numbers {
  uint8_t chip;
  uint8_t channel;
};

void PrintTo(const Numbers &n, std::ostream *os) {
  *os << "chip " << unsigned{n.chip} << " channel " << unsigned{n.channel};
}

class DutyportAtSysfs : public SysfsTree, public ::testing::WithParamInterface<Numbers> {};

TEST_P(DutyportAtSysfs, WorksOnTheChannelsAttributes) {
  const Numbers n = GetParam();
  add_chip(n.chip);
  add_channel(n.chip, n.channel);
  const std::string attributes = channel_dir(n.chip, n.channel) + "/";
  const std::set<int> before = open_descriptors();

  std::unique_ptr<Dutyport_Base> port = std::make_unique<Dutyport>(n.chip, n.channel);
  EXPECT_EQ(text(chip_dir(n.chip) + "/export"), std::to_string(n.channel));

  const std::string printed = printed_by([&] {
    port->set_freq(50);
    EXPECT_TRUE(port->set_duty_cycle(1500000));
    port->set_polarity(Dutyport_Base::INVERSE);
    port->enable(true);
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(text(attributes + "period"), "20000000");
  EXPECT_EQ(text(attributes + "duty_cycle"), "1500000");
  EXPECT_EQ(text(attributes + "polarity"), "inversed");
  EXPECT_EQ(text(attributes + "enable"), "1");
  EXPECT_EQ(port->get_freq(), 50u);
  EXPECT_TRUE(port->is_enabled());
  EXPECT_EQ(port->get_polarity(), Dutyport_Base::INVERSE);

  std::filesystem::remove(attributes + "enable");
  EXPECT_EQ(printed_by([&] { port->enable(false); }),
            "LinuxDutyport: " + attributes + "enable Unable to disable\n");

  // Through the base pointer: both destructors run and the descriptor is
  // closed (under ASan a lost path text or a wrong delete fails the test).
  port.reset();
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(text(attributes + "duty_cycle"), "1500000") << "destruction writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Channels, DutyportAtSysfs,
                         ::testing::Values(Numbers{0, 1}, Numbers{255, 255}, Numbers{10, 0}),
                         [](const auto &info) {
                           return "Chip" + std::to_string(info.param.chip) + "Channel" +
                                  std::to_string(info.param.channel);
                         });

using DutyportAtSysfsDeathTest = SysfsTree;

TEST_F(DutyportAtSysfsDeathTest, ChannelThatDoesNotAppearEndsTheProcess) {
  add_chip(0);
  EXPECT_EXIT(Dutyport(0, 2), ExitedWithCode(1),
              Eq("LinuxDutyport:Unable to open file /sys/class/pwm/pwmchip0/pwm2/duty_cycle: "
                 "No such file or directory\n"));
  EXPECT_EQ(text(chip_dir(0) + "/export"), "2");
}

// find_chip on a stand-in class folder laid out as the kernel lays it out:
// pwmchipN, a folder or a link to one, whose device link points at the
// chip's device. Besides the chips it holds entries that only look like
// chips, chips without a readable device link, two chips of one device and
// chips numbered above 255.
class FindChip : public SysfsTree {
 protected:
  void SetUp() override {
    SysfsTree::SetUp();
    if (IsSkipped()) return;
    // The real layout: the class entry is a link into the device tree.
    const std::string chip_folder = "/sys/class/devices/platform/soc/1f00098000.pwm/pwm/pwmchip0";
    std::filesystem::create_directories(chip_folder);
    std::filesystem::create_directories(kPwmClass);
    std::filesystem::create_directory_symlink(chip_folder, chip_dir(0));
    std::filesystem::create_symlink("../../../1f00098000.pwm", chip_folder + "/device");

    add_chip_of_device("pwmchip1", "../../../pwm-gpio");
    add_chip_of_device("pwmchip2", "../../../pwm-gpio-extra");
    add_chip_of_device("pwmchip3", "../../../twin.pwm");
    add_chip_of_device("pwmchip7", "../../../other/twin.pwm");
    add_chip_of_device("pwmchip255", "../../../edge.pwm");
    add_chip_of_device("pwmchip256", "../../../high.pwm");
    add_chip_of_device("pwmchip99999999999999999999", "../../../huge.pwm");
    // A number that stops growing at 255 alone, and one that wraps round to 0.
    add_chip_of_device("pwmchip2550", "../../../tenfold.pwm");
    add_chip_of_device("pwmchip18446744073709551616", "../../../wrap.pwm");
    add_chip_of_device("pwmchip10", "bare.pwm");
    // As long as a link can be: PATH_MAX with the terminating zero.
    std::string longest = "/long.pwm";
    longest.insert(0, PATH_MAX - 1 - longest.size(), 'd');
    add_chip_of_device("pwmchip6", longest);

    for (const char *look_alike : {"pwmchip", "pwmchip08", "pwmchip9x", "pwmchip-1", "chip5",
                                   "pwmchip 4", "xpwmchip4", "pwmchiq3", "qwmchip3"}) {
      add_chip_of_device(look_alike, "../../../decoy.pwm");
    }
    // Chips whose device cannot be read as a link: none, a file, a folder.
    std::filesystem::create_directories(chip_dir(4));
    std::filesystem::create_directories(chip_dir(5));
    put(chip_dir(5) + "/device", "decoy.pwm");
    std::filesystem::create_directories(chip_dir(8) + "/device");
    put(kPwmClass + "/decoy.pwm", "");
  }

  static void add_chip_of_device(const std::string &entry, const std::string &target) {
    std::filesystem::create_directories(kPwmClass + "/" + entry);
    std::filesystem::create_symlink(target, kPwmClass + "/" + entry + "/device");
  }
};

struct ChipCase {
  const char *name;
  const char *device;  // null: no name at all
  int chip;
  const char *printed;  // after "LinuxDutyport: "
};

void PrintTo(const ChipCase &c, std::ostream *os) { *os << c.name; }

class FindChipByDevice : public FindChip, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(FindChipByDevice, GivesTheOneChipOfThatName) {
  const ChipCase &c = GetParam();
  const std::set<int> before = open_descriptors();
  int chip = -2;
  const std::string printed = printed_by([&] { chip = Dutyport::find_chip(c.device); });
  EXPECT_EQ(chip, c.chip);
  EXPECT_EQ(printed, c.printed[0] == '\0' ? "" : std::string("LinuxDutyport: ") + c.printed);
  EXPECT_EQ(open_descriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, FindChipByDevice,
    ::testing::Values(
        ChipCase{"ChipEntryThatIsALink", "1f00098000.pwm", 0, ""},
        ChipCase{"NameThatStartsAnother", "pwm-gpio", 1, ""},
        ChipCase{"NameThatGoesOn", "pwm-gpio-extra", 2, ""},
        ChipCase{"HighestChip", "edge.pwm", 255, ""}, ChipCase{"LinkOfOnePart", "bare.pwm", 10, ""},
        ChipCase{"LongestLink", "long.pwm", 6, ""},
        ChipCase{"TwoChips", "twin.pwm", -1,
                 "/sys/class/pwm More than one chip of device twin.pwm\n"},
        ChipCase{"ChipAbove255", "high.pwm", -1,
                 "/sys/class/pwm/pwmchip256 Chip number of device high.pwm above 255\n"},
        ChipCase{"ChipNumberPastAnyInteger", "huge.pwm", -1,
                 "/sys/class/pwm/pwmchip99999999999999999999 Chip number of device huge.pwm "
                 "above 255\n"},
        ChipCase{"ChipTenfold255", "tenfold.pwm", -1,
                 "/sys/class/pwm/pwmchip2550 Chip number of device tenfold.pwm above 255\n"},
        ChipCase{"ChipTwoToThe64", "wrap.pwm", -1,
                 "/sys/class/pwm/pwmchip18446744073709551616 Chip number of device wrap.pwm "
                 "above 255\n"},
        ChipCase{"OnlyEntriesThatAreNoChips", "decoy.pwm", -1,
                 "/sys/class/pwm No chip of device decoy.pwm\n"},
        ChipCase{"PartOfANameOnly", "pwm", -1, "/sys/class/pwm No chip of device pwm\n"},
        ChipCase{"FolderOfTheLink", "other", -1, "/sys/class/pwm No chip of device other\n"},
        ChipCase{"NameWithASlash", "other/twin.pwm", -1,
                 "/sys/class/pwm No chip of device other/twin.pwm\n"},
        ChipCase{"Dot", ".", -1, "/sys/class/pwm No chip of device .\n"},
        ChipCase{"EmptyName", "", -1, "/sys/class/pwm No device name given\n"},
        ChipCase{"NoName", nullptr, -1, "/sys/class/pwm No device name given\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FindChip, NameLongerThanAnyLink) {
  const std::string name(5000, 'x');
  int chip = -2;
  EXPECT_EQ(printed_by([&] { chip = Dutyport::find_chip(name.c_str()); }),
            "LinuxDutyport: /sys/class/pwm No chip of device " + name + "\n");
  EXPECT_EQ(chip, -1);
}

TEST_F(SysfsTree, FindChipWithoutAClassFolderToList) {
  for (const bool as_file : {false, true}) {
    SCOPED_TRACE(as_file ? "a file" : "missing");
    if (as_file) put(kPwmClass, "");
    const std::set<int> before = open_descriptors();
    int chip = -2;
    EXPECT_EQ(printed_by([&] { chip = Dutyport::find_chip("pwm-gpio"); }),
              "LinuxDutyport: /sys/class/pwm Unable to list chips\n");
    EXPECT_EQ(chip, -1);
    EXPECT_EQ(open_descriptors(), before);
  }
}

}  // namespace
