// tessel-sim [options] -- COMMAND [ARGS...]: runs COMMAND with the virtual converter attached.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/harness.h"

namespace {

// Searched for as a substring of LD_PRELOAD, so an entry with a full path counts too.
constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

constexpr const char* kUsage =
    "usage: tessel-sim [options] -- COMMAND [ARGS...]\n"
    "  --identity ID     converter identity at start: none (unplugged), ldrom, p3p4, x1upg,\n"
    "                    mspad, mspad-02ff, mspad-028e, vmu (default none)\n"
    "  --control PATH    FIFO of control lines read while COMMAND runs (created if missing);\n"
    "                    COMMAND finds it in $TESSEL_SIM_CONTROL, and PATH.done counts the\n"
    "                    lines carried out\n"
    "  --script FILE     control lines with a time in seconds in front: \"2.5 plug ldrom\"\n"
    "  --set LINE        a control line applied before COMMAND starts (repeatable)\n"
    "  --card FILE       the memory card of the vmu identity (same as --set \"card FILE\")\n"
    "  --extra N         N further HID interfaces of other vendors\n"
    "  --trace FILE      one line per report: time, direction, identity, bytes\n"
    "  --image-out FILE  the boot loader's programmed image, after each transfer and at exit\n"
    "Control lines: plug ID | add ID | unplug [ID] | clear | deny-open (the converter's device\n"
    "  nodes refuse opening with EACCES, as without its udev rule, until clear; umockdev ends\n"
    "  the command at its 50th refused open) | a device setting or fault, such as\n"
    "  erase-delay MS, after-run ID, drop N, delay N MS, badsum N [K], badpk N, highpk N,\n"
    "  vanish N, noise N K, refuse N (boot loader, by host packet number), byte4 V,\n"
    "  after-mode30 ID, refuse N (application, by output report number), card FILE,\n"
    "  read-waits N, write-waits N, untagged N, badsum B, badcode B, refuse B, silent B,\n"
    "  vanish B, corrupt B (vmu, by block number).\n"
    "Exit status: COMMAND's.\n";

// A null problem means help was asked for: the text goes to stdout and the status is 0. Otherwise
// it goes to stderr with status 2. Since this does not return, callers may go on as if the checked
// condition held.
[[noreturn]] void Usage(const char* problem) {
    if (problem != nullptr) std::fprintf(stderr, "tessel-sim: %s\n", problem);
    std::fputs(kUsage, problem != nullptr ? stderr : stdout);
    std::exit(problem != nullptr ? 2 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The testbed's own udev calls (uevents, device lookups) must see the testbed too, so the
    // harness runs under umockdev's preload library like the command it starts.
    const char* preload = std::getenv("LD_PRELOAD");
    // The dynamic linker reads LD_PRELOAD only when a program starts, so setting it here is not
    // enough and the process has to execute itself again. The second run finds the library in the
    // variable and passes this block, which ends the recursion.
    if (preload == nullptr || std::strstr(preload, kPreloadLibrary) == nullptr) {
        // Existing preloads are kept behind the new one: "libfoo.so" becomes
        // "libumockdev-preload.so.0:libfoo.so".
        const std::string value = std::string("libumockdev-preload.so.0") +
                                  (preload != nullptr ? std::string(":") + preload : "");
        setenv("LD_PRELOAD", value.c_str(), 1);
        // The link names the running binary whatever argv[0] or the working directory is. The
        // arguments pass through untouched, and execv returns only if it failed.
        execv("/proc/self/exe", argv);
        std::perror("tessel-sim: cannot restart under umockdev");
        return 77;
    }
    sim::HarnessOptions options;
    int i = 1;
    // Steps i onto the value, and the loop's own increment then moves past it: for "--extra 2" at
    // index 1 it returns argv[2], and parsing resumes at 3.
    auto value = [&](const char* option) -> std::string {
        if (i + 1 >= argc) Usage((std::string(option) + " needs a value").c_str());
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        // What follows the separator belongs to the command, even a word such as "--help". The
        // increment skips the separator itself, as break bypasses the loop's own.
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "--help" || option == "-h") Usage(nullptr);
        if (option == "--identity") {
            const std::optional<sim::Identity> identity = sim::ParseIdentity(value("--identity"));
            if (!identity) Usage("unknown identity");
            options.identity = *identity;
        } else if (option == "--control") {
            options.controlPath = value("--control");
        } else if (option == "--script") {
            options.scriptPath = value("--script");
        } else if (option == "--set") {
            options.settings.push_back(value("--set"));
        } else if (option == "--card") {
            // Shares one list with --set, so both kinds are applied in the order they were
            // written.
            options.settings.push_back("card " + value("--card"));
        } else if (option == "--extra") {
            options.extraInterfaces = std::atoi(value("--extra").c_str());
        } else if (option == "--trace") {
            options.tracePath = value("--trace");
        } else if (option == "--image-out") {
            options.imageOutPath = value("--image-out");
        } else {
            Usage(("unknown option " + option).c_str());
        }
    }
    // Without a "--" the loop above has used up the arguments and nothing is copied, so the check
    // below reports a missing command. SpawnCommand depends on that check, since it takes the
    // first word as the program to run.
    for (; i < argc; ++i) options.command.push_back(argv[i]);
    if (options.command.empty()) Usage("no command given");
    return sim::Harness(std::move(options)).Run();
}
