#include "support/child_peak_memory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' allocator interface; GCC ships the functions but not their header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                        void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#define MAGNORA_HEAP_HOOKS 1
#endif

namespace testsupport {
namespace {

// Sizes from /proc/self/status ("VmRSS:  1234 kB"), in bytes; -1 when absent.
int64_t StatusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::stoll(line.substr(length + 1)) * 1024;
    }
    return -1;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

#ifdef MAGNORA_HEAP_HOOKS
// Only the child installs the hooks; they run inside every malloc and free of its threads.
std::atomic<int64_t> s_heapNow{0};
std::atomic<int64_t> s_heapPeak{0};

void OnMalloc(const volatile void*, size_t size)
{
    const int64_t now = s_heapNow.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = s_heapPeak.load();
    while (now > peak && !s_heapPeak.compare_exchange_weak(peak, now)) {
    }
}

void OnFree(const volatile void* pointer)
{
    // Blocks from before the hooks were installed are counted off too, so the level is relative.
    s_heapNow.fetch_sub(int64_t(__sanitizer_get_allocated_size(pointer)));
}
#endif

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

ChildMeasure MeasureInChild(const std::function<std::string()>& work, unsigned boundSeconds)
{
    ChildMeasure measure;
    int fds[2];
    if (pipe(fds) != 0)
        return measure;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return measure;
    }
    if (child == 0) {
        close(fds[0]);
        alarm(boundSeconds);
        // The child inherits the parent's peak; "5" starts it again from the present resident size.
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        const int64_t rssBefore = StatusBytes("VmRSS");
#ifdef MAGNORA_HEAP_HOOKS
        __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
#endif
        const double cpuBefore = CpuSeconds();
        const std::string text = work();
        const double cpu = CpuSeconds() - cpuBefore;
        const int64_t peakRss = StatusBytes("VmHWM");
        int64_t heapRise = -1;
#ifdef MAGNORA_HEAP_HOOKS
        heapRise = s_heapPeak.load();
#endif
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << (peakRss < 0 || rssBefore < 0 ? -1 : peakRss - rssBefore) << ' ' << heapRise << ' ' << cpu << '\n'
            << text;
        WriteAll(fds[1], out.str());
        close(fds[1]);
        // No exit handlers: the parent's leak check and test reports belong to the parent.
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            report.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        measure.signal = WTERMSIG(status);
    const size_t end = report.find('\n');
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && end != std::string::npos) {
        std::istringstream numbers(report.substr(0, end));
        numbers.imbue(std::locale::classic());
        numbers >> measure.peakRssRise >> measure.peakHeapRise >> measure.cpuSeconds;
        measure.text = report.substr(end + 1);
        measure.finished = true;
    }
    return measure;
}

}  // namespace testsupport
