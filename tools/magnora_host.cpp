// magnora-host: loads a plug-in bundle and calls it as an image-editing host does, over the simulated
// host's suites and a document model; it logs every call the plug-in makes into the host, then what
// was left acquired or unfreed ("leftover: COUNT KIND") and each entry's result ("result: N").
// Exit status: 0 when the plug-in ran, 1 when it could not (bundle, document or action file, or the
// pixel bridge it plays missing from the plug-in folder), 2 on bad usage.
#include "platform/host_interface.h"
#include "platform/mem_handle.h"
#include "platform/simhost/sim_bridge.h"
#include "platform/simhost/sim_host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

#ifndef MAGNORA_PLUGINS_DIR
// Used when the build names no folder: a relative path, so it resolves against the directory the
// tool is started in.
#define MAGNORA_PLUGINS_DIR "plugins"
#endif

namespace {

// Print is called from the main thread and from WindowCloser's thread, so both take this lock to
// keep their lines whole.
std::mutex s_outputLock;

// Also handed to SimHost as its log procedure, so the host's lines and the tool's own share one
// ordered stream. The flush after each line means that a plug-in which crashes the process does
// not take the lines already logged with it.
void Print(const std::string& line)
{
    std::lock_guard<std::mutex> hold(s_outputLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Printed to stderr below the error when ParseArguments fails. The text is kept by hand, so an
// option added to ParseArguments needs its line here too.
const char kUsage[] =
    "usage: magnora-host [OPTIONS] COMMAND\n"
    "commands:\n"
    "  about                     the automation entry's About call\n"
    "  export-about              the export entry's About call\n"
    "  automate DOC|IMAGE [--action FILE]   \"Do It\" on a document model or an image\n"
    "  export DOC|IMAGE          the export sequence 4, 1, 2 (while a rectangle is asked), 3\n"
    "  prepare --max-data N      the export entry's prepare call; prints \"maxData: N\"\n"
    "options:\n"
    "  --plugins DIR             the plug-in folder (default: the build's)\n"
    "  --entry main|loader       call the main bundle directly or through its loader bundle\n"
    "  --repeat N                make the call N times in this process\n"
    "  --refuse CALL=ERR         answer CALL (an event code, bridge, get, get:CLASS, history, name, reference,\n"
    "                            zstring) with ERR\n"
    "  --no-suite ID             offer no suite of that name\n"
    "  --no-basic-suite          hand the plug-in no basic suite\n"
    "  --cancel N                the next N plays answer -128\n"
    "  --handle-procs 2|fail-lock  handle procedures of version 2, or a lock that fails\n"
    "  --bridge ok|plugin        the bridge's event answers 'OK  ', or plays the real bridge from the\n"
    "                            plug-in folder's \"Plug-ins\" (refuse bridge-output to refuse its output rows)\n"
    "  --unreadable-channel N    with the real bridge: merged colour channel N cannot be read\n"
    "  --bridge-no-suites        with the real bridge: it is lent no suites\n"
    "  --drop-read-record        with the real bridge: its replies lose their 'Prim' record\n"
    "  --abort-after N           export: the host's abort procedure answers true after N advances\n"
    "  --small-coordinates       with the real bridge: its record has 16-bit rectangles only\n"
    "  --close-windows MS        close each window the plug-in shows after MS ms\n"
    "  --save DIR                after each call, write the document into DIR (document.txt and its images)\n"
    "  --screenshot FILE         with --close-windows: the first window closed, as a PPM picture\n";

// What ParseArguments read. Session and the window watcher take their settings from the top level,
// while the nested host options go to SimHost as they are.
struct Arguments {
    std::string command;
    std::string document;
    std::string actionFile;
    std::string pluginsDir = MAGNORA_PLUGINS_DIR;
    bool loader = false;
    int repeat = 1;
    // Negative means no watcher at all; 0 is a real delay, and closes a window on the pass after
    // the one that first sees it.
    int closeWindowsMs = -1;
    std::string screenshot;
    std::string saveDir;
    bool realBridge = false;
    // 1,048,576 bytes, offered to the plug-in by export as well. The prepare command insists on a
    // figure of its own, which is why maxDataGiven is tracked apart from the value.
    int32_t maxData = 0x100000;
    // -1 never aborts, while 0 makes the abort procedure answer true from the start, before any
    // advance.
    int32_t abortAfter = -1;
    bool maxDataGiven = false;
    simhost::SimOptions host;
};

// Accepts a number only when it fills the whole text: "12" passes, "12x" and "" fail. A failed
// parse may still have written value, so callers use it only after a true answer.
bool ToInt(const std::string& text, int32_t& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // For "0x100" the decimal parse stops after the "0" with no error, so it is the end check that
    // sends the text on to the hexadecimal branch, which gives 256.
    if (ec == std::errc() && ptr == end && !text.empty())
        return true;
    // Hexadecimal with 0x, for sizes.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // from_chars takes no 0x prefix, hence the start two characters in. A size beyond int32_t,
        // such as 0xFFFFFFFF, comes back as an error.
        auto [p2, e2] = std::from_chars(text.data() + 2, end, value, 16);
        return e2 == std::errc() && p2 == end;
    }
    return false;
}

// An error given as a number, or as four characters ('Parm' or Parm).
bool ToError(std::string text, int32_t& value)
{
    // Six characters with a quote at each end leave the four between them, so 'Parm' becomes Parm.
    if (text.size() == 6 && text.front() == '\'' && text.back() == '\'')
        text = text.substr(1, 4);
    // The number is tried first, so four digits such as 1234 are read as a number and not as a
    // character code.
    if (ToInt(text, value))
        return true;
    if (text.size() == 4) {
        value = int32_t(HostCode({text[0], text[1], text[2], text[3], 0}));
        return true;
    }
    return false;
}

// Fills args from the command line, or returns false with error set. Each failure uses the comma
// operator: the message is assigned, then false is returned. Options may stand before or after the
// command, so checks that involve two options or the command wait until the loop has seen
// everything.
bool ParseArguments(int argc, char** argv, Arguments& args, std::string& error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as the option's value and moves i past it, so the loop does
        // not read it again. It does so even when that argument begins with "--"; it fails only at
        // the end of the line.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--plugins") {
            if (!value(args.pluginsDir))
                return error = "--plugins needs a folder", false;
        } else if (arg == "--entry") {
            if (!value(text) || (text != "main" && text != "loader"))
                return error = "--entry takes main or loader", false;
            args.loader = text == "loader";
        } else if (arg == "--repeat") {
            if (!value(text) || !ToInt(text, args.repeat) || args.repeat < 1 || args.repeat > 1000)
                return error = "--repeat takes a count from 1 to 1000", false;
        } else if (arg == "--refuse") {
            int32_t code = 0;
            // npos stands for a missing value as well as a missing '='. For "get=-128" eq is 3,
            // the call is "get" and the error -128. The tests on eq come before substr(eq + 1),
            // and zero is turned down because it would not refuse anything.
            const size_t eq = value(text) ? text.find('=') : std::string::npos;
            if (eq == std::string::npos || eq == 0 || !ToError(text.substr(eq + 1), code) || code == 0)
                return error = "--refuse takes CALL=ERR with a non-zero error", false;
            std::string call = text.substr(0, eq);
            // An event code may be quoted like an error; without the quotes both spellings give
            // the same key.
            if (call.size() == 6 && call.front() == '\'' && call.back() == '\'')
                call = call.substr(1, 4);
            args.host.refuse[call] = code;
        } else if (arg == "--no-suite") {
            if (!value(text) || text.empty())
                return error = "--no-suite needs a suite name", false;
            // Names add up, so the option can be given several times to withhold several suites.
            args.host.missingSuites.insert(text);
        } else if (arg == "--no-basic-suite") {
            args.host.noBasicSuite = true;
        } else if (arg == "--cancel") {
            if (!value(text) || !ToInt(text, args.host.cancelPlays) || args.host.cancelPlays < 0)
                return error = "--cancel takes a count", false;
        } else if (arg == "--handle-procs") {
            if (!value(text) || (text != "2" && text != "fail-lock"))
                return error = "--handle-procs takes 2 or fail-lock", false;
            if (text == "2")
                args.host.handleProcsVersion = 2;
            else
                args.host.failLock = true;
        } else if (arg == "--bridge") {
            if (!value(text) || (text != "ok" && text != "plugin"))
                return error = "--bridge takes ok or plugin", false;
            // Both flags are set each time, so the last --bridge wins and the played answer and
            // the real bridge are never both on.
            args.host.bridgeInstalled = text == "ok";
            args.realBridge = text == "plugin";
        } else if (arg == "--unreadable-channel") {
            if (!value(text) || !ToInt(text, args.host.unreadableChannel) || args.host.unreadableChannel < 0)
                return error = "--unreadable-channel takes a channel number", false;
        } else if (arg == "--bridge-no-suites") {
            args.host.bridgeSuitesMissing = true;
        } else if (arg == "--drop-read-record") {
            args.host.dropReadRecord = true;
        } else if (arg == "--small-coordinates") {
            args.host.smallCoordinates = true;
        } else if (arg == "--close-windows") {
            if (!value(text) || !ToInt(text, args.closeWindowsMs) || args.closeWindowsMs < 0)
                return error = "--close-windows takes milliseconds", false;
        } else if (arg == "--screenshot") {
            if (!value(args.screenshot))
                return error = "--screenshot needs a file", false;
        } else if (arg == "--save") {
            if (!value(args.saveDir) || args.saveDir.empty())
                return error = "--save needs a folder", false;
        } else if (arg == "--action") {
            if (!value(args.actionFile))
                return error = "--action needs a file", false;
        } else if (arg == "--max-data") {
            if (!value(text) || !ToInt(text, args.maxData) || args.maxData < 0)
                return error = "--max-data takes a byte count", false;
            args.maxDataGiven = true;
        } else if (arg == "--abort-after") {
            if (!value(text) || !ToInt(text, args.abortAfter) || args.abortAfter < 0)
                return error = "--abort-after takes a count", false;
        } else if (arg.rfind("--", 0) == 0) {
            // rfind with position 0 tests the prefix only. An argument with a single dash is not
            // caught here and counts as positional.
            return error = "unknown option " + arg, false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty())
        return error = "no command", false;
    args.command = positional[0];
    // Only these two commands take a document; the other three run on the default one that main
    // makes.
    const bool needsDocument = args.command == "automate" || args.command == "export";
    const bool known = needsDocument || args.command == "about" || args.command == "export-about" ||
                       args.command == "prepare";
    if (!known)
        return error = "unknown command " + args.command, false;
    // The first test catches "export" alone and "about x"; the second is needed for "about x y",
    // where the count is not 2 and the first test sees no mismatch.
    if (needsDocument != (positional.size() == 2) || positional.size() > 2)
        return error = needsDocument ? args.command + " needs one document" : args.command + " takes no document",
               false;
    if (needsDocument)
        args.document = positional[1];
    if (args.command == "prepare" && !args.maxDataGiven)
        return error = "prepare needs --max-data N", false;
    // Built after the loop because --plugins may follow --bridge on the command line.
    if (args.realBridge)
        args.host.bridgeFolder = args.pluginsDir + "/Plug-ins";
    // The picture is taken at the moment a window is closed, so without the watcher there would be
    // none.
    if (!args.screenshot.empty() && args.closeWindowsMs < 0)
        return error = "--screenshot needs --close-windows", false;
    if (!args.actionFile.empty() && args.command != "automate")
        return error = "--action belongs to automate", false;
    if (!args.saveDir.empty() && !needsDocument)
        return error = "--save belongs to automate and export", false;
    return true;
}

// Closes every top-level window that appears, after a delay, as its close box would: the window
// manager's delete request. Uses a display connection of its own, opened before the product runs:
// opening a connection names the X authority file in one buffer the whole process shares, so this
// opening and the toolkit's must not overlap.
class WindowCloser {
public:
    // Opens the connection on the calling thread and then gives it to the new one. With a negative
    // delay, or without a display, no thread starts and the run goes on unwatched.
    WindowCloser(int delayMs, std::string screenshot) : m_delay(delayMs), m_screenshot(std::move(screenshot))
    {
        if (delayMs < 0)
            return;
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            Print("windows: no display to watch");
            return;
        }
        m_thread = std::thread([this, display] { Run(display); });
    }
    ~WindowCloser()
    {
        // The flag goes up before the join, or the join would never return. The thread sees it
        // after its current pass and sleep, and the members it uses outlive it because the
        // destructor waits.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // The connection is this thread's alone from here on; it closes it.
    void Run(Display* display)
    {
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        // When each window was first seen closable, or time_point::max() once a close has been
        // sent to it.
        std::map<Window, std::chrono::steady_clock::time_point> seen;
        while (!m_stop) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            // Looks at the root window's direct children only, not at windows nested inside them.
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
                const auto now = std::chrono::steady_clock::now();
                // One time serves the whole pass, so windows that appear together fall due
                // together.
                for (unsigned int i = 0; i < count; ++i)
                    Visit(display, children[i], protocols, deleteWindow, seen, now);
                // Xlib allocates the list and the caller frees it; with no children the pointer is
                // null.
                if (children)
                    XFree(children);
            }
            // The poll interval sets how finely delays are kept, and roughly how long the
            // destructor waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(display);
    }

