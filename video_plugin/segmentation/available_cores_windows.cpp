/*
 * Counts the set bits of the process's affinity mask; if that query fails or gives zero, takes the
 * system's processor count, at least 1.
 */
#include "segmentation/available_cores.h"

#include <windows.h>

#include <bitset>

namespace omvia {

int AvailableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace omvia
