#pragma once

// What this process uses, as the kernel counts it: processor time and
// resident memory, for tests and benchmarks that hold a piece of the
// program to a budget.

#include <ctime>
#include <fstream>
#include <string>

namespace usage {

// The processor time of the whole process so far, all threads, in seconds.
inline double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A memory figure of /proc/self/status ("VmRSS" resident now, "VmHWM" the
// peak) in bytes; 0 where it is missing.
inline double StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) * 1024.0;
    return 0;
}

// Has the kernel count the peak resident memory afresh from now on; false
// where it cannot (a kernel before 4.0), and the peak is then the process's.
inline bool RestartPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace usage
