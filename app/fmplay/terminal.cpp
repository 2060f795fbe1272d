#include "app/fmplay/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace fmplay {
namespace {

// What the signal handlers need, set up before any of them is installed.
volatile sig_atomic_t g_redraw = 0;
int g_keysTty = -1;                  // the terminal the keys come from, its modes saved
bool g_displayTty = false;           // stdout is a terminal: the cursor is hidden while we have it
volatile sig_atomic_t g_rawSet = 0;  // the keys' terminal is in our mode now
volatile sig_atomic_t g_cursorHidden = 0;
struct termios g_saved {};
struct termios g_raw {};

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

// Whether this process's group is the foreground of the terminal on `fd`. Only then may it
// change the terminal's modes or read from it without being stopped.
bool inForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Only async-signal-safe calls here and in takeTerminal: they also run in signal handlers.
void restoreTerminal() {
  if (g_rawSet && inForeground(g_keysTty)) tcsetattr(g_keysTty, TCSAFLUSH, &g_saved);
  g_rawSet = 0;
  if (g_cursorHidden) (void)!::write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
  g_cursorHidden = 0;
}

void takeTerminal() {
  if (g_keysTty >= 0 && !g_rawSet && inForeground(g_keysTty) &&
      tcsetattr(g_keysTty, TCSAFLUSH, &g_raw) == 0)
    g_rawSet = 1;
  if (g_displayTty && !g_cursorHidden && inForeground(STDOUT_FILENO)) {
    (void)!::write(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1);
    g_cursorHidden = 1;
  }
}

void onFatalSignal(int sig) {
  restoreTerminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onSuspend(int) {
  restoreTerminal();
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
}

void onContinue(int) {
  takeTerminal();  // only if the job was resumed in the foreground (fg, not bg)
  std::signal(SIGTSTP, onSuspend);
  g_redraw = 1;
}

void restoreAtExit() { restoreTerminal(); }

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

}  // namespace

Terminal::Terminal(bool keysFromControllingTerminal) {
  if (keysFromControllingTerminal) {
    keysFd_ = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
    ownKeysFd_ = keysFd_ >= 0;
    keysOpen_ = ownKeysFd_;  // no terminal: no keys
  }
  keysTty_ = keysFd_ >= 0 && isatty(keysFd_);
  displayTty_ = isatty(STDOUT_FILENO);
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      utf8_ = std::strstr(v, "UTF-8") || std::strstr(v, "utf8") || std::strstr(v, "UTF8") ||
              std::strstr(v, "utf-8");
      break;
    }
  }
  g_keysTty = -1;
  if (keysTty_ && tcgetattr(keysFd_, &g_saved) == 0) {
    g_raw = g_saved;
    // Keys come one at a time and unechoed; Ctrl+C still raises SIGINT.
    g_raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    g_raw.c_cc[VMIN] = 0;
    g_raw.c_cc[VTIME] = 0;
    g_keysTty = keysFd_;
  }
  g_displayTty = displayTty_;
  std::atexit(restoreAtExit);
  for (int s : kFatalSignals) std::signal(s, onFatalSignal);
  if (g_keysTty >= 0 || g_displayTty) {
    std::signal(SIGTSTP, onSuspend);
    std::signal(SIGCONT, onContinue);
  }
  takeTerminal();
}

Terminal::~Terminal() {
  restoreTerminal();
  for (int s : kFatalSignals) std::signal(s, SIG_DFL);
  std::signal(SIGTSTP, SIG_DFL);
  std::signal(SIGCONT, SIG_DFL);
  g_keysTty = -1;
  g_displayTty = false;
  if (ownKeysFd_) ::close(keysFd_);
}

bool Terminal::display() {
  if (!displayTty_ || !inForeground(STDOUT_FILENO)) return false;
  if (!g_cursorHidden) {  // just come to the foreground
    takeTerminal();
    g_redraw = 1;
  }
  return true;
}

int Terminal::columns() {
  winsize ws{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

int Terminal::rows() {
  winsize ws{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}

void Terminal::restoreFromSignal() { restoreTerminal(); }

bool Terminal::takeRedrawRequest() {
  if (!g_redraw) return false;
  g_redraw = 0;
  return true;
}

void Terminal::write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

Terminal::Key Terminal::readKey(int timeoutMs) {
  // A background job that reads its terminal is stopped: its keys wait for the foreground.
  if (!keysOpen_ || (keysTty_ && !inForeground(keysFd_))) {
    if (timeoutMs > 0) ::poll(nullptr, 0, timeoutMs);
    return vpcrun::LiveKeys::kNone;
  }
  if (keysTty_ && !g_rawSet) takeTerminal();
  // Everything typed so far comes in at once (within a bound), so that a stop behind a burst
  // is seen now and not after every key before it.
  for (int reads = 0; reads < 64; ++reads) {
    pollfd p{keysFd_, POLLIN, 0};
    if (::poll(&p, 1, keys_.empty() && reads == 0 ? timeoutMs : 0) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(keysFd_, buf, sizeof buf);
    if (n <= 0) {
      if (n == 0 || errno != EINTR) keysOpen_ = false;  // end of input: no more keys
      break;
    }
    keys_.add(std::string_view(buf, static_cast<size_t>(n)));
  }
  return keys_.next();
}

}  // namespace fmplay
