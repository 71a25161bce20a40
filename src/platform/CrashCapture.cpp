#include "platform/CrashCapture.h"

#include "foundation/Files.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUuid>

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace sonark {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int maxFrames = 64;
constexpr std::size_t altStackSize = 64 * 1024;

// Everything the handler needs, set up at install; the handler only reads it
// (apart from the terminate handler's notes, written before it aborts).
char captureFolder[4096];
char captureHeader[48 * 1024];
std::size_t captureHeaderSize = 0;
std::atomic<bool> captureInstalled{false};
std::atomic<bool> captureBusy{false};

// What the terminate handler saw of an uncaught exception: its mangled type
// and the stack of the thread that threw, at the moment it gave up.
char uncaughtType[256];
std::uintptr_t uncaughtStack[maxFrames];
int uncaughtDepth = 0;
std::atomic<long> uncaughtThread{0};

long currentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// The decimal digits of `v`, at least `width` of them (zeros in front), in
// order; the number written.
std::size_t decimalDigits(unsigned long long v, int width, char (&out)[24]) {
    char reversed[24];
    int n = 0;
    do {
        reversed[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < width && n < 24) reversed[n++] = '0';
    for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return static_cast<std::size_t>(n);
}

// Buffered writes to one descriptor, async-signal-safe; errors end the output
// silently (there is no one to tell).
class RawWriter {
public:
    explicit RawWriter(int fd) : fd_(fd) {}
    ~RawWriter() { flush(); }

    void bytes(const char* data, std::size_t size) {
        while (size > 0) {
            if (used_ == sizeof(buffer_)) flush();
            const std::size_t n = size < sizeof(buffer_) - used_ ? size : sizeof(buffer_) - used_;
            std::memcpy(buffer_ + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
        }
    }
    void text(const char* s) { bytes(s, std::strlen(s)); }
    void decimal(long long value) {
        if (value < 0) bytes("-", 1);
        char digits[24];
        const std::size_t n = decimalDigits(value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                      : static_cast<unsigned long long>(value),
                                            1, digits);
        bytes(digits, n);
    }
    void padded(long long value, int width) {
        char digits[24];
        bytes(digits, decimalDigits(value < 0 ? 0 : static_cast<unsigned long long>(value), width, digits));
    }
    void hex(unsigned long long v) {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        while (n) bytes(&digits[--n], 1);
    }
    void flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
    }

private:
    int fd_;
    char buffer_[2048];
    std::size_t used_ = 0;
};

// Days since 1970 to a calendar date (proleptic Gregorian), integer only.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// A short text built in place, for the file's path.
struct PathText {
    char text[4096 + 64];
    std::size_t size = 0;

    void add(const char* s) {
        while (*s && size + 1 < sizeof(text)) text[size++] = *s++;
        text[size] = 0;
    }
    void number(long long value, int width) {
        char digits[24];
        const std::size_t n = decimalDigits(value < 0 ? 0 : static_cast<unsigned long long>(value), width, digits);
        for (std::size_t i = 0; i < n && size + 1 < sizeof(text); ++i) text[size++] = digits[i];
        text[size] = 0;
    }
};

// The executable mappings of /proc/self/maps that name a file, each as a
// "map" line. Lines longer than the buffer are cut.
void writeMaps(RawWriter& out) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static char line[4352];
    std::size_t used = 0;
    char chunk[4096];
    auto keepLine = [&] {
        // "start-end perms offset dev inode path": executable, with a path.
        int field = 0;
        bool executable = false, path = false;
        for (std::size_t i = 0; i < used; ++i) {
            if (line[i] == ' ') {
                if (field < 5) ++field;
                continue;
            }
            if (field == 1 && line[i] == 'x') executable = true;
            if (field == 5 && line[i] == '/') {
                path = true;
                break;
            }
        }
        if (executable && path) {
            out.text("map ");
            out.bytes(line, used);
            out.text("\n");
        }
        used = 0;
    };
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') keepLine();
            else if (used < sizeof(line)) line[used++] = chunk[i];
        }
    }
    if (used) keepLine();
    ::close(fd);
}

