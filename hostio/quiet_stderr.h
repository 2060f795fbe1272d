// System libraries that write their own diagnostics to standard error while they look for a
// device (alsa-lib a dozen lines when there is no sound card, the Wayland client library a
// line when there is no session): the user gets one line of ours instead. While one of these
// lives, standard error goes nowhere.
#pragma once

namespace hostio {

class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace hostio
