#pragma once

namespace sonark {

// Sets this thread's SQLiteDB::MainThreadUse allowances aside while it lives:
// a test that reads the library directly on the main thread still has the
// model's own tasks checked while it runs the events they run in.
class MainThreadUsesSetAside {
public:
    MainThreadUsesSetAside();
    ~MainThreadUsesSetAside();
    MainThreadUsesSetAside(const MainThreadUsesSetAside&) = delete;
    MainThreadUsesSetAside& operator=(const MainThreadUsesSetAside&) = delete;

private:
    int saved_;
};

}  // namespace sonark
