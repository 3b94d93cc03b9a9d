#pragma once
// The installer's answer to DOS critical errors: the "SYSTEM ERROR" dialog. It runs
// inside the failing DOS call and uses no DOS service itself.
#include <cstdint>

#include "install/flow/session.h"
#include "platform/machine.h"

namespace install {

// Shows the dialog for a critical-error code; gives 1 (retry) or 0 (stop) and
// leaves that answer as the one critical fact.
int critical_dialog(Session& s, uint8_t error_code, int kind, int drive);

// The interrupt handler: turns DOS's registers into code, kind and drive, runs the
// dialog with Ctrl-Break polled, and answers retry or fail.
platform::CriticalAnswer critical_error_handler(Session& s, const platform::CriticalErrorInfo& info);

// Installs the handler for its lifetime and puts the previous one back after.
class CriticalHandlerScope {
 public:
  explicit CriticalHandlerScope(Session& s);
  ~CriticalHandlerScope();
  CriticalHandlerScope(const CriticalHandlerScope&) = delete;
  CriticalHandlerScope& operator=(const CriticalHandlerScope&) = delete;

 private:
  platform::Machine& machine_;
  platform::CriticalHandler previous_;
};

}  // namespace install
