// keno: the game. A desktop window by default; `--headless` drives it by JSON lines.
#include <cstdio>
#include <cstring>

#include "App.h"
#include "AppOptions.h"
#include "Verify.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "verify") == 0) return RunVerify(argc, argv);
    ParsedOptions parsed = ParseOptions(argc, argv);
    if (!parsed.options) {
        std::fprintf(parsed.exitStatus == 0 ? stdout : stderr, "%s\n", parsed.message.c_str());
        return parsed.exitStatus;
    }
    App app(*parsed.options);
    const int status = app.Run();
    app.Shutdown();
    return status;
}
