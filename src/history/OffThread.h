#pragma once

#include <QEventLoop>

#include <exception>
#include <thread>
#include <utility>

// Runs `work` on a worker thread and returns when it is done. Meanwhile
// this thread goes on serving its events (the live monitor's calls and
// ticks, repaints) except the operator's input, which waits. An exception
// thrown by `work` is thrown again here.
template <typename Work> void runOffThread(Work&& work)
{
    std::exception_ptr failure;
    QEventLoop waiting;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
