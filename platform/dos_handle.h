#pragma once
// A DOS file handle closed however the code holding it ends. Such closes are quiet: on
// those paths a failed close has nothing to add to what the caller already says.
#include "platform/dos.h"
#include "platform/dos_error.h"

namespace platform {

// Closes handle when it is open and marks it closed; a close that fails is passed over.
inline void close_quietly(Dos& dos, int& handle) {
  if (handle < 0) return;
  try {
    dos.close(handle);
  } catch (const DosError&) {
  }
  handle = -1;
}

class DosHandle {
 public:
  DosHandle(Dos& dos, int handle) : dos_(dos), handle_(handle) {}
  ~DosHandle() { close_quietly(dos_, handle_); }
  DosHandle(const DosHandle&) = delete;
  DosHandle& operator=(const DosHandle&) = delete;
  int get() const { return handle_; }

 private:
  Dos& dos_;
  int handle_;
};

}  // namespace platform
