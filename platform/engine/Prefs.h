#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <variant>

/// The local preference store: typed values (int, float, text) by key. A read never fails: a
/// missing key or a value of another type gives the caller's default. Changes stay in memory
/// until Save(), which replaces the file atomically (write a temporary file, flush it to disk,
/// rename it over the old one), so a crash at any moment leaves the old or the new file.
class PlayerPrefs {
public:
    using Value = std::variant<int, float, std::string>;

    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    /// Writes the store to its file. Returns false (and logs) when the file cannot be written;
    /// the old file then stays as it was.
    static bool Save();

    /// Loads the store from a file (default: prefs.json in the data folder). An unreadable
    /// file is kept aside as "<name>.broken" and the store starts empty.
    static void Load();
    static void Load(const std::filesystem::path& file);
    static std::filesystem::path FilePath();
    static const std::map<std::string, Value>& All();
    /// Number of successful saves since start (lets tests see that an operation saved).
    static int SaveCount();

private:
    static std::map<std::string, Value> values_;
    static std::filesystem::path file_;
    static int saveCount_;
};
