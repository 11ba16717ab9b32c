#pragma once

namespace tavrin {

// Keeps the keys this process holds out of other hands: no core file to
// carry them away, no attaching of a debugger by the user's other programs
// (not dumpable), and no copy in swap where the system lets us lock memory.
struct ProcessHardening {
  enum class MemoryLock {
    locked,      // every page, now and later, once touched
    notAllowed,  // no CAP_IPC_LOCK and a finite RLIMIT_MEMLOCK: left unlocked
    failed,      // allowed, yet mlockall refused: left unlocked
  };

  bool notDumpable = false;
  bool noCoreFiles = false;
  MemoryLock memory = MemoryLock::notAllowed;

  // Call once at start-up, before any key is loaded. Says so on standard
  // error when the process stays dumpable or may write a core file; an
  // unlocked memory is not worth a word (it is the ordinary desktop case).
  // The windowed program leaves memory unlocked: Qt's QML engine reserves
  // its JavaScript stack in a way that locking every future page breaks.
  enum class Memory { lock, leave };
  static ProcessHardening apply(Memory memory = Memory::lock);
};

}  // namespace tavrin