    // Takes one window a step further on each pass: first seen, due, asked to close, asked again.
    // With a delay of 200 ms, a window seen at 0 is asked at about 200 and, if still shown, again
    // about every 500 after that.
    void Visit(Display* display, Window window, Atom protocols, Atom deleteWindow,
               std::map<Window, std::chrono::steady_clock::time_point>& seen,
               std::chrono::steady_clock::time_point now)
    {
        XWindowAttributes attributes;
        // Unmapped windows are left out, and so are override-redirect ones, such as menus and
        // tooltips, which a window manager does not manage. The attributes are read only if the
        // query succeeded.
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
            attributes.override_redirect)
            return;
        Atom* atoms = nullptr;
        int atomCount = 0;
        bool closable = false;
        // Only a window that lists WM_DELETE_WINDOW among its protocols has promised to act on the
        // message, so the others are left alone.
        if (XGetWMProtocols(display, window, &atoms, &atomCount)) {
            for (int i = 0; i < atomCount; ++i)
                closable = closable || atoms[i] == deleteWindow;
            XFree(atoms);
        }
        if (!closable)
            return;
        const auto found = seen.find(window);
        if (found == seen.end()) {
            // The first sight only starts the clock, even when the delay is 0.
            seen[window] = now;
            return;
        }
        // Must come before the delay test below: now minus max() is hugely negative, so that test
        // would always return and no second close would be sent.
        if (found->second == std::chrono::steady_clock::time_point::max()) {
            // A window still shown after its close was asked again, as a user would: a toolkit drops a
            // close that reaches a window while a modal box of its own is above it.
            auto& sent = m_sent[window];
            // A short delay is raised to 500 ms here, to give the window time to go before it is
            // asked again.
            if (now - sent >= std::chrono::milliseconds(std::max(m_delay, 500))) {
                SendClose(display, window, protocols, deleteWindow);
                sent = now;
            }
            return;
        }
        if (now - found->second < std::chrono::milliseconds(m_delay))
            return;
        char* name = nullptr;
        std::string title;
        // A window without a name is still closed; its title is logged as empty.
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
        // Taken before the close is sent, while the window is still on screen. Clearing the name
        // afterwards limits the picture to the first window, whether or not the file could be
        // written.
        if (!m_screenshot.empty()) {
            SavePicture(display, window, attributes);
            m_screenshot.clear();
        }
        Print("window closed \"" + title + "\"");
        SendClose(display, window, protocols, deleteWindow);
        // m_sent starts the interval for asking again, and the max() mark moves the window into
        // that state; the branch above needs both.
        m_sent[window] = now;
        found->second = std::chrono::steady_clock::time_point::max();
    }

    static void SendClose(Display* display, Window window, Atom protocols, Atom deleteWindow)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        // Says that the data is made of 32-bit items, which Xlib holds in the long array filled
        // below.
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events it has selected.
        XSendEvent(display, window, False, NoEventMask, &event);
        // XSendEvent only queues the request; the flush sends it now instead of with a later call.
        XFlush(display);
    }

    // What the screen shows of the window, as binary PPM.
    void SavePicture(Display* display, Window window, const XWindowAttributes& attributes)
    {
        XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        if (!image) {
            Print("screenshot: the window could not be read");
            return;
        }
        // Counts the zero bits below a channel's mask: 0x00FF00 gives 8. An empty mask gives 0
        // instead of looping forever.
        auto shiftOf = [](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++shift;
            }
            return shift;
        };
        const int shifts[3] = {shiftOf(image->red_mask), shiftOf(image->green_mask), shiftOf(image->blue_mask)};
        const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
        std::string pixels;
        pixels.reserve(size_t(image->width) * size_t(image->height) * 3);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                for (int c = 0; c < 3; ++c) {
                    // Scales a channel of any width to 0..255. For the mask 0xF800 the shift is 11
                    // and the maximum 31, so a value of 16 becomes 16 * 255 / 31 = 131. A channel
                    // with no mask has maximum 0 and is written as 0, which avoids the division.
                    const unsigned long maximum = masks[c] >> shifts[c];
                    const unsigned long value = (pixel & masks[c]) >> shifts[c];
                    pixels += char(maximum ? value * 255 / maximum : 0);
                }
            }
        }
        FILE* file = std::fopen(m_screenshot.c_str(), "wb");
        if (file) {
            // The header gives width, height and the largest sample value; the raw red, green and
            // blue bytes follow row by row, in the order the loops above appended them.
            std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
            std::fwrite(pixels.data(), 1, pixels.size(), file);
            std::fclose(file);
        } else {
            Print("screenshot: cannot write " + m_screenshot);
        }
        XDestroyImage(image);
    }

    int m_delay;
    std::string m_screenshot;
    std::map<Window, std::chrono::steady_clock::time_point> m_sent;  // the last close asked of each window
    // Written by the destructor on the main thread and read by the watcher's loop, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Turns the document's mode name into the number the export record carries; a name not in the
