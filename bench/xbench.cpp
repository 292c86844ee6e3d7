// The bench's hands and stopwatch on the X display: it starts a program and timestamps the
// MapNotify of its top-level window, reads the program's memory and CPU time, and clicks and types
// through XTest. Timestamps are CLOCK_MONOTONIC in nanoseconds, the clock Python's
// time.monotonic() reads, so they compare directly with the gateway simulator's arrival times.
//
// It takes one command a line on stdin (fields separated by tabs) and answers each with one line
// on stdout, "ok ..." or "error ...":
//   launch PROGRAM [ARG...]   start it and wait for its window to be mapped; also tells the CPU
//                             time the program had used by then
//   rss | ticks               VmRSS in kB | utime+stime in clock ticks of the launched program
//   click X Y                 left click at X,Y of the program's window; answers when it went out
//   key KEYSYM...             press and release each key (X keysym names: Down, Return, 1, ...)
//   dismiss MS                wait up to MS for another window of the program (a notice), give
//                             it the keyboard, press Return and wait for it to go away
//   spawn PROGRAM [ARG...]    run a command to its end; answers when it was started
//   kill | quit

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

Display* display = nullptr;
Window root = 0;
Atom netWmPid = 0;
pid_t child = 0;
Window window = 0;

std::int64_t now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void pause(int ms) {
    timespec ts{ms / 1000, long(ms % 1000) * 1000000};
    nanosleep(&ts, nullptr);
}

// The next X event, or nothing once `deadline` has passed.
std::optional<XEvent> nextEvent(std::int64_t deadline) {
    while (!XPending(display)) {
        const std::int64_t left = (deadline - now()) / 1000000;
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left) + 1);
    }
    XEvent event;
    XNextEvent(display, &event);
    return event;
}

pid_t windowPid(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 1) {
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) {
        XFree(data);
    }
    return pid;
}

// A window of the launched program that a window manager would manage (not a popup menu).
bool isProgramTopLevel(const XMapEvent& map) {
    return map.event == root && !map.override_redirect && windowPid(map.window) == child;
}

void execInChild(const std::vector<std::string>& argv, const char* log) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

std::string readProc(const char* name) {
    std::ifstream in("/proc/" + std::to_string(child) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void stopChild() {
    if (child <= 0) {
        return;
    }
    kill(child, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            child = 0;
            window = 0;
            return;
        }
        pause(10);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    child = 0;
    window = 0;
}

// Time the launched program has run on a CPU so far, all threads, in nanoseconds. Unlike the wall
// clock it hardly grows when other work shares the machine.
std::int64_t cpuNanoseconds() {
    std::int64_t total = 0;
    const std::string dir = "/proc/" + std::to_string(child) + "/task";
    if (DIR* tasks = opendir(dir.c_str())) {
        while (const dirent* task = readdir(tasks)) {
            std::ifstream in(dir + "/" + task->d_name + "/schedstat");
            std::int64_t ns = 0;
            if (task->d_name[0] != '.' && in >> ns) {
                total += ns;
            }
        }
        closedir(tasks);
    }
    return total;
}

std::string launch(const std::vector<std::string>& argv) {
    stopChild();
    XSync(display, False);
    const std::int64_t started = now();
    child = fork();
    if (child == 0) {
        execInChild(argv, getenv("XBENCH_CHILD_LOG"));
    }
    if (child < 0) {
        return "error fork failed";
    }
    const std::int64_t deadline = started + 30000000000LL;
    while (const auto event = nextEvent(deadline)) {
        if (event->type == MapNotify) {
            const std::int64_t mapped = now();
            if (isProgramTopLevel(event->xmap)) {
                window = event->xmap.window;
                return "ok pid=" + std::to_string(child) + " window=" + std::to_string(window) +
                       " launch_ns=" + std::to_string(started) +
                       " map_ns=" + std::to_string(mapped) +
                       " cpu_ns=" + std::to_string(cpuNanoseconds());
            }
        }
    }
    return "error the window was not mapped within 30 s";
}

std::string rss() {
    std::istringstream status(readProc("status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return "ok " + std::to_string(std::atol(line.c_str() + 6));
        }
    }
    return "error no VmRSS";
}

std::string ticks() {
    const std::string stat = readProc("stat");
    // The command name may hold spaces and parentheses; the fields start after its last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return "error no stat";
    }
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;) {
        f.push_back(field);
    }
    // Field 3 is f[0]; utime and stime are fields 14 and 15.
    if (f.size() < 13) {
        return "error short stat";
    }
    return "ok " + std::to_string(std::stoll(f[11]) + std::stoll(f[12]));
}