void writeRawFile(int signal, const siginfo_t* info, void* context) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long pid = static_cast<long long>(::getpid());
    const long tid = currentThreadId();

    // "Sonark-YYYY-MM-DD-HHMMSS-<pid>.raw" in UTC, built by hand: the
    // formatting functions of the C library are not async-signal-safe.
    static PathText path;
    path.size = 0;
    path.add(captureFolder);
    path.add("/Sonark-");
    const long long seconds = now.tv_sec;
    const long long days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const long long rest = seconds - days * 86400;
    long long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    path.number(y, 4);
    path.add("-");
    path.number(m, 2);
    path.add("-");
    path.number(d, 2);
    path.add("-");
    path.number(rest / 3600, 2);
    path.number(rest / 60 % 60, 2);
    path.number(rest % 60, 2);
    path.add("-");
    path.number(pid, 1);
    path.add(".raw");

    const int fd = ::open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    {
        RawWriter out(fd);
        out.bytes(captureHeader, captureHeaderSize);
        out.text("time ");
        out.decimal(now.tv_sec);
        out.text(".");
        out.padded(now.tv_nsec, 9);
        out.text("\nsignal ");
        out.decimal(signal);
        out.text("\ncode ");
        out.decimal(info ? info->si_code : 0);
        out.text("\ntid ");
        out.decimal(tid);
        char name[17] = {};
        if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0) {
            // One line, whatever the name holds.
            for (char& c : name)
                if (c == '\n' || c == '\r') c = ' ';
            out.text("\nthread ");
            out.text(name);
        }
        out.text("\n");

        std::uintptr_t stack[maxFrames];
        int depth = 0;
        const bool uncaught = signal == SIGABRT && uncaughtThread.load() == tid && uncaughtType[0];
        if (uncaught) {
            // The run ended in the terminate handler: the thread's stack as it
            // was there, which still holds the function that threw.
            out.text("exception ");
            out.text(uncaughtType);
            out.text("\n");
            depth = uncaughtDepth;
            std::memcpy(stack, uncaughtStack, sizeof(std::uintptr_t) * static_cast<std::size_t>(depth));
        } else {
            depth = CrashCapture::interruptedStack(context, stack, maxFrames);
        }
        for (int i = 0; i < depth; ++i) {
            out.text("pc ");
            out.hex(stack[i]);
            out.text("\n");
        }
        writeMaps(out);
        out.text("end\n");
    }
    ::close(fd);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    bool expected = false;
    if (captureBusy.compare_exchange_strong(expected, true)) {
        writeRawFile(signal, info, context);
    } else {
        // Another thread is writing its file and will end the process; wait
        // for it (at most 10 s), then end the default way.
        struct timespec pause {0, 100'000'000};
        for (int i = 0; i < 100; ++i) ::nanosleep(&pause, nullptr);
    }
    // The system's own ending: the default action, delivered as soon as this
    // handler returns (the signal is blocked until then). A fault that
    // repeats on return is delivered the same way.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

void onTerminate() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    const char* name = type ? type->name() : "";
    std::size_t n = 0;
    while (name[n] && n + 1 < sizeof(uncaughtType)) {
        uncaughtType[n] = name[n];
        ++n;
    }
    uncaughtType[n] = 0;
    if (type) {
        void* frames[maxFrames + 8];
        const int depth = ::backtrace(frames, maxFrames + 8);
        // The stack starts at the runtime that gave up, where this handler
        // returns to; the frames above it are this handler's own (and, under a
        // sanitizer, its wrapper of backtrace).
        const void* caller = __builtin_return_address(0);
        int from = 1;
        for (int i = 0; i < depth; ++i) {
            if (frames[i] == caller) {
                from = i;
                break;
            }
        }
        uncaughtDepth = 0;
        for (int i = from; i < depth && uncaughtDepth < maxFrames; ++i)
            uncaughtStack[uncaughtDepth++] = reinterpret_cast<std::uintptr_t>(frames[i]);
        uncaughtThread.store(currentThreadId());
    }
    std::abort();
}

std::uintptr_t contextPc(void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// The GNU build-id notes of the loaded objects.
struct ImageNote {
    QString path;
    QString buildId;
};

std::optional<QString> buildIdOf(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        const unsigned char* end = at + ph.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const std::size_t nameSize = (note->n_namesz + 3) & ~std::size_t(3);
            const std::size_t descSize = (note->n_descsz + 3) & ~std::size_t(3);
            const unsigned char* name = at + sizeof(ElfW(Nhdr));
            const unsigned char* desc = name + nameSize;
            if (desc + descSize > end) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(desc), note->n_descsz).toHex());
            at = desc + descSize;
        }
    }
    return std::nullopt;
}

QList<ImageNote> loadedImages() {
    QList<ImageNote> out;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& list = *static_cast<QList<ImageNote>*>(data);
            const auto id = buildIdOf(info);
            if (!id) return 0;
            QString path = info->dlpi_name ? QString::fromLocal8Bit(info->dlpi_name) : QString();
            if (path.isEmpty() && list.isEmpty()) path = CrashCapture::executablePath();
            // The maps name a library by its real path (a loader's name may
            // pass through links).
            if (path.startsWith(u'/')) {
                const QString real = QFileInfo(path).canonicalFilePath();
                list.append({real.isEmpty() ? path : real, *id});
            }
            return 0;
        },
        &out);
    return out;
}

// One header value on one line.
QByteArray headerValue(const QString& value) {
    QByteArray bytes = value.toUtf8();
    bytes.replace('\n', ' ').replace('\r', ' ');
    return bytes;
}

}  // namespace

