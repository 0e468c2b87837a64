#pragma once

#include <cstdint>

namespace Norvane {

// Life of one job:
//
//   Queued --run--> Running <--pause/resume--> Paused
//   Running|Paused --work returns--> Completed
//   Running|Paused --own token cancelled or resolver declined--> Canceled
//   Running|Paused --any other error--> Faulted
//   Queued --Cancel()--> Canceled (the work never runs)
//
// Completed, Faulted and Canceled are final: nothing moves a job out of them.
enum class OperationState : std::int32_t {
    Queued = 0,
    Running = 1,
    Paused = 2,
    Completed = 3,
    Faulted = 4,
    Canceled = 5,
};

constexpr bool IsFinished(OperationState state) noexcept
{
    return state == OperationState::Completed || state == OperationState::Faulted || state == OperationState::Canceled;
}

} // namespace Norvane
