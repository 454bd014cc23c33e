#pragma once

#include <QString>
#include <functional>

namespace tarnwick {

class TMemoryLogAppender;

// The process-wide debug log: a memory log on "Global" at debug level,
// bounded to 524,288 characters. Attached on first use.
class TDebugHelper
{
public:
    static constexpr int Capacity = 0x80000;
    static void Start();
    static QString GetLog();
    static void ClearLog();
};

// Error-level memory log on "Global" (1,024 characters) that tells whether an
// error was logged while a task ran. Present only between Start and Stop.
class TExceptionStat
{
public:
    static constexpr int Capacity = 1024;
    static void Start();
    static void Stop();
    [[nodiscard]] static bool HasException();
    static void Clear();
    // When an error was logged: shows the message through the reporter and clears.
    static void ReportIfAny(const QString &message);
    [[nodiscard]] static QString GetText();

    // How a message reaches the user; set by the window layer.
    using Reporter = std::function<void(const QString &message, const QString &details)>;
    static void SetReporter(Reporter reporter);
};

} // namespace tarnwick
