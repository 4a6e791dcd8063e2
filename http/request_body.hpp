#pragma once
// The body type requests are read into: a std::string, like Beast's string_body,
// except that the room set aside up front from a Content-Length is capped. The
// string then grows with the bytes that really arrive, so a client that announces
// more than memory can hold (and never sends it) costs nothing and cannot end the
// agent with a failed allocation. A route that takes its body as it arrives sets
// `onBytes` before the body is read: the bytes then go there and are not kept.
#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

struct RequestBody {
    struct value_type {
        std::string bytes;
        std::function<void(std::string_view)> onBytes;
    };

    static std::uint64_t size(const value_type& body) { return body.bytes.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::system::error_code& error) {
            error = {};
            if (!length || body_.onBytes) return;
            if (*length > body_.bytes.max_size()) {
                error = boost::beast::http::error::buffer_overflow;
                return;
            }
            body_.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, upFront)));
        }

        template <class ConstBuffers>
        std::size_t put(const ConstBuffers& buffers, boost::system::error_code& error) {
            const std::size_t extra = boost::asio::buffer_size(buffers);
            error = {};
            if (body_.onBytes) {
                for (auto piece : boost::beast::buffers_range_ref(buffers))
                    body_.onBytes(std::string_view(static_cast<const char*>(piece.data()), piece.size()));
                return extra;
            }
            const std::size_t used = body_.bytes.size();
            if (extra > body_.bytes.max_size() - used) {
                error = boost::beast::http::error::buffer_overflow;
                return 0;
            }
            // Appended, not resized then copied: a large body is written to once, not zeroed first.
            for (auto piece : boost::beast::buffers_range_ref(buffers))
                body_.bytes.append(static_cast<const char*>(piece.data()), piece.size());
            return extra;
        }

        void finish(boost::system::error_code& error) { error = {}; }

    private:
        // Enough for any ordinary file in one step; beyond it the string doubles as bytes come.
        static constexpr std::uint64_t upFront = 64ull << 20;
        value_type& body_;
    };
};
