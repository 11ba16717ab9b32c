#pragma once

namespace tavrin {

// Keeps the keys this process holds out of other hands: no core file to
// carry them away, the pages that hold them locked and left out of any dump
// (LockedPages), and all memory locked where the system sets no limit.
//
// The process stays dumpable: the desktop portal identifies a caller by
// opening /proc/PID/root, which another process of the same user may not do
// once we are not, and it then refuses us input access.
struct ProcessHardening {
  enum class MemoryLock {
    locked,      // every page, now and later, once touched
    notAllowed,  // no CAP_IPC_LOCK and a finite RLIMIT_MEMLOCK: left unlocked
    failed,      // allowed, yet mlockall refused: left unlocked
  };

  bool noCoreFiles = false;
  bool keysLocked = false;  // the pages for key material are locked
  MemoryLock memory = MemoryLock::notAllowed;

  // Call once at start-up, before any key is loaded. Says so on standard
  // error when the process may write a core file or cannot lock its keys;
  // unlocked memory elsewhere is not worth a word (it is the ordinary
  // desktop case). The windowed program leaves the rest of its memory
  // unlocked: Qt's QML engine reserves its JavaScript stack in a way that
  // locking every future page breaks. Its keys are locked all the same.
  enum class Memory { lock, leave };
  static ProcessHardening apply(Memory memory = Memory::lock);
};

}  // namespace tavrin
