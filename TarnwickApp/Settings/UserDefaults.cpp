/*
 * Keeps settings as one JSON object loaded from a file, with registered defaults held beside it in
 * memory. Reads look in the stored values first, then in the registered ones, and convert what
 * they find. Each setObject, and each removeObject that removes a key, rewrites the whole file.
 */
#include "TarnwickApp/Settings/UserDefaults.h"

#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickApp/Support/ResourcePaths.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnwick {

namespace fs = std::filesystem;
using json = nlohmann::json;

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::stringstream contents;
    contents << in.rdbuf();
    json parsed = json::parse(contents.str(), nullptr, /*allow_exceptions=*/false);
    // Unparsable text, or a top-level value that is not an object, is ignored.
    if (parsed.is_object()) stored_ = std::move(parsed);
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults(ResourcePaths::configurationFolder() / "defaults.json");
    return *defaults;
}

void UserDefaults::registerDefaults(const json& values) {
    if (!values.is_object()) return;
    // Registering a key again replaces its earlier value; registered values never reach the file.
    for (const auto& [key, value] : values.items()) registered_[key] = value;
}

std::optional<json> UserDefaults::object(std::string_view key) const {
    std::string name(key);
    // A stored null counts as absent, so the registered default shows through.
    if (auto it = stored_.find(name); it != stored_.end() && !it->is_null()) return *it;
    if (auto it = registered_.find(name); it != registered_.end() && !it->is_null()) return *it;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // Booleans read as "1" or "0", and numbers as their JSON text.
    if (value->is_boolean()) return value->get<bool>() ? "1" : "0";
    if (value->is_number()) return value->dump();
    return std::nullopt;
}

double UserDefaults::doubleValue(std::string_view key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        char* end = nullptr;
        double number = g_ascii_strtod(text.c_str(), &end); // not the locale's decimal mark
        // Text with no leading number gives 0; "0.5abc" gives 0.5.
        return end == text.c_str() ? 0 : number;
    }
    return 0;
}

bool UserDefaults::boolValue(std::string_view key) const {
    auto value = object(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) {
        double number = value->get<double>();
        return number != 0 && !std::isnan(number);
    }
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        while (i < text.size() && text[i] == '0') ++i;
        if (i == text.size()) return false;
        char c = text[i];
        // Whitespace, one sign and leading zeros are skipped, then the next character decides: "
        // -007" is true, while "0.5", "no" and "000" are false.
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::optional<std::string> UserDefaults::data(std::string_view key) const {
    auto value = object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

void UserDefaults::setObject(std::string_view key, json value) {
    stored_[std::string(key)] = std::move(value);
    save();
}

void UserDefaults::removeObject(std::string_view key) {
    // Removing a key that is not stored leaves the file untouched.
    if (stored_.erase(std::string(key)) > 0) save();
}

void UserDefaults::save() {
    // A failed write keeps the values in memory; the next change tries again.
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // The replace handler substitutes invalid UTF-8 instead of throwing.
    std::string text = stored_.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    (void)FileWriteQueue::shared().writeBytesNow(file_, text);
}

} // namespace tarnwick
