// SPDX-License-Identifier: MIT
// What a host's include path holds of ours: the three headers under their
// folder, and no bare or inner name that could meet one of the host's.
#include <cstdio>

#include <dutyport/Dutyport.h>
#include <dutyport/Dutyport_Waveform.h>
#include <dutyport/file_util.h>

#if __has_include(<file_util.h>) || __has_include(<Dutyport.h>) || \
    __has_include(<Dutyport_Waveform.h>)
#error "a bare header name of ours is on the host's include path"
#endif
#if __has_include(<diagnostic.h>) || __has_include(<file_util_detail.h>) || \
    __has_include(<pwm_class.h>) || __has_include(<pwm_chardev.h>)
#error "an inner header of ours is on the host's include path"
#endif

int main() {
  std::printf("%u ns at 50 Hz\n", static_cast<unsigned>(hz_to_nsec(50)));
  return 0;
}
