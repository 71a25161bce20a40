#pragma once

// Test movies made once per test run and shared by the tests of pictures,
// facts and peaks: encoding is the slow part, so each is written the first
// time a test asks for it.

#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <map>
#include <mutex>
#include <string>

namespace sonark::test {

inline std::string sharedMoviePath(const std::string& name) {
    // Never destroyed: the run's own folder goes at the end of the run.
    static TempDir* dir = new TempDir;
    return dir->file(QString::fromStdString(name)).toStdString();
}

// The movie `name`, written from `movie` the first time it is asked for.
inline const std::string& sharedMovie(const std::string& name, const MediaFixtures::MovieLayout& movie) {
    static std::mutex lock;
    static std::map<std::string, std::string>* made = new std::map<std::string, std::string>;
    std::lock_guard guard(lock);
    if (auto it = made->find(name); it != made->end()) return it->second;
    const std::string path = sharedMoviePath(name);
    MediaFixtures::writeVideo(path, movie);
    return (*made)[name] = path;
}

}  // namespace sonark::test
