#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sonark {

// What a catalog reference stands for: a map of typed properties that a match
// hands back unchanged.
class MediaItem {
public:
    using Value = std::variant<std::string, double, std::int64_t>;
    using Properties = std::map<std::string, Value, std::less<>>;

    // The engine's own key for a reference's title.
    static constexpr std::string_view titleKey = "title";
    // A recording's copies (played faster or slower, or in another key) are
    // references of their own. Each carries the recording's id under
    // `recordingKey` and its tempo factor under `rateKey` (second s of the
    // copy is second s x rate of the recording), so that lines of one
    // recording at one place in it are taken for one line, never for rivals.
    static constexpr std::string_view recordingKey = "sonark.trackID";
    static constexpr std::string_view rateKey = "sonark.rate";

    MediaItem() = default;
    explicit MediaItem(Properties properties) : properties_(std::move(properties)) {}

    void set(std::string key, Value value) { properties_.insert_or_assign(std::move(key), std::move(value)); }
    const Value* find(std::string_view key) const;
    // The value when it is text.
    std::optional<std::string> text(std::string_view key) const;
    // The value when it is a number (a double, or an integer widened).
    std::optional<double> number(std::string_view key) const;
    // The value when it is an integer.
    std::optional<std::int64_t> integer(std::string_view key) const;

    const Properties& properties() const { return properties_; }
    friend bool operator==(const MediaItem&, const MediaItem&) = default;

private:
    Properties properties_;
};

// Whether `a` and `b` are one recording: one reference, or copies of one
// recording (`recordingKey`).
bool sameRecording(const MediaItem& a, const MediaItem& b);

// Whether lines on the references `a` and `b`, at `atA` and `atB` of their own
// time lines (seconds or frames), put one recording within `reach` of one place
// in it: one reference, or copies of one recording (`recordingKey`) whose
// places agree once each is brought to the recording's time line (`rateKey`).
bool onePlace(const MediaItem& a, double atA, const MediaItem& b, double atB, double reach);

}  // namespace sonark
