// Watches the X screen for the benchmarks, polling the root window's pixels about every half
// millisecond, so that what is measured is what a user sees.
//
//   screen_probe launch <checks> [timeout-ms] -- <program> [args...]
//     Starts the program and waits until every check holds; prints "painted <ms> <pid>", then
//     keeps the program running until its standard input ends, and ends the program.
//     <checks>: comma-separated x:y:=rrggbb (the pixel has that colour) or x:y:~rrggbb (it has
//     any other colour).
//   screen_probe press <count> <x,y,w,h>[;x,y,w,h...] <ax,ay> <bx,by>
//     Presses the primary button at a, then b, then a... (<count> presses, each once the watched
//     rectangles have been still for a while), and prints "press <ms> [<ms>...]" for each: the
//     time from the press to the first change inside each rectangle, or "timeout" after 20 s.
//   screen_probe answer <x,y,w,h> <x,y> <quiet-ms>
//     Presses once at x,y and prints "answer <ms>": the time from the press to the last change
//     inside the rectangle before it stayed still for <quiet-ms> (a page that is still loading
//     may change it first and answer the press later), or "answer timeout" after 60 s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void nap() { std::this_thread::sleep_for(std::chrono::microseconds(500)); }

struct Check {
  int x, y;
  unsigned rgb;
  bool equal;
};

std::vector<Check> parse_checks(const std::string& text) {
  std::vector<Check> checks;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    Check c{};
    char op = 0;
    if (std::sscanf(item.c_str(), "%d:%d:%c%x", &c.x, &c.y, &op, &c.rgb) != 4 ||
        (op != '=' && op != '~')) {
      std::fprintf(stderr, "screen_probe: bad check '%s'\n", item.c_str());
      std::exit(2);
    }
    c.equal = op == '=';
    checks.push_back(c);
    at = end + 1;
  }
  return checks;
}

unsigned pixel_at(Display* display, Window root, int x, int y) {
  XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xffffffff;
  const unsigned value = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return value;
}

bool checks_hold(Display* display, Window root, const std::vector<Check>& checks) {
  for (const Check& c : checks)
    if ((pixel_at(display, root, c.x, c.y) == c.rgb) != c.equal) return false;
  return true;
}

int launch(Display* display, Window root, const std::vector<Check>& checks, double timeout_ms,
           char** argv) {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv);
    std::perror("screen_probe: exec");
    _exit(127);
  }
  bool painted = false;
  while (ms_since(start) < timeout_ms) {
    if (checks_hold(display, root, checks)) {
      painted = true;
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::printf("ended %d\n", child);
      return 1;
    }
    nap();
  }
  if (painted) {
    std::printf("painted %.2f %d\n", ms_since(start), child);
  } else {
    std::printf("timeout %d\n", child);
  }
  std::fflush(stdout);
  if (painted) {
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  }
  kill(child, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) return painted ? 0 : 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return painted ? 0 : 1;
}

struct Rect {
  int x, y, w, h;
};

class Grab {
 public:
  Grab(Display* display, Window root, Rect r) : display_(display), root_(root), r_(r) {}
  std::string take() {
    XImage* image = XGetImage(display_, root_, r_.x, r_.y, r_.w, r_.h, AllPlanes, ZPixmap);
    if (!image) return {};
    std::string bytes(image->data, static_cast<size_t>(image->bytes_per_line) * r_.h);
    XDestroyImage(image);
    return bytes;
  }

 private:
  Display* display_;
  Window root_;
  Rect r_;
};

// Waits until the rectangle has not changed for `still_ms`; answers its pixels.
std::string settle(Grab& grab, double still_ms, double limit_ms) {
  const auto start = Clock::now();
  std::string last = grab.take();
  auto since = Clock::now();
  while (ms_since(since) < still_ms && ms_since(start) < limit_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string now = grab.take();
    if (now != last) {
      last = std::move(now);
      since = Clock::now();
    }
  }
  return last;
}

int press(Display* display, Window root, int count, const std::vector<Rect>& watch, int ax, int ay,
          int bx, int by) {
  std::vector<Grab> grabs;
  for (const Rect& r : watch) grabs.emplace_back(display, root, r);
  for (int i = 0; i < count; ++i) {
    const int x = i % 2 ? bx : ax, y = i % 2 ? by : ay;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    std::vector<std::string> before;
    for (Grab& g : grabs) before.push_back(settle(g, 300, 10000));
    const auto start = Clock::now();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    std::vector<double> changed(grabs.size(), -1);
    size_t pending = grabs.size();
    while (pending && ms_since(start) < 20000) {
      for (size_t k = 0; k < grabs.size(); ++k) {
        if (changed[k] < 0 && grabs[k].take() != before[k]) {
          changed[k] = ms_since(start);
          --pending;
        }
      }
      nap();
    }
    std::printf("press");
    for (double ms : changed) {
      if (ms < 0) {
        std::printf(" timeout");
      } else {
        std::printf(" %.2f", ms);
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

int answer(Display* display, Window root, Rect watch, int x, int y, double quiet_ms) {
  Grab grab(display, root, watch);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  std::string last = grab.take();
  const auto start = Clock::now();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  double changed = -1;
  auto since = Clock::now();
  while (ms_since(since) < quiet_ms || changed < 0) {
    if (ms_since(start) > 60000) {
      std::printf("answer timeout\n");
      return 1;
    }
    std::string now = grab.take();
    if (now != last) {
      last = std::move(now);
      changed = ms_since(start);
      since = Clock::now();
    }
    nap();
  }
  std::printf("answer %.2f\n", changed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: screen_probe launch|press ...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "screen_probe: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const std::string mode = argv[1];
  if (mode == "launch" && argc >= 5) {
    int sep = 2;
    while (sep < argc && std::strcmp(argv[sep], "--") != 0) ++sep;
    if (sep + 1 >= argc) {
      std::fprintf(stderr, "screen_probe: launch needs -- <program>\n");
      return 2;
    }
    const double timeout = sep > 3 ? std::atof(argv[3]) : 30000;
    return launch(display, root, parse_checks(argv[2]), timeout, argv + sep + 1);
  }
  if (mode == "press" && argc == 6) {
    std::vector<Rect> rects;
    std::string list = argv[3];
    for (size_t at = 0; at <= list.size();) {
      size_t end = list.find(';', at);
      if (end == std::string::npos) end = list.size();
      Rect r{};
      if (std::sscanf(list.substr(at, end - at).c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) !=
          4) {
        std::fprintf(stderr, "screen_probe: bad rectangle in '%s'\n", argv[3]);
        return 2;
      }
      rects.push_back(r);
      at = end + 1;
    }
    int ax, ay, bx, by;
    if (std::sscanf(argv[4], "%d,%d", &ax, &ay) != 2 ||
        std::sscanf(argv[5], "%d,%d", &bx, &by) != 2) {
      std::fprintf(stderr, "screen_probe: bad press arguments\n");
      return 2;
    }
    return press(display, root, std::atoi(argv[2]), rects, ax, ay, bx, by);
  }
  if (mode == "answer" && argc == 5) {
    Rect r{};
    int x, y;
    if (std::sscanf(argv[2], "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) != 4 ||
        std::sscanf(argv[3], "%d,%d", &x, &y) != 2) {
      std::fprintf(stderr, "screen_probe: bad answer arguments\n");
      return 2;
    }
    return answer(display, root, r, x, y, std::atof(argv[4]));
  }
  std::fprintf(stderr, "screen_probe: unknown or incomplete command\n");
  return 2;
}
