#include "http/content_type.hpp"

#include <array>
#include <string>

std::string_view contentTypeByExtension(std::string_view name) {
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array types{
        Type{".html", "text/html; charset=utf-8"},   Type{".htm", "text/html; charset=utf-8"},
        Type{".css", "text/css; charset=utf-8"},     Type{".js", "text/javascript; charset=utf-8"},
        Type{".mjs", "text/javascript; charset=utf-8"}, Type{".json", "application/json"},
        Type{".jpg", "image/jpeg"},                  Type{".jpeg", "image/jpeg"},
        Type{".png", "image/png"},                   Type{".gif", "image/gif"},
        Type{".svg", "image/svg+xml"},               Type{".webp", "image/webp"},
        Type{".avif", "image/avif"},                 Type{".ico", "image/x-icon"},
        Type{".ttf", "font/ttf"},                    Type{".otf", "font/otf"},
        Type{".woff", "font/woff"},                  Type{".woff2", "font/woff2"},
        Type{".wasm", "application/wasm"},           Type{".pdf", "application/pdf"},
        Type{".xml", "text/xml; charset=utf-8"},     Type{".txt", "text/plain; charset=utf-8"},
        Type{".map", "application/json"},
    };
    auto slash = name.find_last_of('/');
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string extension(name.substr(dot));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (const auto& type : types)
        if (type.extension == extension) return type.type;
    return {};
}
