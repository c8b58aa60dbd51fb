#pragma once
// The keno-server program as a child process, for the tests that need the program itself (crash
// safety, the graceful stop, an instance killed under load). Needs KENO_SERVER_BINARY.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace keno::test {

struct ServerChild {
    pid_t pid = -1;
    int out = -1;  // the read end of its standard output; the caller's to close
    int port = 0;
};

/// Starts keno-server with `args`; for `serve`, waits (bounded) for its "listening PORT" line.
inline ServerChild SpawnServer(const std::vector<std::string>& args, bool serve = true) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    ServerChild c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KENO_SERVER_BINARY));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KENO_SERVER_BINARY, argv.data());
        _exit(127);
    }
    close(fds[1]);
    c.out = fds[0];
    if (!serve) return c;
    std::string text;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{c.out, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[256];
            ssize_t n = read(c.out, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
    }
    if (text.rfind("listening ", 0) == 0) c.port = std::stoi(text.substr(10));
    return c;
}

}  // namespace keno::test
