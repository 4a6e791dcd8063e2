#include "server/static_files.hpp"

#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/real_place.hpp"
#include "platform/streamed_file.hpp"
#include "server/byte_range.hpp"
#include "server/carried_files.hpp"
#include "server/content_coding.hpp"
#include "http/content_type.hpp"
#include "http/mime_sniff.hpp"
#include "context/page_policy.hpp"
#include "http/query.hpp"
#include "http/request_rules.hpp"

namespace {

// Cleans a URL path: always rooted, no "." or ".." segments, no doubled slashes.
std::string cleanUrlPath(std::string_view path) {
    // out ends in "/" all through the loop, so a segment can be appended directly. "/a/./b//../c"
    // grows to "/a/", then "/a/b/", falls back to "/a/" and ends as "/a/c" once the last slash
    // comes off.
    std::string out = "/";
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(i, end - i);
        i = end;
        // A path that ends in slashes leaves one last empty segment, which must add nothing.
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // At the root a ".." has nothing to remove and is simply dropped, so the result cannot
            // climb above "/".
            if (out.size() > 1) {
                out.pop_back();
                out.erase(out.find_last_of('/') + 1);
            }
            continue;
        }
        out.append(segment);
        out.push_back('/');
    }
    if (out.size() > 1) out.pop_back();
    return out;
}

void notFound(Reply& reply) { errorReply(reply, 404, "404 page not found"); }

// Quotes are escaped too, so the result also fits inside the quoted href attributes that redirect
// and listFolder write.
std::string escapeHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// The Location is the decoded path escaped again, so no byte of it (a line break
// above all) reaches the header as it was sent; a leading "//" would name another host.
void redirect(const Request& request, Reply& reply, std::string_view location) {
    while (location.starts_with("//")) location.remove_prefix(1);
    std::string target = percentEncode(location, "/");
    // The query goes along so that a redirected request keeps its "v=" version, which serve reads.
    if (!request.query.empty()) target += "?" + request.query;
    reply.status = 301;
    reply.setHeader("Location", target);
    reply.setHeader("Content-Type", "text/html; charset=utf-8");
    reply.body = std::string("<a href=\"") + escapeHtml(target) + "\">Moved Permanently</a>.\n\n";
}

// If-None-Match holds "*" or a list of tags, each possibly weak (W/"...").
bool etagMatches(std::string_view header, std::string_view etag) {
    while (!header.empty()) {
        auto comma = header.find(',');
        // With no comma left, find gives npos and substr takes the whole rest, so the last tag is
        // handled like the others and the emptied header ends the loop.
        std::string_view tag = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
        // The prefix comes off the request's tag only: W/"abc" matches a carried "abc", so carried
        // tags have to be held in their strong form.
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == "*" || tag == etag) return true;
    }
    return false;
}

}  // namespace

std::optional<StaticFiles> StaticFiles::open(std::string diskFolder) {
    StaticFiles set;
    set.diskFolder_ = std::move(diskFolder);
    for (const auto& file : carried::allFiles()) {
        set.files_.emplace(std::string(file.path), file);
        // Adds each folder above the file: "/a/b/c.js" gives "/a/" and "/a/b/". The search starts
        // at 1 to step over the leading slash, so it counts on rooted paths.
        for (auto slash = file.path.find('/', 1); slash != std::string_view::npos;
             slash = file.path.find('/', slash + 1))
            set.folders_.emplace(file.path.substr(0, slash + 1));
    }
    // The loop above steps over the first slash, so the root has to be added here.
    set.folders_.emplace("/");
    if (!set.files_.contains("/index.html")) return std::nullopt;
    return set;
}

