#include "app/ProcessHardening.h"

#include "protocol/LockedPages.h"

#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavrin {

namespace {

bool hasEffectiveCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// Without the capability, MCL_FUTURE holds every later mapping to
// RLIMIT_MEMLOCK (8 MiB on a usual desktop): allocations would start to fail
// once the limit is reached. So all memory is locked only where no limit
// applies.
bool mayLockAllMemory() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY) return true;
  return hasEffectiveCapability(CAP_IPC_LOCK);
}

ProcessHardening::MemoryLock lockMemory() {
  if (!mayLockAllMemory()) return ProcessHardening::MemoryLock::notAllowed;
  // MCL_ONFAULT locks each page when it is first touched, instead of filling
  // every thread stack and reserved heap at once.
  if (::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0) return ProcessHardening::MemoryLock::locked;
  ::munlockall();
  return ProcessHardening::MemoryLock::failed;
}

void warn(const char* what, int error) {
  std::fprintf(stderr, "tavrin-receiver: warning: %s: %s\n", what, std::strerror(error));
}

}  // namespace

ProcessHardening ProcessHardening::apply(Memory memory) {
  ProcessHardening result;
  const rlimit noCore{0, 0};
  result.noCoreFiles = ::setrlimit(RLIMIT_CORE, &noCore) == 0;
  if (!result.noCoreFiles) warn("could not turn core files off", errno);
  result.keysLocked = LockedPages::reserve();
  if (!result.keysLocked) warn("could not lock the memory that holds keys; they may reach swap", ENOMEM);
  if (memory == Memory::lock) {
    result.memory = lockMemory();
  }
  return result;
}

}  // namespace tavrin
