#pragma once

#include <exception>
#include <utility>

namespace tarnwick {

// Hands an error raised in a slot to the application's exception handling
// (logged on "Global" and shown); an abort stays silent. Without an
// application object the message is shown in a plain box.
void ReportSlotException(const std::exception &e) noexcept;

// Qt's signal code must not be unwound by an exception. A slot that can
// raise runs through RunGuarded (slots with arguments) or is connected
// through Guarded, which catch and report there.
template <typename Call>
void RunGuarded(Call &&call)
{
    try {
        call();
    } catch (const std::exception &e) {
        ReportSlotException(e);
    }
}

template <typename Slot>
[[nodiscard]] auto Guarded(Slot slot)
{
    return [slot = std::move(slot)]() mutable { RunGuarded(slot); };
}

} // namespace tarnwick
