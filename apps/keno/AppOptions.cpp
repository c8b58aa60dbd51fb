/*
 * Turns the command line into one AppOptions value, or into a text and an exit status when the
 * program should not start. ParseOptions walks the arguments from left to right and stops at the
 * first problem, which Fail wraps as a result without options. Rules that involve two options are
 * checked only once the whole line has been read, so the order of options does not matter. The
 * caller in main tells the outcomes apart by whether options is set, and sends the text to stdout
 * for status 0 and to stderr otherwise.
 */
#include "AppOptions.h"

#include <charconv>
#include <cmath>

#include "engine/Numbers.h"
#include "net/Url.h"

namespace {

// Leaves options empty, which is what makes main print the message and return status 2 instead of
// building an App.
ParsedOptions Fail(const std::string& message) {
    ParsedOptions p;
    p.message = "keno: " + message + "\n(run keno --help for the options)";
    p.exitStatus = 2;
    return p;
}

std::optional<uint64_t> ParseSeed(const std::string& text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The number must use up the whole text: "12a" stops at the a, so ptr falls short of end. A
    // sign is refused because from_chars takes no minus for an unsigned type, and a value past 64
    // bits comes back as an error in ec.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

std::optional<int> ParseDimension(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A signed parse accepts "-5", so the range test is what turns away negative sizes and zero;
    // 16384 itself still passes.
    if (ec != std::errc() || ptr != end || text.empty() || value <= 0 || value > 16384) return std::nullopt;
    return value;
}

}  // namespace

const char* UsageText() {
    return "usage: keno [options]\n"
           "  --headless            read JSON-lines commands on stdin, answer on stdout (simulated clock)\n"
           "  --data-dir DIR        keep the preference store and every other file in DIR\n"
           "  --server URL          use a shared keno-server (its base address, e.g. http://host:8080/keno2)\n"
           "                        instead of starting the built-in one\n"
           "  --offline             no server at all: the in-process stand-ins answer (tests, scripts)\n"
           "  --size WxH            screen size (the tablet layout is used when W/H is 1.2 to 1.5)\n"
           "  --seed N              seed the random source (repeatable games), 0 to 18446744073709551615\n"
           "  --scene NAME          start in this scene instead of the start-up scene (scripts, tests)\n"
           "  --screenshot FILE     render, save a PNG and exit (with --after SECONDS)\n"
           "  --after SECONDS       game time to run before the screenshot\n"
           "  --script FILE         with --screenshot: run these headless commands first (JSON lines)\n"
           "  --help                this text";
}

// A repeated option overwrites the earlier value, so the last one counts.
ParsedOptions ParseOptions(int argc, const char* const* argv) {
    AppOptions opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The options that take a value: the value, or nothing when the line ends.
        auto value = [&]() -> std::optional<std::string> {
            // Taking the value also advances i, so the loop does not read it again as an option.
            // Whatever comes next is taken, even if it starts with dashes.
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--headless") {
            opt.headless = true;
        } else if (a == "--offline") {
            opt.offline = true;
        } else if (a == "--help" || a == "-h") {
            // Returns at once with exitStatus still 0; arguments after --help are not looked at.
            ParsedOptions p;
            p.message = UsageText();
            return p;
        } else if (a == "--data-dir" || a == "--server" || a == "--seed" || a == "--scene" || a == "--screenshot" ||
                   a == "--after" || a == "--size" || a == "--script") {
            auto v = value();
            if (!v) return Fail(a + " needs a value");
            if (a == "--data-dir") {
                if (v->empty()) return Fail("--data-dir wants a folder");
                opt.dataDir = *v;
            } else if (a == "--server") {
                std::string base = *v;
                while (!base.empty() && base.back() == '/') base.pop_back();
                if (!Url::ParseHttp(base))
                    return Fail("--server wants an http(s) address such as http://127.0.0.1:8080/keno2, not " + *v);
                opt.server = base;
            } else if (a == "--seed") {
                auto seed = ParseSeed(*v);
                if (!seed) return Fail("--seed wants a whole number from 0 to 18446744073709551615, not " + *v);
                opt.seed = *seed;
            } else if (a == "--scene") {
                opt.startScene = *v;
            } else if (a == "--screenshot") {
                if (v->empty()) return Fail("--screenshot wants a file name");
                opt.screenshot = *v;
            } else if (a == "--after") {
                auto seconds = Numbers::ParseDouble(*v);
                // NaN compares false with both bounds, so only the isfinite test stops it.
                if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 86400)
                    return Fail("--after wants seconds of game time from 0 to 86400, not " + *v);
                opt.after = *seconds;
            } else if (a == "--script") {
                if (v->empty()) return Fail("--script wants a file of headless commands");
                opt.script = *v;
            } else if (a == "--size") {
                const auto x = v->find('x');
                // Without the npos test, "1080" would pass as 1080 by 1080, since x + 1 wraps to 0
                // and both substrings are the whole text. A second x, as in "10x20x30", fails
                // because "20x30" is not a whole number.
                auto w = x == std::string::npos ? std::nullopt : ParseDimension(v->substr(0, x));
                auto h = x == std::string::npos ? std::nullopt : ParseDimension(v->substr(x + 1));
                if (!w || !h) return Fail("--size wants WxH in pixels, e.g. 1080x1920, not " + *v);
                opt.width = *w;
                opt.height = *h;
            }
        } else {
            return Fail("unknown option " + a);
        }
    }
    if (opt.offline && !opt.server.empty()) return Fail("--offline and --server exclude each other");
    if (!opt.script.empty() && opt.screenshot.empty()) return Fail("--script needs --screenshot");
    ParsedOptions p;
    p.options = opt;
    return p;
}
