#pragma once

// The program's shared links as the model reaches them: a link's address
// from its link item in the keyring, and everything kept outside the index
// for a removed link (its listing, walking count, both secrets and traffic
// counts) forgotten through the links' runtime.

#include "model/Ports.h"

#include <memory>

namespace sonark {

namespace links {
class LinkRuntime;
}

class RuntimeSharedLinks final : public SharedLinksPort {
public:
    // None: the program's runtime (LinkRuntime::shared()).
    explicit RuntimeSharedLinks(std::shared_ptr<links::LinkRuntime> runtime = nullptr);

    bool available() const override { return true; }
    // The link item as a web address; none when it is missing, is no
    // address, or the keyring cannot answer. The keyring is read off the
    // main thread: asked there, the answer is awaited for a short while
    // only (an unlock prompt left open gives none).
    std::optional<QUrl> linkAddress(const QString& sourceID) const override;
    // The link jobs' rule over this runtime's listings. Reads listing files:
    // off the main thread.
    QList<SourceRow> linksDueForListing(const QList<SourceRow>& sources, double now) const override;
    // Forgets off the main thread (files and keyring); returns at once.
    void forgetLink(const QString& sourceID) override;
    void useIndex(const std::shared_ptr<Index>& index) override;
    void flushTraffic() override;

    // How long linkAddress waits for the keyring on the main thread.
    static constexpr int mainThreadWaitMs = 1500;

private:
    std::shared_ptr<links::LinkRuntime> runtime_;
};

}  // namespace sonark
