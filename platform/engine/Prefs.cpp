/*
 * Keeps typed preferences in one static map and moves them to and from a JSON file. Load replaces
 * the whole map and fixes the path that later saves use; getters and setters then touch only
 * memory. Save turns the map into text and swaps it in through a temporary file, so changes made
 * after the last Save are lost at exit.
 */
#include "Prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Log.h"
#include "Paths.h"

std::map<std::string, PlayerPrefs::Value> PlayerPrefs::values_;
std::filesystem::path PlayerPrefs::file_;
int PlayerPrefs::saveCount_ = 0;

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    // The stored type must match exactly, with no conversion: an int 5 read through GetFloat gives
    // the default.
    if (auto* v = std::get_if<int>(&it->second)) return *v;
    return defaultValue;
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    if (auto* v = std::get_if<float>(&it->second)) return *v;
    return defaultValue;
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return defaultValue;
}

// Assignment replaces the type along with the value, so SetInt on a key that held text makes
// GetString return its default from then on.
void PlayerPrefs::SetInt(const std::string& key, int value) { values_[key] = value; }
void PlayerPrefs::SetFloat(const std::string& key, float value) { values_[key] = value; }
void PlayerPrefs::SetString(const std::string& key, const std::string& value) { values_[key] = value; }
bool PlayerPrefs::HasKey(const std::string& key) { return values_.count(key) > 0; }
void PlayerPrefs::DeleteKey(const std::string& key) { values_.erase(key); }
void PlayerPrefs::DeleteAll() { values_.clear(); }
const std::map<std::string, PlayerPrefs::Value>& PlayerPrefs::All() { return values_; }
int PlayerPrefs::SaveCount() { return saveCount_; }

// Until Load has set file_, the path follows Paths::DataDir() on each call, so SetDataDir must
// come before Load to have an effect on it.
std::filesystem::path PlayerPrefs::FilePath() {
    if (file_.empty()) return Paths::DataDir() / "prefs.json";
    return file_;
}

// File layout: {"format":1,"values":{"key":{"int":5}|{"float":3.0}|{"text":"..."}}}
static nlohmann::json ToJson(const std::map<std::string, PlayerPrefs::Value>& values) {
    nlohmann::json vals = nlohmann::json::object();
    // The inner key records the type, so a float 3.0 comes back as a float and not as an int. JSON
    // has no NaN or infinity, so such floats are stored as 0.0; otherwise they would be dumped as
    // null, which Load skips.
    for (const auto& [k, v] : values) {
        if (auto* i = std::get_if<int>(&v))
            vals[k] = {{"int", *i}};
        else if (auto* f = std::get_if<float>(&v))
            vals[k] = {{"float", std::isfinite(*f) ? static_cast<double>(*f) : 0.0}};
        else
            vals[k] = {{"text", std::get<std::string>(v)}};
    }
    return {{"format", 1}, {"values", vals}};
}

bool PlayerPrefs::Save() {
    const auto path = FilePath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::string body = ToJson(values_).dump(1);
    // The temporary file sits beside the target because rename is atomic only within one
    // filesystem. O_TRUNC discards what an interrupted save may have left there, and mode 0600
    // keeps a newly created file private to the user.
    const auto tmp = path.string() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log::Error("Cannot save preferences: " + std::string(std::strerror(errno)));
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked: if 4096 of 5000 go out, the next pass sends the
    // remaining 904. An interrupted call is simply retried.
    while (done < body.size()) {
        ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Log::Error("Cannot save preferences: " + std::string(std::strerror(errno)));
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a power loss could leave the final
    // name pointing at incomplete contents.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Log::Error("Cannot save preferences: " + std::string(std::strerror(errno)));
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        Log::Error("Cannot save preferences: " + std::string(std::strerror(errno)));
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so failing to open the folder does not fail
    // the save.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    ++saveCount_;
    return true;
}

void PlayerPrefs::Load() { Load(FilePath()); }

void PlayerPrefs::Load(const std::filesystem::path& file) {
    // Set before reading, so that a missing file still becomes the target of the next Save.
    file_ = file;
    values_.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) return;  // first run: nothing stored yet
    std::stringstream ss;
    ss << in.rdbuf();
    in.close();
    // With exceptions turned off, bad JSON yields a discarded value; is_object() is then false and
    // the file takes the set-aside path below.
    auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
    bool ok = doc.is_object() && doc.contains("values") && doc["values"].is_object();
    if (ok) {
        for (auto& [k, v] : doc["values"].items()) {
            // A malformed entry is skipped on its own and the rest still load. The same goes for
            // an integer outside the int range, such as 3000000000.
            if (!v.is_object() || v.size() != 1) continue;
            if (v.contains("int") && v["int"].is_number_integer()) {
                auto i = v["int"].get<long long>();
                if (i >= INT32_MIN && i <= INT32_MAX) values_[k] = static_cast<int>(i);
            } else if (v.contains("float") && v["float"].is_number()) {
                values_[k] = static_cast<float>(v["float"].get<double>());
            } else if (v.contains("text") && v["text"].is_string()) {
                values_[k] = v["text"].get<std::string>();
            }
        }
        return;
    }
    // Keep the unreadable file for inspection rather than overwriting it on the next save.
    auto broken = file.string() + ".broken";
    std::error_code ec;
    // The map is already empty and file_ still holds the original name, so the next Save writes a
    // fresh file there. An earlier .broken file is replaced.
    std::filesystem::rename(file, broken, ec);
    Log::Warning("The preference file could not be read and was kept as " + broken);
}