// table is treated as rgb, 3.
int16_t ExportMode(const std::string& mode)
{
    static const std::map<std::string, int16_t> kModes = {{"bitmap", 0}, {"gray", 1}, {"indexed", 2},
                                                          {"rgb", 3},    {"cmyk", 4}, {"lab", 9}};
    const auto found = kModes.find(mode);
    return found == kModes.end() ? 3 : found->second;
}

// The export call's record and its host while the sequence runs, for the advance procedure.
HostExportRecord* s_exportRecord = nullptr;
simhost::SimHost* s_exportHost = nullptr;
// Handed to FillExportData at each advance and emptied by RunExport when the sequence ends.
std::vector<uint8_t> s_exportData;
int s_advancesBeforeAbort = -1;  // the abort procedure answers true after this many advances

// The plug-in calls this through the record to get its next rows. The procedure takes no
// arguments, so it finds the record and host in the statics above; outside a sequence they are
// null and it answers no error without doing anything.
HostError AdvanceState()
{
    Print("advance state");
    if (!s_exportRecord || !s_exportHost)
        return kHostNoError;
    // Stops at 0 and leaves -1 alone. With --abort-after 2 the count goes 2, 1, 0, and AbortExport
    // answers true from the second advance on.
    if (s_advancesBeforeAbort > 0)
        --s_advancesBeforeAbort;
    const HostError error = simhost::FillExportData(s_exportHost->Document(), *s_exportRecord, s_exportData);
    // The row count is the buffer's size over rowBytes, so rowBytes must not be zero whenever data
    // is set.
    if (s_exportRecord->data)
        Print("export rows " + std::to_string(s_exportRecord->rowBytes) + " bytes x " +
              std::to_string(s_exportData.size() / size_t(s_exportRecord->rowBytes)));
    return error;
}

