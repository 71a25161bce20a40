#pragma once

#include <QString>

namespace sonark {

// The number of performance cores, which sizes the read slots and the scan's
// default number of lanes: on a hybrid processor the performance cores the
// kernel lists in /sys/devices/cpu_core/cpus, otherwise the physical cores
// (distinct package and core ids of the online processors); when neither can
// be read, half the active processors (1 below 2). Always at least 1.
int performanceCoreCount();

// The same, read under another root folder (tests) with a given number of
// active processors.
int performanceCoreCount(const QString& root, int activeProcessors);

// The number of processors in a kernel CPU list such as "0-7,16,18-19"; 0
// for an empty or malformed list.
int cpuListCount(const QString& list);

}  // namespace sonark
