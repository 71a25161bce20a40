#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace sonark {

// Collects the head of an HTTP answer from its lines, as libcurl hands them
// over (one line per call, line end included). Outside bytes: whatever they
// are, names come out lower-cased and non-empty, values without line ends,
// NULs or surrounding blanks, and the whole stays under `maxBytes`.
class HeaderLines {
public:
    // A head keeps at most this many bytes of names and values; later lines
    // are dropped (a peer cannot grow our memory without bound).
    static constexpr std::size_t maxBytes = std::size_t(256) << 10;

    // Takes one line. A status line ("HTTP/…") starts a new answer, dropping
    // what came before (an interim 100 answer). A line with a field name not
    // made of token characters, or without a colon, is dropped. A name seen
    // twice keeps one value, the two joined by ", ". A line that starts with
    // a blank continues the previous value. Answers true for the empty line
    // that ends a head.
    bool add(std::string_view line);

    const std::map<std::string, std::string>& fields() const { return fields_; }
    bool headDone() const { return done_; }

private:
    std::map<std::string, std::string> fields_;
    std::string last_;  // name of the last field, for a continued line
    std::size_t bytes_ = 0;
    bool done_ = false;
};

}  // namespace sonark
