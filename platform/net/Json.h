#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Reading JSON replies: lookups never throw and a missing or wrong-typed value reads as
/// nothing.
namespace JsonReader {
/// Deepest nesting accepted; deeper replies are refused rather than risk the stack.
inline constexpr int kMaxDepth = 64;

/// The object in `body`; nothing for an empty body, text that is not JSON, the literal null,
/// any value that is not an object, or nesting deeper than kMaxDepth.
std::optional<nlohmann::json> ParseObject(std::string_view body);

/// The value under `key` of an object; nullptr when absent or when `object` is not one.
const nlohmann::json* Find(const nlohmann::json& object, std::string_view key);

/// The JSON text of a value (strings keep their double quotes); empty text for nullptr.
/// Invalid UTF-8 inside strings is replaced, never thrown.
std::string Text(const nlohmann::json* value);
inline std::string Text(const nlohmann::json& value) { return Text(&value); }

/// The elements of an array in order; nothing when `value` is absent or not an array.
std::vector<const nlohmann::json*> Elements(const nlohmann::json* value);

/// `text` with every double quote removed.
std::string WithoutQuotes(std::string_view text);
}  // namespace JsonReader