uint8_t AbortExport()
{
    return s_advancesBeforeAbort == 0 ? 1 : 0;
}

// Resets the record and describes the document in it, with the procedures the plug-in may call
// back. The export commands that use this record call it afresh on each run, so nothing a plug-in
// wrote carries over to the next.
void FillExportRecord(simhost::SimHost& host, int32_t maxData, HostExportRecord& record)
{
    record = HostExportRecord();
    const simhost::SimDocument& document = host.Document();
    record.maxData = maxData;
    record.imageMode = ExportMode(document.mode);
    // Points hold the vertical value first. The 16-bit size is capped, so a width of 40000 reads
    // 32767 here and 40000 in imageSize32.
    record.imageSize = HostPoint16{int16_t(std::min(document.height, 32767)), int16_t(std::min(document.width, 32767))};
    record.imageSize32 = HostPoint32{document.height, document.width};
    record.depth = int16_t(document.depth);
    record.planes = int16_t(document.ColourChannelCount());
    // Fixed point with 16 fraction bits: 72 becomes 72 * 65536 = 4718592.
    record.imageHRes = HostPoint32{0, int32_t(document.resolution * 65536.0)};
    const size_t length = std::min<size_t>(document.name.size(), 255);
    // The name is a length byte followed by the characters, without a terminator, so it is cut at
    // the 255 that one byte can count.
    record.filename[0] = uint8_t(length);
    std::memcpy(record.filename + 1, document.name.data(), length);
    record.advanceState = AdvanceState;
    record.handleProcs = host.HandleProcs();
    record.basic = host.Basic();
    record.pluginRef = host.PluginRef();
    // Tells the plug-in that it may work in 32-bit rectangles; it accepts by setting
    // pluginUsing32BitCoordinates, which RectAsked checks.
    record.hostSupports32BitCoordinates = 1;
    record.abortProc = AbortExport;
}

