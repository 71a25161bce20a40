// The contract every byte source keeps, whatever its transport: answers in the
// order asked, each exactly its range, all or nothing, no request for an empty
// list, and one range read alike through either call. A new source adds a
// maker below and runs the same cases.
#include "dropbox/ScanBytes.h"
#include "dropbox/Planned.h"
#include "dropbox/WindowedBytes.h"
#include "dropbox/remote/FileBytes.h"
#include "exports/CountedBytes.h"
#include "footage/LinkBytes.h"

#include "support/FakeDropbox.h"
#include "support/FakeHttpsServer.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace sonark::byte_source_contract_test {

QByteArray contentOf(qint64 size) {
    QByteArray out(size, '\0');
    for (qint64 i = 0; i < size; ++i) out[i] = char((i * 7 + i / 251) & 0xff);
    return out;
}

// A local file; a cut makes the file one byte shorter than its source's length.
struct FileMaker {
    test::TempDir dir;
    std::shared_ptr<ByteSource> make(const QByteArray& content) {
        QFile file(dir.file(QStringLiteral("movie.bin")));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return nullptr;
        file.close();
        return dropbox::FileBytes::open(file.fileName());
    }
    void cutShort() { QFile::resize(dir.file(QStringLiteral("movie.bin")), contentOf(1000).size() - 1); }
    std::optional<std::size_t> requests() const { return std::nullopt; }
};

// A link over the fake fetcher; a cut makes the server answer one byte short
// at the end of the file.
template <bool multiRange>
struct LinkMaker {
    std::shared_ptr<test::FakeRangeFetcher> fetcher = std::make_shared<test::FakeRangeFetcher>();
    std::shared_ptr<ByteSource> make(const QByteArray& content) {
        fetcher->file = content;
        auto bytes = std::make_shared<LinkBytes>(QUrl(QStringLiteral("https://dl.test/a")), content.size(), fetcher,
                                                 multiRange);
        bytes->setRetryDelay([](int) { return 0.0; });
        return bytes;
    }
    void cutShort() { fetcher->file.chop(1); }
    std::optional<std::size_t> requests() const { return fetcher->fetches.size(); }
};

// The progress counter over a link.
struct CountedMaker {
    LinkMaker<true> inner;
    std::shared_ptr<ByteSource> make(const QByteArray& content) {
        return std::make_shared<CountedBytes>(inner.make(content), content.size(), nullptr);
    }
    void cutShort() { inner.cutShort(); }
    std::optional<std::size_t> requests() const { return inner.requests(); }
};

// The scan's multi-range reader against the loopback fake server; a cut
// breaks the next eight answers off after their heads (four attempts of a
// read, then four of the next).
template <bool multiRange>
struct ScanMaker {
    static constexpr const char* path = "/2/temp/contract";
    test::FakeHttpsServer server;
    test::TempDir dir;
    ScanSession::Pool sessions{test::TestHttp::options(server)};
    MemorySettingsStore settings;
    std::shared_ptr<ByteSource> make(const QByteArray& content) {
        QFile file(dir.file(QStringLiteral("movie.bin")));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return nullptr;
        file.close();
        server.serveFile(path, file.fileName().toStdString());
        dropbox::ScanBytes::Parts parts;
        parts.sessions = &sessions;
        parts.settings = &settings;
        auto scan = std::make_shared<dropbox::ScanBytes>(
            QUrl(QString::fromStdString(test::TestHttp::url(path, "content.dropboxapi.test"))), content.size(),
            multiRange, parts);
        scan->setRetryDelay([](int) { return 0.0; });
        return scan;
    }
    void cutShort() {
        for (int i = 0; i < 8; ++i) {
            test::FakeFault cut;
            cut.routed = true;
            cut.cutAfter = 0;
            server.script(path, cut);
        }
    }
    std::optional<std::size_t> requests() const { return server.log().size(); }
};

