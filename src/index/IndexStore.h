#pragma once

namespace sonark {

class Index;
class SQLiteDB;

// What every topic store of the index shares: the index that gives it out and
// that index's connection. A store has no lock of its own unless its header
// says so; the connection's lock serialises its statements. It lives as long as
// its Index and is reached through it (index.tracks(), index.queue(), ...).
class IndexStore {
public:
    explicit IndexStore(Index& index);
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

protected:
    ~IndexStore() = default;
    // The present moment from the index's clock.
    double now() const;

    Index& index_;
    SQLiteDB* db_;
};

}  // namespace sonark