// An empty rectangle is how the plug-in says it wants no more. Both extents must be positive:
// 0..64 by 0..640 asks for another round, all zeros ends the sequence. The rectangle read is the
// one in the coordinate size the plug-in chose.
bool RectAsked(const HostExportRecord& record)
{
    if (record.pluginUsing32BitCoordinates)
        return record.theRect32.bottom > record.theRect32.top && record.theRect32.right > record.theRect32.left;
    return record.theRect.bottom > record.theRect.top && record.theRect.right > record.theRect.left;
}

// Runs the chosen command against one loaded bundle and one host, as often as main asks. It keeps
// references and the bundle's handle without owning them, so all three must outlive it.
class Session {
public:
    Session(const Arguments& args, simhost::SimHost& host, void* bundle) : m_args(args), m_host(host), m_bundle(bundle) {}

    // One run of the command; false when the plug-in could not be called.
    bool Run()
    {
        // ParseArguments has already turned down unknown commands, so what is left here is export,
        // export-about or prepare.
        const bool ran = m_args.command == "about" || m_args.command == "automate" ? RunAutomation() : RunExport();
        // Saves only after a call that took place. A failed save returns false as well, which ends
        // the repeats and makes the exit status 1.
        if (ran && !m_args.saveDir.empty())
            return SaveDocument();
        return ran;
    }

private:
    HostAutomationEntry AutomationEntry()
    {
        return reinterpret_cast<HostAutomationEntry>(dlsym(m_bundle, kAutomationEntryName));
    }
    HostExportEntry ExportEntry() { return reinterpret_cast<HostExportEntry>(dlsym(m_bundle, kExportEntryName)); }

