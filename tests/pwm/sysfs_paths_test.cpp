// Dutyport at the kernel's own paths. The tests build a stand-in
// /sys/class/pwm on a tmpfs inside a mount namespace of their own, so the
// machine's sysfs is never touched; CTest runs every test in a process of
// its own, so the namespace ends with the test.
#include <cerrno>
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

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Dutyport.h"
#include "processes.h"

using pwm_testing::open_descriptors;
using pwm_testing::printed_by;
using ::testing::Eq;
using ::testing::ExitedWithCode;

namespace {

const std::string kPwmClass = "/sys/class/pwm";

std::string chip_dir(unsigned chip) { return kPwmClass + "/pwmchip" + std::to_string(chip); }

std::string channel_dir(unsigned chip, unsigned channel) {
  return chip_dir(chip) + "/pwm" + std::to_string(channel);
}

void put(const std::string &path, const std::string &text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

std::string text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Fills in why when the stand-in tree cannot be built here.
bool enter_private_sysfs(std::string &why_not) {
  if (geteuid() != 0) {
    why_not = "needs root to mount a stand-in /sys/class in a private mount namespace";
    return false;
  }
  if (unshare(CLONE_NEWNS) != 0) {
    why_not = std::string("cannot unshare the mount namespace: ") + std::strerror(errno);
    return false;
  }
  // Without this a mount below could propagate to the machine's own tree.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_not = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return false;
  }
  if (mount("pwm-test", "/sys/class", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    why_not = std::string("cannot mount a tmpfs on /sys/class: ") + std::strerror(errno);
    return false;
  }
  return true;
}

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

}  // namespace
