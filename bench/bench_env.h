#pragma once
// Settings a benchmark reads from its environment, so that a smoke run can be small and a real
// measurement full size.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace benchenv {

// The value at fraction `p` (0 to 1) of the sorted values, rounded to the nearest place; 0 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// The variable as a positive whole number, else `fallback`.
inline int number(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// The variable's text when it has one, else `fallback`.
inline std::string text(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : fallback;
}

// Runs a program (looked up on PATH) to its end with its standard output in the file `output` (made or
// emptied) and its errors thrown away; true when it exits with 0.
inline bool runWritingTo(const std::vector<std::string>& arguments, const char* output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program (looked up on PATH) to its end with its output thrown away; true when it exits with 0.
inline bool runQuietly(const std::vector<std::string>& arguments)
{
    return runWritingTo(arguments, "/dev/null");
}

// Writes `path` (a .wav): espeak-ng's `voice` speaking `text`, made 16 kHz mono 16-bit, played `times`
// times over and cut to `seconds`. It is made beside `path` and moved into place when whole; false when
// espeak-ng or sox fail.
inline bool writeSpeech(const std::string& path, const char* voice, const char* text, int times, int seconds)
{
    const std::string spoken = path + ".spoken.wav";
    const std::string partial = path + ".partial.wav";
    // espeak-ng speaks at 22 kHz.
    const bool made = runQuietly({"espeak-ng", "-v", voice, "-w", spoken, text}) &&
                      runQuietly({"sox", spoken, "-r", "16000", "-c", "1", "-b", "16", partial, "repeat",
                                  std::to_string(times), "trim", "0", std::to_string(seconds)}) &&
                      std::rename(partial.c_str(), path.c_str()) == 0;
    std::remove(spoken.c_str());
    return made;
}

// A memory figure of the process `pid` ("self" for this one) in bytes, from /proc/<pid>/status:
// "VmHWM" its peak resident size since the last resetPeakResident, "VmRSS" its resident size now.
// 0 once the process is gone.
inline double processMemory(const std::string& pid, const std::string& field)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Starts a new peak of this process's resident size from its present one.
inline void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace benchenv