    bool RunAutomation()
    {
        HostAutomationEntry entry = AutomationEntry();
        if (!entry) {
            Print("the bundle has no automation entry");
            return false;
        }
        HostAutomationMessage message{m_host.Basic(), m_host.PluginRef(), nullptr};
        HostActionParameters parameters{0, 0, nullptr};
        const bool about = m_args.command == "about";
        // -1 means that the action file set no play option; the parameters then keep their 0, and
        // the same -1 goes back to WriteActionFile.
        int playInfo = -1;
        if (!about) {
            if (!m_args.actionFile.empty()) {
                std::string error;
                if (!simhost::ReadActionFile(m_args.actionFile, parameters.descriptor, playInfo, error)) {
                    Print(error);
                    return false;
                }
                if (playInfo >= 0)
                    parameters.playInfo = uint32_t(playInfo);
            }
            // Only "Do It" gets parameters; for About the pointer stays null.
            message.actionParameters = &parameters;
        }
        Print(about ? "call AutoPluginMain \"SP Interface\" \"About\"" : "call AutoPluginMain \"PS Photoshop\" \"Do It\"");
        const HostError result = about ? entry("SP Interface", "About", &message) : entry("PS Photoshop", "Do It", &message);
        if (!about) {
            if (!m_args.actionFile.empty()) {
                std::string error;
                // Writes back to the file that was read, so with --repeat the next run starts from
                // the descriptor this one left. A failure is only printed, because the plug-in did
                // run.
                if (!simhost::WriteActionFile(m_args.actionFile, parameters.descriptor, playInfo, error))
                    Print(error);
            }
            // Freed before the leftovers are counted, so that the descriptor passed in the
            // parameters is not reported among them.
            if (parameters.descriptor)
                m_host.Descriptors().Free(parameters.descriptor);
        }
        ReportLeftovers();
        // An error from the plug-in is reported here but still counts as a run: Run answers false
        // only when the call, or the save after it, could not be made.
        Print("result: " + std::to_string(result));
        return true;
    }

