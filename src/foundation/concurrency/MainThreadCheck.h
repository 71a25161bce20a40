#pragma once

namespace sonark {

// The Qt main thread only posts work and receives results; it never waits.
// Every blocking wait of the concurrency kit calls this first: in debug builds
// it stops the program when a QCoreApplication exists and the calling thread is
// its thread. Release builds check nothing.
void expectOffMainThread(const char* what);

}  // namespace sonark
