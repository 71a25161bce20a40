/*
 * Keeps secrets in a hash guarded by one mutex, standing in for a real keyring. read and write
 * obey the failure statuses set through the setters, while held and put go straight to the items,
 * so a test can inspect or prepare them during a simulated failure.
 */
#include "platform/SecretStore.h"

namespace sonark {

namespace {
// The separator keeps pairs apart that would join to the same text: "a" with "bc" and "ab" with
// "c".
QString memoryKey(const QString& service, const QString& account) { return service + u'\n' + account; }
}  // namespace

SecretStore::Read MemorySecretStore::read(const QString& service, const QString& account) {
    std::lock_guard guard(lock_);
    // Counted before the failure checks, so failed reads count too.
    ++reads_;
    // The general failure wins when both are set.
    if (failure_) return Read::failed(*failure_);
    if (readFailure_) return Read::failed(*readFailure_);
    const auto it = items_.constFind(memoryKey(service, account));
    return it == items_.constEnd() ? Read::absent() : Read::found(*it);
}

std::int32_t MemorySecretStore::write(const QString& service, const QString& account,
                                      const std::optional<QByteArray>& bytes, const QString&) {
    std::lock_guard guard(lock_);
    // readFailure_ is not consulted, so a write can succeed while reading it back fails.
    if (failure_) return *failure_;
    if (bytes)
        items_.insert(memoryKey(service, account), *bytes);
    else
        items_.remove(memoryKey(service, account));
    return ok;
}

// Passing no status ends the simulated failure; the items were never touched by it.
void MemorySecretStore::setFailure(std::optional<std::int32_t> status) {
    std::lock_guard guard(lock_);
    failure_ = status;
}

void MemorySecretStore::setReadFailure(std::optional<std::int32_t> status) {
    std::lock_guard guard(lock_);
    readFailure_ = status;
}

int MemorySecretStore::reads() const {
    std::lock_guard guard(lock_);
    return reads_;
}

std::optional<QByteArray> MemorySecretStore::held(const QString& service, const QString& account) const {
    std::lock_guard guard(lock_);
    const auto it = items_.constFind(memoryKey(service, account));
    if (it == items_.constEnd()) return std::nullopt;
    return *it;
}

void MemorySecretStore::put(const QString& service, const QString& account, std::optional<QByteArray> bytes) {
    std::lock_guard guard(lock_);
    if (bytes)
        items_.insert(memoryKey(service, account), *bytes);
    else
        items_.remove(memoryKey(service, account));
}

}  // namespace sonark