    bool RunExport()
    {
        HostExportEntry entry = ExportEntry();
        if (!entry) {
            Print("the bundle has no export entry");
            return false;
        }
        // The plug-in's block, kept between selectors: Call passes its address each time, so what
        // the plug-in stores in one call is there in the next.
        HostHandle data = nullptr;
        if (m_args.command == "export-about") {
            HostAboutRecord about{nullptr, m_host.Basic(), m_host.PluginRef()};
            Call(entry, kExportAbout, &about, data);
        } else {
            HostExportRecord record;
            FillExportRecord(m_host, m_args.maxData, record);
            // Points the statics at this local record before the first call, since the plug-in may
            // advance at any time. They are set back to null below, before the record goes out of
            // scope.
            s_exportRecord = &record;
            s_exportHost = &m_host;
            // Set anew on each run, so the countdown starts over with --repeat.
            s_advancesBeforeAbort = m_args.abortAfter;
            HostHandle profile = nullptr;
            const std::vector<uint8_t>& bytes = m_host.Document().iccProfile;
            // Without a profile in the document, or if the handle cannot be made, the record keeps
            // its defaults and no profile is offered.
            if (!bytes.empty() && (profile = m_host.HandleProcs()->New(int32_t(bytes.size())))) {
                std::memcpy(*profile, bytes.data(), bytes.size());
                record.canUseICCProfiles = 1;
                record.iCCprofileData = profile;
                record.iCCprofileSize = int32_t(bytes.size());
            }
            const int16_t prepared = Call(entry, kExportPrepare, &record, data);
            if (m_args.command == "prepare") {
                // Read back from the record because the plug-in may have changed the figure it was
                // offered.
                Print("maxData: " + std::to_string(record.maxData));
            } else if (prepared == 0 && Call(entry, kExportStart, &record, data) == 0) {
                // The host asks again for as long as the plug-in wants a rectangle; bounded, so a
                // plug-in that never stops cannot hold the host forever.
                int16_t result = 0;
                // A plug-in that asks for three rectangles gets start, continue three times, then
                // finish. The first non-zero result ends the rounds and skips finish; a plug-in
                // that asks for none goes straight from start to finish.
                for (int round = 0; result == 0 && RectAsked(record) && round < 100000; ++round)
                    result = Call(entry, kExportContinue, &record, data);
                if (result == 0)
                    Call(entry, kExportFinish, &record, data);
            }
            Print("plug-in uses 32-bit coordinates: " + std::to_string(int(record.pluginUsing32BitCoordinates)));
            // Released before the leftovers are counted, as this handle belongs to the host and
            // not to the plug-in.
            if (profile)
                m_host.HandleProcs()->Dispose(profile);
            s_exportRecord = nullptr;
            s_exportHost = nullptr;
            s_exportData.clear();
        }
        // The persistent block is the host's to free once the plug-in is done with the document.
        if (data) {
            // The block may come from the host's handle procedures or from the platform's own
            // memory handles. IsLive tells which, so that it is freed by the side that made it.
            if (m_host.IsLive("handle", data))
                m_host.HandleProcs()->Dispose(data);
            else
                platform::DisposeMemHandle(data);
        }
        ReportLeftovers();
        return true;
    }

