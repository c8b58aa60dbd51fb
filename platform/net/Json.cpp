/*
 * Turns the text of a reply into a JSON object and reads values from it, with null standing for
 * anything absent. ParseObject comes first and returns a tree that the caller owns; Find and
 * Elements return pointers into such a tree, so it must outlive them unchanged. A null from Find
 * can go straight into Text or Elements.
 */
#include "net/Json.h"

#include <algorithm>

namespace {
/// Nesting depth of JSON text, brackets inside strings not counted. The parser itself copes
/// with any depth, but writing a value back as text recurses once per level.
int Depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // In "a\"[" the escaped quote does not end the string, so the bracket after it is not
            // counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            deepest = std::max(deepest, ++depth);
        else if (c == '}' || c == ']')
            --depth;
    }
    // {"a":[1]} gives 2 and a bare number gives 0.
    return deepest;
}
}  // namespace

namespace JsonReader {

std::optional<nlohmann::json> ParseObject(std::string_view body) {
    if (body.empty() || Depth(body) > kMaxDepth) return std::nullopt;
    // Without exceptions, malformed text yields a discarded value, which the next line turns into
    // nothing.
    nlohmann::json v = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded() || !v.is_object()) return std::nullopt;
    return v;
}

const nlohmann::json* Find(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string Text(const nlohmann::json* value) {
    if (!value) return {};
    return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<const nlohmann::json*> Elements(const nlohmann::json* value) {
    std::vector<const nlohmann::json*> out;
    if (!value || !value->is_array()) return out;
    out.reserve(value->size());
    for (const auto& e : *value) out.push_back(&e);
    return out;
}

std::string WithoutQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '"') out += c;
    return out;
}

}  // namespace JsonReader
