// SPDX-License-Identifier: GPL-3.0-or-later
// Times a program's start from outside, the way the operator sees it: from the launch until its
// main window has the focus, with its first window (the "Info" dialog) closed by Alt+O the
// moment it has the focus. One X connection follows the window manager's _NET_ACTIVE_WINDOW, so
// nothing is polled. Prints the milliseconds and kills the program.
//   startup-watcher PROGRAM [ARGS...]
#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Reads the root window's _NET_ACTIVE_WINDOW, asking for one item of type WINDOW. It returns None
// when the read fails, when the property has another type (data then stays null) or when it holds
// no window.
Window activeWindow(Display* display, Atom active)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Window window = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
        std::memcpy(&window, data, sizeof window);
    if (data)
        XFree(data);
    return window;
}

// Reads _NET_WM_NAME as UTF8_STRING, up to 1024 32-bit units (4096 bytes). With format 8, count is
// the byte count, so assign takes exactly the title's bytes. The title is empty when the window
// has no such property.
std::string titleOf(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    return title;
}

// Sends a press and then a release to the window itself. The keycode comes from the current
// keyboard mapping, and state carries the modifier, as Mod1Mask does for Alt. XFlush pushes both
// out before the caller goes back to waiting.
void sendKey(Display* display, Window window, KeySym key, unsigned int state)
{
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.state = state;
    event.keycode = XKeysymToKeycode(display, key);
    event.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
    event.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    XFlush(display);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup-watcher PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup-watcher: no X display\n");
        return 2;
    }
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // The watcher subscribes to root property changes and syncs before the fork, so the server
    // already reports the child's first activation.
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XSync(display, False);

    // The clock starts before fork, so the figure includes the exec and the program's own
    // start-up.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The child's output goes to /dev/null so that it cannot mix with the printed figure. Exit
        // code 127 marks a failed exec.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[1], argv + 1);
        _exit(127);
    }

    Window dialog = None;
    int result = 1;
    const int fd = ConnectionNumber(display);
    while (true) {
        // Queued events are used first. Only when none are queued does select wait on the
        // connection's socket. Thirty seconds without any X event, or a select error, ends the
        // watch with result 1.
        while (!XPending(display)) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(fd, &fds);
            timeval timeout{30, 0};
            if (select(fd + 1, &fds, nullptr, nullptr, &timeout) <= 0) {
                std::fprintf(stderr, "startup-watcher: no main window within 30 s\n");
                goto done;
            }
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != PropertyNotify || event.xproperty.atom != active)
            continue;
        const Window window = activeWindow(display, active);
        if (window == None)
            continue;
        // First phase: activations are ignored until a window titled exactly "Info" is active.
        // That window is remembered and gets Alt+O.
        if (dialog == None) {
            if (titleOf(display, window) == "Info") {
                dialog = window;
                sendKey(display, window, XK_o, Mod1Mask);
            }
            continue;
        }
        // Second phase: the first active window other than the dialog counts as the main window.
        // The time is printed in milliseconds with one decimal, e.g. "1234.5".
        if (window != dialog) {
            const auto took = std::chrono::steady_clock::now() - start;
            std::printf("%.1f\n", std::chrono::duration<double, std::milli>(took).count());
            result = 0;
            break;
        }
    }
// Both success and timeout arrive here. The child is killed and reaped so that no zombie remains.
done:
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return result;
}
