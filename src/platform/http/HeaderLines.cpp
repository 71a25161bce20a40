/*
 * Builds the field map of an HTTP answer one line at a time. HeaderLines::add sorts each line into
 * end of head, status line, continuation or field, and the helpers filter names and values before
 * anything is stored. The name of the last accepted field ties a continuation to its value, so
 * lines must come in the order received.
 */
#include "platform/http/HeaderLines.h"

namespace sonark {

namespace {

// Setting bit 0x20 folds A-Z onto a-z and brings no other byte into that range: '@' becomes '`'
// and '[' becomes '{', both just outside it.
bool isHeaderTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    static constexpr std::string_view others = "!#$%&'*+-.^_`|~";
    return others.find(char(c)) != std::string_view::npos;
}

bool isHeaderBlank(char c) { return c == ' ' || c == '\t'; }

// The value without surrounding blanks, and without the bytes no value may
// carry (line ends, NUL).
std::string cleanHeaderValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value)
        if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
    std::size_t begin = 0;
    while (begin < out.size() && isHeaderBlank(out[begin])) ++begin;
    std::size_t end = out.size();
    while (end > begin && isHeaderBlank(out[end - 1])) --end;
    return out.substr(begin, end - begin);
}

}  // namespace

bool HeaderLines::add(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
        done_ = true;
        last_.clear();
        return true;
    }
    if (line.substr(0, 5) == "HTTP/") {
        fields_.clear();
        last_.clear();
        bytes_ = 0;
        done_ = false;
        return false;
    }
    // A blank-led line after a dropped one finds nothing, since last_ is then empty and no stored
    // name is.
    if (isHeaderBlank(line.front())) {
        const std::string more = cleanHeaderValue(line);
        const auto it = fields_.find(last_);
        if (it == fields_.end() || more.empty() || bytes_ + more.size() + 1 > maxBytes) return false;
        if (!it->second.empty()) it->second.push_back(' ');
        it->second += more;
        bytes_ += more.size() + 1;
        return false;
    }
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
        // Forget the previous name, or a continuation of this dropped line would be glued to an
        // earlier field's value.
        last_.clear();
        return false;
    }
    std::string name;
    name.reserve(colon);
    for (const char c : line.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        if (!isHeaderTokenChar(u)) {
            last_.clear();
            return false;
        }
        name.push_back(char(u >= 'A' && u <= 'Z' ? u + 32 : u));
    }
    const std::string value = cleanHeaderValue(line.substr(colon + 1));
    const auto it = fields_.find(name);
    // A repeated name costs 2 for the ", " instead of its own length: "a: x" then "A: y" costs 2 +
    // 3, the five bytes of "a" and "x, y".
    const std::size_t cost = (it == fields_.end() ? name.size() : 2) + value.size();
    if (bytes_ + cost > maxBytes) {
        last_.clear();
        return false;
    }
    bytes_ += cost;
    if (it == fields_.end()) {
        fields_.emplace(name, value);
    } else if (!value.empty()) {
        if (!it->second.empty()) it->second += ", ";
        it->second += value;
    }
    last_ = std::move(name);
    return false;
}

}  // namespace sonark
