/*
 * Runs programs as child processes, each with a time bound. RunProgram takes one from start to
 * exit: it writes the input file, forks, lets Reap wait, then reads the output files back;
 * RunHeadless builds its arguments and input and goes through it. ServerProcess instead leaves its
 * child running, learns the port from the first line of output, and uses Reap only in the
 * destructor.
 */
#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Waits for `pid` until `deadline`, then kills it; the exit status, or -1 when it had to be
/// killed or died of a signal.
int Reap(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    // With WNOHANG, waitpid gives 0 while the child still runs, so the loop checks every 5 ms.
    // After SIGKILL a blocking waitpid collects the child, or it would stay behind as a zombie.
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::poll(nullptr, 0, 5);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pointers borrow from the strings passed in, which must outlive the result. execv finds the
// end of the list by the null pointer.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

fs::path FreshTestDir(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("keno-test-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

ProcessRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      int limitSeconds) {
    // Input and output go through files: no pipe can fill up while the other side waits.
    static int runs = 0;
    const fs::path base =
        fs::temp_directory_path() / ("keno-run-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    const fs::path in = base.string() + ".in", out = base.string() + ".out", err = base.string() + ".err";
    std::ofstream(in, std::ios::binary) << input;
    // Built before the fork, so the child has no memory to allocate on its way to execv.
    auto argv = Argv(program, args);
    ProcessRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY), o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 126 means a file could not be opened, 127 that execv failed. _exit leaves out the
        // exit handlers and buffered output copied from the parent.
        if (i < 0 || o < 0 || e < 0) ::_exit(126);
        ::dup2(i, STDIN_FILENO);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid > 0) run.exitStatus = Reap(pid, std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds));
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    std::istringstream lines(run.out);
    // A line that is not JSON still takes its place, so answers[i] belongs to output line i.
    for (std::string line; std::getline(lines, line);)
        run.answers.push_back(nlohmann::json::parse(line, nullptr, false));
    for (const auto& p : {in, out, err}) fs::remove(p);
    return run;
}

ProcessRun RunHeadless(const std::string& kenoBinary, const std::vector<std::string>& args,
                       const std::vector<nlohmann::json>& commands) {
    std::vector<std::string> all{"--headless"};
    all.insert(all.end(), args.begin(), args.end());
    std::string input;
    // A string command goes out raw, without JSON quotes, so a test can also send text that is not
    // valid JSON.
    for (const auto& c : commands) input += (c.is_string() ? c.get<std::string>() : c.dump()) + "\n";
    return RunProgram(kenoBinary, all, input);
}

ServerProcess::ServerProcess(const std::string& serverBinary, const fs::path& dir,
                             const std::vector<std::string>& settings) {
    fs::create_directories(dir);
    int out[2];
    // On failure pid_ stays -1 and port_ 0, and the destructor has nothing to stop.
    if (::pipe(out) != 0) return;
    const std::string db = (dir / "shared.db").string(), icons = (dir / "icons").string();
    std::vector<std::string> args{"--port", "0", "--db", db, "--icons-dir", icons, "--access-log", ""};
    args.insert(args.end(), settings.begin(), settings.end());
    auto argv = Argv(serverBinary, args);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(serverBinary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // "listening PORT" once it accepts; read with a bound.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // One read may end inside the port number, so only the newline shows that the line is whole.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        // The parent has closed its own write end, so a child that exits early gives 0 here and
        // ends the wait.
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (std::sscanf(text.c_str(), "listening %d", &port_) != 1) port_ = 0;
}

ServerProcess::~ServerProcess() {
    // kill with -1 would signal every process this user may signal, so a failed start must return
    // here.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const int status = Reap(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    EXPECT_EQ(status, 0) << "keno-server stops cleanly on SIGTERM";
}