    // Makes one call into the export entry and logs it. The result starts at 0, so a plug-in that
    // writes none counts as having succeeded.
    int16_t Call(HostExportEntry entry, int16_t selector, void* record, HostHandle& data)
    {
        int16_t result = 0;
        Print("call PluginMain " + std::to_string(selector));
        entry(selector, record, &data, &result);
        Print("result: " + std::to_string(result));
        return result;
    }

    // The document as the call left it, in the host's own form.
    bool SaveDocument()
    {
        // The result is not checked because the folder may well exist already, as it does from the
        // second run of --repeat on.
        mkdir(m_args.saveDir.c_str(), 0777);
        std::string error;
        if (!simhost::SaveDocument(m_host.Document(), m_args.saveDir, error)) {
            Print("save: " + error);
            return false;
        }
        Print("saved " + m_args.saveDir + "/document.txt");
        return true;
    }

    void ReportLeftovers()
    {
        // One line for each kind the host still counts, and none when nothing is left.
        for (const auto& [kind, count] : m_host.Leftovers())
            Print("leftover: " + std::to_string(count) + " " + kind);
    }

    const Arguments& m_args;
    simhost::SimHost& m_host;
    void* m_bundle;
};

}  // namespace

// Parses, loads the document and then the bundle, and only then builds the host, so a bad argument
// or missing file ends the tool before any plug-in entry is called. These errors go to stderr,
// apart from the call log on stdout.
int main(int argc, char** argv)
{
    Arguments args;
    std::string error;
    if (!ParseArguments(argc, argv, args, error)) {
        std::fprintf(stderr, "magnora-host: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    simhost::SimDocument document;
    if (!args.document.empty()) {
        if (!simhost::LoadDocument(args.document, document, error)) {
            std::fprintf(stderr, "magnora-host: %s\n", error.c_str());
            return 1;
        }
    } else {
        // Commands that take no document still need one for the host to hold, so they get a plain
        // 640 by 480 one.
        simhost::ParseDocumentText("size 640 480\n", document, error);
    }
    const bool automation = args.command == "about" || args.command == "automate";
    // The two loader bundles sit in the plug-in folder itself, one for each kind of entry; the
    // main bundle lies in its "Plug-ins" folder and is used for both.
    const std::string path = args.pluginsDir + "/" +
                             (args.loader ? (automation ? "Magnora Automate.plugin" : "Magnora Export.plugin")
                                          : "Plug-ins/Magnora Pro 7.plugin");
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not in the
    // middle of a call. RTLD_LOCAL keeps the bundle's symbols from serving libraries loaded later.
    void* bundle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!bundle) {
        std::fprintf(stderr, "magnora-host: cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    bool ran = true;
    {
        // The host takes the document over: a copy would hold every layer twice.
        simhost::SimHost host(args.host, std::move(document), Print);
        // Declared after the host, so it is destroyed first: its thread has ended by the time the
        // host goes. One watcher covers all the repeats.
        WindowCloser closer(args.closeWindowsMs, args.screenshot);
        Session session(args, host, bundle);
        // All repeats share one host and one document, so a run sees the changes the earlier ones
        // made. The first run that fails ends the loop.
        for (int i = 0; i < args.repeat && ran; ++i)
            ran = session.Run();
        // The plug-in answered, but its job never started without the bridge it plays.
        if (host.IsBridgeMissing()) {
            std::fprintf(stderr, "magnora-host: the pixel bridge is not in %s: the plug-in could not run\n",
                         args.host.bridgeFolder.c_str());
            // Overrides a run that looked successful, so the exit status becomes 1.
            ran = false;
        }
    }
    // The bundle stays loaded, as hosts keep their plug-ins until they quit.
    return ran ? 0 : 1;
}
