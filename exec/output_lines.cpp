#include "exec/output_lines.hpp"

#include "http/json_writer.hpp"

std::size_t wholeCharactersIn(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t length = 0;
        if ((byte & 0xE0) == 0xC0) length = 2;
        else if ((byte & 0xF0) == 0xE0) length = 3;
        else if ((byte & 0xF8) == 0xF0) length = 4;
        return length > back ? size - back : size;
    }
    return size;
}

namespace {

std::string line(std::string_view key, std::string_view text) {
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.key(key);
    writer.string(text);
    writer.endObject();
    writer.endLine();
    return json;
}

}  // namespace

std::string OutputLines::piece(std::string_view bytes) {
    held_.append(bytes);
    const std::size_t whole = wholeCharactersIn(held_);
    if (whole == 0) return {};
    std::string out = line("output", std::string_view(held_).substr(0, whole));
    held_.erase(0, whole);
    return out;
}

std::string OutputLines::finish(std::string_view exitText) {
    std::string out;
    if (!held_.empty()) out = line("output", held_);
    held_.clear();
    return out + line("exit", exitText);
}