QString CrashCapture::fileStem(double seconds, qint64 pid) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC);
    return QStringLiteral("Sonark-%1-%2").arg(at.toString(QStringLiteral("yyyy-MM-dd-HHmmss"))).arg(pid);
}

QString CrashCapture::executablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(buffer))) return {};
    return QString::fromLocal8Bit(buffer, n);
}

std::optional<QString> CrashCapture::executableBuildId() {
    std::optional<QString> found;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The first object is the program itself.
            *static_cast<std::optional<QString>*>(data) = buildIdOf(info);
            return 1;
        },
        &found);
    return found;
}

std::optional<CrashCapture::LoadedImage> CrashCapture::imageOf(std::uintptr_t address) {
    struct Search {
        std::uintptr_t address;
        std::optional<LoadedImage> found;
        bool first = true;
    } search{address, std::nullopt};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            const bool program = s.first;
            s.first = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                if (s.address < start || s.address >= start + ph.p_memsz) continue;
                QString path = info->dlpi_name ? QString::fromLocal8Bit(info->dlpi_name) : QString();
                if (program && path.isEmpty()) path = executablePath();
                s.found = LoadedImage{path, buildIdOf(info).value_or(QString()),
                                      static_cast<quint64>(s.address - info->dlpi_addr), program};
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

void CrashCapture::primeUnwinder() {
    void* frames[4];
    (void)::backtrace(frames, 4);
}

int CrashCapture::interruptedStack(void* ucontext, std::uintptr_t* out, int capacity) {
    if (capacity <= 0) return 0;
    const std::uintptr_t pc = contextPc(ucontext);
    void* frames[maxFrames + 8];
    const int depth = ::backtrace(frames, maxFrames + 8);
    // The unwinder crosses the signal frame and gives the interrupted
    // instruction's own address there: the stack proper begins after it.
    int from = -1;
    for (int i = 0; i < depth; ++i) {
        if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
            from = i + 1;
            break;
        }
    }
    int n = 0;
    out[n++] = pc;
    // Not found: keep every frame but this function's own rather than lose any.
    for (int i = from < 0 ? 1 : from; i < depth && n < capacity; ++i) out[n++] = reinterpret_cast<std::uintptr_t>(frames[i]);
    return n;
}

bool CrashCapture::install(const QString& folder, const Header& given) {
    bool expected = false;
    if (!captureInstalled.compare_exchange_strong(expected, true)) return false;

    files::makePrivateFolder(folder);
    const QByteArray folderBytes = QFile::encodeName(QDir::cleanPath(folder));
    std::memset(captureFolder, 0, sizeof(captureFolder));
    std::memcpy(captureFolder, folderBytes.constData(),
                std::min<std::size_t>(static_cast<std::size_t>(folderBytes.size()), sizeof(captureFolder) - 1));

    Header h = given;
    if (h.incident.isEmpty()) h.incident = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (h.pid == 0) h.pid = ::getpid();
    if (h.executable.isEmpty()) h.executable = executablePath();
    if (h.buildId.isEmpty()) h.buildId = executableBuildId().value_or(QString());

    QByteArray text = "sonark-crash 1\n";
    auto line = [&](const char* key, const QByteArray& value) { text += key + QByteArray(" ") + value + '\n'; };
    line("incident", headerValue(h.incident));
    line("pid", QByteArray::number(h.pid));
    line("launched", QByteArray::number(h.launched, 'f', 3));
    line("version", headerValue(h.version));
    line("build", headerValue(h.build));
    line("system", headerValue(h.system));
    line("mode", headerValue(h.mode));
    line("executable", headerValue(h.executable));
    line("buildid", headerValue(h.buildId));
    for (const ImageNote& image : loadedImages()) {
        const QByteArray l = "image " + image.buildId.toLatin1() + ' ' + headerValue(image.path) + '\n';
        if (text.size() + l.size() > static_cast<qsizetype>(sizeof(captureHeader))) break;
        text += l;
    }
    captureHeaderSize = std::min<std::size_t>(static_cast<std::size_t>(text.size()), sizeof(captureHeader));
    std::memcpy(captureHeader, text.constData(), captureHeaderSize);

    primeUnwinder();

    // The stack the handlers run on when the main thread's own is used up.
    stack_t alt {};
    alt.ss_sp = std::malloc(altStackSize);
    alt.ss_size = altStackSize;
    if (alt.ss_sp) ::sigaltstack(&alt, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault while the handler runs (any of them) is held back, so a
    // fault inside the handler ends the process the default way.
    sigemptyset(&action.sa_mask);
    for (int s : fatalSignals) sigaddset(&action.sa_mask, s);
    bool ok = true;
    for (int s : fatalSignals) ok = ::sigaction(s, &action, nullptr) == 0 && ok;
    std::set_terminate(onTerminate);
    return ok;
}

}  // namespace sonark
