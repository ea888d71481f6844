#pragma once

// Checks of the shape of a text, for what a test cannot know exactly (a date,
// a figure): std::regex trips a false warning of g++ 12 under the sanitizers.

#include <cctype>
#include <string>
#include <string_view>

namespace mollwick::test {

// Whether text has the shape: each '#' of shape stands for one digit, any
// other character for itself. "####-##-##" matches "2024-03-07".
inline bool HasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == '#' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// The text after `"key": ` in a line of JSON: a string's characters up to the
// closing quote (escapes are not undone), or a number or word up to the
// next comma or brace. Empty when the key is not there.
inline std::string JsonValue(std::string_view line, std::string_view key) {
    const std::string marker = "\"" + std::string(key) + "\": ";
    const std::size_t at = line.find(marker);
    if (at == std::string_view::npos) {
        return {};
    }
    std::size_t begin = at + marker.size();
    std::size_t end = 0;
    if (begin < line.size() && line[begin] == '"') {
        ++begin;
        end = begin;
        while (end < line.size() && line[end] != '"') {
            end += line[end] == '\\' ? 2 : 1;
        }
    } else {
        end = line.find_first_of(",}", begin);
    }
    return std::string(line.substr(begin, std::min(end, line.size()) - begin));
}

}  // namespace mollwick::test
