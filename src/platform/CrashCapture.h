#pragma once

// The last words of a process that dies by a fatal signal: a handler for
// SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP writes the facts of the
// crash into a small text file ("Sonark-<stamp>-<pid>.raw") and lets the
// process die the way the system would have ended it (same exit status, core
// dump as the system's settings say). The next launch turns the file into a
// report (diagnostics/CrashConversion); this part only writes.
//
// The handler runs in a broken process: it calls only async-signal-safe
// functions (open, read, write, close, clock_gettime, prctl, gettid, sigaction,
// raise) and glibc's backtrace(), which is called once at install so that its
// unwinder is loaded before any crash. Everything it writes that is known
// before the crash (the header) is rendered at install.
//
// The raw file, one fact per line, "key value":
//   sonark-crash 1
//   incident, pid, launched, version, build, system, mode, executable, buildid
//                                  the header, rendered at install
//   image <build-id> <path>        every object loaded at install that has a
//                                  GNU build-id
//   time <seconds.nanoseconds>     the wall clock at the crash
//   signal <n>, code <si_code>, tid <n>, thread <name>
//   exception <mangled type>       when an uncaught exception ended the run
//   pc <hex>                       the call stack, innermost first (at most 64)
//   map <line of /proc/self/maps>  every executable mapping with a path
//   end                            the handler finished
// No arguments, environment, registers or memory are written, and of an
// uncaught exception only its type (its message may hold paths).

#include <QString>

#include <cstdint>
#include <optional>

namespace sonark {

class CrashCapture {
public:
    // What names the run in every crash file; rendered once at install.
    struct Header {
        QString incident;    // a UUID; made at install when empty
        qint64 pid = 0;      // this process when 0
        double launched = 0; // seconds since 1970
        QString version;
        QString build;
        QString system;
        QString mode;        // the run's mode ("app", "tool", "tests")
        QString executable;  // /proc/self/exe when empty
        QString buildId;     // the executable's GNU build-id when empty
    };

    // Installs the handlers once per process, writing into `folder` (made
    // 0700 when missing). False when already installed or when a handler
    // could not be set. A folder that cannot be written costs only the file:
    // the process still dies by its signal.
    static bool install(const QString& folder, const Header& header);

    // The name of a crash file without its extension, "Sonark-<stamp>-<pid>"
    // with the stamp "YYYY-MM-DD-HHMMSS" in UTC.
    static QString fileStem(double seconds, qint64 pid);

    // The path of the running executable and its GNU build-id in lower-case
    // hexadecimal (none when it has none).
    static QString executablePath();
    static std::optional<QString> executableBuildId();

    // The call stack of the thread a signal interrupted, from inside that
    // signal's handler: frame 0 the interrupted program counter of `ucontext`,
    // then its callers (the handler's own frames and the signal trampoline
    // left out). At most `capacity` addresses; the number written.
    // Async-signal-safe once install or primeUnwinder has run.
    static int interruptedStack(void* ucontext, std::uintptr_t* out, int capacity);

    // The loaded object an address lies in, and the address's offset from
    // the object's load address (what addr2line reads for a position-
    // independent object). None when no loaded object holds it. Not for
    // signal handlers.
    struct LoadedImage {
        QString path;
        QString buildId;  // empty when it has none
        quint64 offset = 0;
        bool program = false;  // the executable itself
    };
    static std::optional<LoadedImage> imageOf(std::uintptr_t address);

    // Loads the unwinder that backtrace() uses, so that a signal handler that
    // walks a stack later loads nothing.
    static void primeUnwinder();
};

}  // namespace sonark
