#pragma once

#include "lob/progressmonitor.h"

#include <cstdio>

namespace tarnwick {

// One self-updating line on a terminal: "P %  n records / total records
// Elapsed: ...    Remaining: ...", by the display rules of the windows'
// progress area. Written with a carriage return and cleared to the line's
// end, at most every RedrawMs; Done ends the line.
class TTerminalProgressMonitor : public TDisplayProgressMonitor
{
public:
    explicit TTerminalProgressMonitor(std::FILE *out) : FOut(out) {}
    TARNWICK_CLASS(TTerminalProgressMonitor)

    static constexpr double RedrawMs = 100;

    // True when standard error is a terminal (not a file, a pipe or cron).
    [[nodiscard]] static bool StdErrIsTerminal();

    void Done(int n) override;
    // Removes the line so that another message can be written in its place;
    // the next progress draws it again.
    void ClearLine();

protected:
    void Changed(TPart part) override;

private:
    void Draw(bool force);

    std::FILE *FOut;
    bool FShown = false;
    bool FFinished = false;
    double FLastDraw = -1e9;
};

} // namespace tarnwick
