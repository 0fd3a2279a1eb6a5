#pragma once
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The user's preferences: one JSON object in a file, keys as the callers name them. Values
// are read from memory; every change rewrites the file at once, atomically, through the
// application's file writer. Registered defaults answer for keys without a stored value and
// are never written. Main thread only.
class UserDefaults {
public:
    // Reads `file` when it holds a JSON object; anything else starts empty (and is replaced
    // by the first change).
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // $XDG_CONFIG_HOME/tarnwick/defaults.json (or ~/.config/tarnwick/defaults.json).
    static UserDefaults& standard();

    const std::filesystem::path& file() const { return file_; }

    // Adds to the registered defaults; `values` is a JSON object.
    void registerDefaults(const nlohmann::json& values);

    // The stored value, else the registered one.
    std::optional<nlohmann::json> object(std::string_view key) const;
    // A string as it is, a number or Boolean as its text; nothing for other values.
    std::optional<std::string> string(std::string_view key) const;
    // A number, a Boolean as 0 or 1, or the number a string begins with; 0 otherwise.
    double doubleValue(std::string_view key) const;
    // A Boolean, a non-zero number, or a string beginning (after blanks, a sign and zeros)
    // with Y, y, T, t or a digit 1 to 9; false otherwise.
    bool boolValue(std::string_view key) const;
    // Bytes are kept as a string holding them (they must be UTF-8).
    std::optional<std::string> data(std::string_view key) const;

    void setObject(std::string_view key, nlohmann::json value);
    void setString(std::string_view key, std::string value) { setObject(key, std::move(value)); }
    void setDouble(std::string_view key, double value) { setObject(key, value); }
    void setBool(std::string_view key, bool value) { setObject(key, value); }
    void setData(std::string_view key, std::string bytes) { setObject(key, std::move(bytes)); }
    void removeObject(std::string_view key);

    // What is stored (registered defaults not included).
    const nlohmann::json& storedValues() const { return stored_; }

private:
    void save();

    std::filesystem::path file_;
    nlohmann::json stored_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
};

} // namespace tarnwick