// The same reader under a request window of its own, with a watch.
struct WindowedMaker {
    ScanMaker<true> inner;
    dropbox::RequestWindow window;
    dropbox::DropboxPool pool{dropbox::DropboxPool::Parts{nullptr, &window, nullptr, std::nullopt}};
    std::shared_ptr<ByteSource> make(const QByteArray& content) {
        dropbox::WindowedBytes::Parts parts;
        parts.window = &window;
        parts.pool = &pool;
        return std::make_shared<dropbox::WindowedBytes>(inner.make(content), dropbox::RequestWindow::Kind::fetch,
                                                        dropbox::Watch::make(), parts);
    }
    void cutShort() { inner.cutShort(); }
    std::optional<std::size_t> requests() const { return inner.requests(); }
};

// The source a planned read fetches through: the planned reader under the
// window, with the fetch's watch.
struct PlannedMaker {
    ScanMaker<true> inner;
    dropbox::RequestWindow window;
    dropbox::DropboxPool pool{dropbox::DropboxPool::Parts{nullptr, &window, nullptr, std::nullopt}};
    std::shared_ptr<Dropbox> client = unavailableDropbox();
    std::shared_ptr<dropbox::Planned> planned;
    std::shared_ptr<ByteSource> make(const QByteArray& content) {
        auto reader = std::dynamic_pointer_cast<dropbox::ScanBytes>(inner.make(content));
        if (!reader) return nullptr;
        dropbox::Planned::Facts facts;
        facts.length = content.size();
        facts.multi = true;
        dropbox::Planned::Parts parts;
        parts.window = &window;
        parts.pool = &pool;
        planned = std::make_shared<dropbox::Planned>(std::move(facts), *client, reader, dropbox::Planned::Traffic{},
                                                     parts);
        return planned->source(dropbox::Watch::make());
    }
    void cutShort() { inner.cutShort(); }
    std::optional<std::size_t> requests() const { return inner.requests(); }
};

template <typename Maker>
class ByteSourceContract : public ::testing::Test {
protected:
    void SetUp() override {
        source = maker.make(content);
        ASSERT_TRUE(source);
        ASSERT_EQ(source->length(), content.size());
    }
    const QByteArray content = contentOf(1000);
    Maker maker;
    std::shared_ptr<ByteSource> source;
};

using Makers = ::testing::Types<FileMaker, LinkMaker<true>, LinkMaker<false>, CountedMaker, ScanMaker<true>,
                                ScanMaker<false>, WindowedMaker, PlannedMaker>;
TYPED_TEST_SUITE(ByteSourceContract, Makers);

TYPED_TEST(ByteSourceContract, AnswersInTheOrderAskedWithExactLengths) {
    const std::vector<ByteRange> ranges = {{990, 10}, {0, 1}, {500, 123}, {0, 1000}, {3, 4}};
    const std::vector<QByteArray> got = this->source->readRanges(ranges, {});
    ASSERT_EQ(got.size(), ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i)
        EXPECT_EQ(got[i], this->content.mid(ranges[i].offset, ranges[i].length)) << i;
}

TYPED_TEST(ByteSourceContract, AnEmptyListSendsNothing) {
    EXPECT_TRUE(this->source->readRanges({}, {}).empty());
    if (const auto sent = this->maker.requests()) {
        EXPECT_EQ(*sent, 0u);
    }
}

TYPED_TEST(ByteSourceContract, OneRangeEqualsRead) {
    const ByteRange range{250, 300};
    const std::vector<QByteArray> list = this->source->readRanges({range}, {});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front(), this->source->read(range, {}));
    EXPECT_EQ(list.front(), this->content.mid(250, 300));
}

TYPED_TEST(ByteSourceContract, AShortAnswerIsNeverReturnedAndTheSourceStaysUsable) {
    this->maker.cutShort();
    EXPECT_ANY_THROW(this->source->read({990, 10}, {}));
    // All or nothing: the whole list fails, never a shorter list.
    EXPECT_ANY_THROW(this->source->readRanges({{0, 10}, {990, 10}}, {}));
    EXPECT_EQ(this->source->read({0, 10}, {}), this->content.left(10));
}

}  // namespace sonark::byte_source_contract_test
