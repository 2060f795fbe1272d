#include "app/fmplay/terminal.h"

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
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_redraw = 0;
bool g_haveSaved = false;     // termios saved (stdin is a terminal)
bool g_cursorHidden = false;  // stdout is a terminal and the cursor is hidden
struct termios g_saved {};
struct termios g_raw {};

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

// Only async-signal-safe calls here: it also runs inside signal handlers.
void restoreTerminal() {
  if (g_haveSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
  if (g_cursorHidden) (void)!::write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
}

void takeTerminal() {
  if (g_haveSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_raw);
  if (g_cursorHidden) (void)!::write(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1);
}

void onStopSignal(int) { g_stop = 1; }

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
  takeTerminal();
  std::signal(SIGTSTP, onSuspend);
  g_redraw = 1;
}

void restoreAtExit() { restoreTerminal(); }

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

Terminal::Terminal() {
  keysTty_ = isatty(STDIN_FILENO);
  displayTty_ = isatty(STDOUT_FILENO);
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      utf8_ = std::strstr(v, "UTF-8") || std::strstr(v, "utf8") || std::strstr(v, "UTF8") ||
              std::strstr(v, "utf-8");
      break;
    }
  }
  g_stop = 0;
  if (keysTty_ && tcgetattr(STDIN_FILENO, &g_saved) == 0) {
    g_raw = g_saved;
    // Keys come one at a time and unechoed; Ctrl+C still raises SIGINT.
    g_raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    g_raw.c_cc[VMIN] = 0;
    g_raw.c_cc[VTIME] = 0;
    g_haveSaved = true;
  }
  g_cursorHidden = displayTty_;
  std::atexit(restoreAtExit);
  for (int s : kFatalSignals) std::signal(s, onFatalSignal);
  for (int s : kStopSignals) std::signal(s, onStopSignal);
  if (g_haveSaved || g_cursorHidden) {
    std::signal(SIGTSTP, onSuspend);
    std::signal(SIGCONT, onContinue);
  }
  takeTerminal();
}

Terminal::~Terminal() {
  restoreTerminal();
  for (int s : kFatalSignals) std::signal(s, SIG_DFL);
  for (int s : kStopSignals) std::signal(s, SIG_DFL);
  std::signal(SIGTSTP, SIG_DFL);
  std::signal(SIGCONT, SIG_DFL);
  g_haveSaved = false;
  g_cursorHidden = false;
}

int Terminal::columns() {
  winsize ws{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

bool Terminal::stopRequested() { return g_stop != 0; }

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
  if (!keysOpen_) {
    if (timeoutMs > 0) ::poll(nullptr, 0, timeoutMs);
    return kNone;
  }
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return kNone;
  unsigned char buf[64];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) {
    if (n == 0 || errno != EINTR) keysOpen_ = false;  // end of input: no more keys
    return kNone;
  }
  Key key = kNone;
  for (ssize_t i = 0; i < n; ++i) {
    const unsigned char c = buf[i];
    if (c == 0x1B) {
      // Esc alone stops; Esc [ ... or Esc O ... is a cursor or function key, skipped.
      if (i + 1 < n && (buf[i + 1] == '[' || buf[i + 1] == 'O')) {
        i += 2;
        while (i < n && !(buf[i] >= 0x40 && buf[i] <= 0x7E)) ++i;
        continue;
      }
      return kStop;
    }
    if (c == 'q' || c == 'Q' || c == 0x03) return kStop;
    if (c == 'f' || c == 'F') key = kFade;
    if (c == ' ' && key == kNone) key = kPause;
  }
  return key;
}

}  // namespace fmplay