void StaticFiles::serve(const Request& request, Reply& reply) const {
    const std::string& urlPath = request.path;
    if (urlPath.ends_with("/index.html")) {
        redirect(request, reply, urlPath.substr(0, urlPath.size() - std::string_view("index.html").size()));
        return;
    }
    std::string name = cleanUrlPath(urlPath);
    std::string folder = name == "/" ? name : name + "/";
    if (folders_.contains(folder)) {
        if (!urlPath.ends_with('/')) {
            redirect(request, reply, folder);
            return;
        }
        auto index = files_.find(folder + "index.html");
        if (index == files_.end()) {
            listFolder(folder, reply);
            return;
        }
        name = index->first;
    } else if (urlPath.ends_with('/') && urlPath != "/") {
        // A file asked for as a folder goes back to its own name.
        if (files_.contains(name)) {
            redirect(request, reply, name);
            return;
        }
    }
    const bool onDisk = !diskFolder_.empty() && serveFromDisk(name, reply);
    auto found = files_.find(name);
    if (!onDisk && found == files_.end()) {
        notFound(reply);
        return;
    }
    if (name == previewPagePath) reply.setHeader("Content-Security-Policy", previewPagePolicy);
    if (onDisk) return;
    const carried::File& file = found->second;
    std::string_view type = contentTypeByExtension(name);
    // A compressed form makes the reply depend on Accept-Encoding, for caches too.
    // Byte ranges count in the identity bytes, so a Range request always gets those.
    const bool compressible = !file.gzipBytes.empty();
    const bool compressed = compressible && request.header("Range").empty() &&
                            acceptsGzip(request.header("Accept-Encoding"));
    if (compressible) reply.setHeader("Vary", "Accept-Encoding");
    std::string_view bytes = compressed ? file.gzipBytes : file.bytes;
    std::string_view etag = compressed ? file.gzipEtag : file.etag;
    if (!etag.empty()) {
        // Asked for under this build's version, a file never changes: browsers keep it
        // without asking again. Otherwise they revalidate and keep what they compiled
        // (the editor is megabytes of script); an updated program has a new version.
        reply.setHeader("ETag", etag);
        const bool pinned = request.query.starts_with("v=") && request.query.substr(2) == carried::version();
        reply.setHeader("Cache-Control", pinned ? "max-age=31536000, immutable" : "no-cache");
        if (etagMatches(request.header("If-None-Match"), etag)) {
            reply.status = 304;
            return;
        }
    }
    reply.setHeader("Accept-Ranges", "bytes");
    reply.setHeader("Content-Type", type.empty() ? sniffContentType(file.bytes) : type);
    if (compressed) {
        reply.setHeader("Content-Encoding", "gzip");
        reply.body = bytes;
        return;
    }
    ByteRange range = parseByteRange(request.header("Range"), bytes.size());
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        reply.setHeader("Content-Range", "bytes */" + std::to_string(bytes.size()));
        errorReply(reply, 416, "invalid range: failed to overlap");
        return;
    }
    if (range.kind == ByteRange::Kind::Part) {
        reply.status = 206;
        reply.setHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                             std::to_string(range.first + range.length - 1) + "/" +
                                             std::to_string(bytes.size()));
        bytes = bytes.substr(range.first, range.length);
    }
    reply.body = bytes;
}

// Never kept by the browser: the next reload shows the next edit. Ranges,
// tags and compression are the carried copy's; a developer's page needs none.
bool StaticFiles::serveFromDisk(const std::string& name, Reply& reply) const {
    // name is clean and rooted ("/studio/x.js"); with no "\\" or ":" (which Windows
    // reads as separators and drives) it stays inside the folder by its text, and it
    // must by where it leads: no hidden name, and no link out, even one inside there.
    if (name.find_first_of("\\:") != std::string::npos || hasHiddenName(name)) return false;
    const platform::RealPlace folder = platform::realPlace(diskFolder_);
    if (!folder.exists) return false;
    std::string bytes;
    std::unique_ptr<platform::StreamedFile> streamed;
    std::string place;
    if (platform::readInsideForReply(folder.place, diskFolder_ + name, sniffLength, bytes, streamed, place)) return false;
    auto placeInFolder = pathUnder(folder.place, place);
    if (!placeInFolder || hasHiddenName(*placeInFolder)) return false;
    std::string_view type = contentTypeByExtension(name);
    reply.setHeader("Cache-Control", "no-store");
    reply.setHeader("Content-Type", type.empty() ? sniffContentType(bytes) : type);
    if (streamed) reply.body = std::shared_ptr<platform::StreamedFile>(std::move(streamed));
    else reply.body = std::move(bytes);
    return true;
}

// Relies on the map's order: names with the same prefix stand together, so the walk starts at the
// folder and stops at the first name outside it.
void StaticFiles::listFolder(const std::string& folder, Reply& reply) const {
    std::set<std::string> names;
    for (auto it = files_.lower_bound(folder); it != files_.end() && it->first.starts_with(folder); ++it) {
        std::string_view rest = std::string_view(it->first).substr(folder.size());
        auto slash = rest.find('/');
        // A deeper file is cut to its first segment and slash, and the set merges repeats: in
        // "/a/", the files "/a/b/x" and "/a/b/y" give one entry, "b/".
        names.emplace(slash == std::string_view::npos ? rest : rest.substr(0, slash + 1));
    }
    std::string html = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
    // The link is percent-encoded for the URL first and then escaped for the attribute, while the
    // visible name needs only the second step.
    for (const auto& entry : names)
        html += "<a href=\"" + escapeHtml(percentEncode(entry, "/")) + "\">" + escapeHtml(entry) + "</a>\n";
    html += "</pre>\n";
    reply.setHeader("Content-Type", "text/html; charset=utf-8");
    reply.body = std::move(html);
}
