#pragma once
// Extra GET paths of the local HTTP endpoint, served by the rest of the
// program: a handler registered for a path prefix gets a small request value
// and gives back a small reply value. Handlers run on the server's threads,
// several at once: they must be thread-safe and read only data of their own
// (never the main thread's table or links).
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vel {

struct HttpRequest {
    std::string path; // as asked, without the query
    // Decoded query parameters; of a name given twice, the first.
    std::map<std::string, std::string> query;
    std::string peer; // the client's address

    // The parameter's value, or "" when it is not there.
    std::string param(const std::string& name) const {
        const auto it = query.find(name);
        return it == query.end() ? std::string() : it->second;
    }
    bool has(const std::string& name) const { return query.count(name) != 0; }
};

struct HttpReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // Extra headers, for example Content-Disposition of a download.
    std::vector<std::pair<std::string, std::string>> headers;
};

using HttpRouteHandler = std::function<HttpReply(const HttpRequest&)>;

} // namespace vel
