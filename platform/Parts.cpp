/*
 * Chooses how many parts a job gets and runs them by index, the first on the calling thread and
 * the rest on threads that are joined before the call is left.
 */
#include "platform/Parts.h"

#include <QThread>

#include <system_error>
#include <thread>
#include <vector>

namespace platform {

int partsFor(qint64 items, qint64 perPart)
{
    const int threads = qBound(1, QThread::idealThreadCount(), MaxParts);
    // 2500 items at 1000 per part give 2 parts, if the machine runs that many; 0 items still give
    // 1.
    return int(qBound(qint64(1), items / qMax(perPart, qint64(1)), qint64(threads)));
}

void runParts(int count, const std::function<void(int)>& work)
{
    std::vector<std::thread> threads;
    // Whatever this thread meets, the others are waited for: their work refers to what
    // the caller holds.
    struct Joined {
        // Declared after the vector, so it is destroyed first and joins the threads while they
        // still exist; destroying a joinable std::thread ends the program.
        std::vector<std::thread>& threads;
        ~Joined()
        {
            for (std::thread& thread : threads)
                if (thread.joinable())
                    thread.join();
        }
    } joined {threads};
    std::vector<int> here;
    for (int index = 1; index < count; ++index) {
        try {
            threads.emplace_back(work, index);
        } catch (const std::system_error&) {
            here.push_back(index);
        }
    }
    if (count > 0)
        work(0);
    for (const int index : here)
        work(index);
}

} // namespace platform