std::string click(int x, int y) {
    Window unused = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(display, window, root, x, y, &rootX, &rootY, &unused);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XSync(display, False);
    // Let the program see the pointer arrive (hover, enter) before the press, as with a hand.
    pause(50);
    const std::int64_t clicked = now();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    return "ok " + std::to_string(clicked);
}

std::string keys(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (!code) {
            return "error no key for " + name;
        }
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        pause(20);
    }
    return "ok";
}

std::string dismiss(int ms) {
    const std::int64_t deadline = now() + std::int64_t(ms) * 1000000;
    Window notice = 0;
    std::int64_t shown = 0;
    while (!notice) {
        const auto event = nextEvent(deadline);
        if (!event) {
            return "error no notice within " + std::to_string(ms) + " ms";
        }
        if (event->type == MapNotify && event->xmap.window != window &&
            isProgramTopLevel(event->xmap)) {
            notice = event->xmap.window;
            shown = now();
        }
    }
    // Without a window manager nobody hands the keyboard over; do what one would.
    XSetInputFocus(display, notice, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    pause(50);
    keys({"Return"});
    while (const auto event = nextEvent(deadline)) {
        if ((event->type == UnmapNotify && event->xunmap.window == notice) ||
            (event->type == DestroyNotify && event->xdestroywindow.window == notice)) {
            return "ok shown_ns=" + std::to_string(shown);
        }
    }
    return "error the notice stayed open";
}

std::string spawn(const std::vector<std::string>& argv) {
    const std::int64_t started = now();
    const pid_t pid = fork();
    if (pid == 0) {
        execInChild(argv, nullptr);
    }
    if (pid < 0) {
        return "error fork failed";
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return "ok " + std::to_string(started) +
           " status=" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        out.push_back(field);
    }
    return out;
}

std::string run(const std::vector<std::string>& cmd) {
    const std::string& name = cmd[0];
    const std::vector<std::string> rest(cmd.begin() + 1, cmd.end());
    if (name == "launch" && !rest.empty()) {
        return launch(rest);
    }
    if (name == "spawn" && !rest.empty()) {
        return spawn(rest);
    }
    if (name == "key") {
        return keys(rest);
    }
    if (child <= 0 || !window) {
        return "error nothing launched";
    }
    if (name == "rss") {
        return rss();
    }
    if (name == "ticks") {
        return ticks();
    }
    if (name == "click" && rest.size() == 2) {
        return click(std::stoi(rest[0]), std::stoi(rest[1]));
    }
    if (name == "dismiss" && rest.size() == 1) {
        return dismiss(std::stoi(rest[0]));
    }
    if (name == "kill") {
        stopChild();
        return "ok";
    }
    return "error unknown command " + name;
}

} // namespace

int main() {
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::cout << "error cannot open display" << std::endl;
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::cout << "error no XTEST on the display" << std::endl;
        return 1;
    }
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    root = DefaultRootWindow(display);
    netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::cout << "ok ready" << std::endl;

    for (std::string line; std::getline(std::cin, line);) {
        const std::vector<std::string> cmd = split(line);
        if (cmd.empty()) {
            continue;
        }
        if (cmd[0] == "quit") {
            break;
        }
        std::cout << run(cmd) << std::endl;
    }
    stopChild();
    XCloseDisplay(display);
    return 0;
}
