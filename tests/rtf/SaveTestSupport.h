#pragma once

// Helpers of the saving tests: reading and writing whole files, a guard against a save
// that blocks on a pipe, and LibreOffice as the reader of what was saved. The main
// window and the error box are in tests/support.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace savetest {

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// LibreOffice, headless, with a profile and a HOME of its own for every run, so that
// neither another conversion nor the user's settings get in its way.
class LibreOffice final {
public:
    // Converts all files in one run into outDir; filter as for --convert-to.
    // Returns an empty text on success, else what went wrong.
    static QString convert(const QStringList& files, const QString& filter, const QString& outDir)
    {
        QTemporaryDir home;
        if (!home.isValid())
            return QStringLiteral("no temporary folder");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        p.setProcessEnvironment(env);
        QStringList args {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=file://") + home.path() + QStringLiteral("/profile"),
            QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir};
        args += files;
        p.start(QStringLiteral("soffice"), args);
        if (!p.waitForStarted(10000))
            return QStringLiteral("soffice does not start");
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished();
            return QStringLiteral("soffice did not finish");
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("soffice failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return QString();
    }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }
};

// Releases a writer that opened a pipe and blocks there, by opening it for reading, if
// the save has not returned within the time; notes whether it had to.
class PipeRescue final {
public:
    explicit PipeRescue(const QString& fifo) : m_fifo(QFile::encodeName(fifo))
    {
        m_thread = std::thread([this] {
            for (int i = 0; i < 100 && !m_done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (m_done)
                return;
            m_rescued = true;
            const int fd = ::open(m_fifo.constData(), O_RDONLY | O_NONBLOCK);
            char buffer[4096];
            for (int i = 0; i < 200 && !m_done; ++i) {
                while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) { }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~PipeRescue() { finish(); }
    // The save returned: true when it did so by itself.
    bool finish()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return !m_rescued;
    }

private:
    QByteArray m_fifo;
    std::atomic<bool> m_done {false};
    std::atomic<bool> m_rescued {false};
    std::thread m_thread;
};

} // namespace savetest
