#pragma once

#include <QtGlobal>

#include <functional>

namespace platform {

// A long job cut into parts that run at once, each on a thread of its own.

// The most parts a job is cut into.
constexpr int MaxParts = 8;

// How many parts a job of `items` is cut into when nobody asked for a number: one for
// every `perPart` items, no more than the machine runs at once, at least one.
int partsFor(qint64 items, qint64 perPart);

// Runs work(i) for every i below count: 0 on this thread, the others on threads of
// their own (or on this one, after 0, when no thread is to be had). Returns when all
// are done, also when work(0) throws. Work on the other threads must not throw.
void runParts(int count, const std::function<void(int)>& work);

} // namespace platform
