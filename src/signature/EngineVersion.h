#pragma once

// The matcher's version. Raised when a change to matching should match the
// saved windows of every read video again (the library keeps the version its
// finds were made with, and start-up re-matches when they differ). A change
// of the stored signature bytes is a format change instead (Signature).
namespace sonark {

inline constexpr int matcherEngineVersion = 13;

}  // namespace sonark
