// The thread that builds the application context: started with its own name and stack, it hands
// back exactly one outcome through a slot that it shares with the waiter.
#pragma once

#include <exception>
#include <expected>
#include <memory>
#include <source_location>
#include <variant>

#include "context/app_context.hpp"
#include "runtime/io_error.hpp"
#include "runtime/thread.hpp"

namespace vestral {

// The payload of the fatal error that stopped the work; nobody looks inside.
struct ThreadFailure {
  std::exception_ptr payload;
};

// Empty until the work ends, then the context or the failure, then empty again once taken.
using ThreadOutcome = std::variant<std::monostate, AppContext, ThreadFailure>;

struct OutcomeSlot {
  ThreadOutcome outcome;
};

// What the new thread runs: owns the asset table and the thread's share of the slot.
struct ContextWork {
  PackedAssetTable table;
  std::source_location origin;
  std::shared_ptr<OutcomeSlot> slot;
};

struct ContextThreadHandle {
  NativeThread thread;
  std::shared_ptr<OutcomeSlot> slot;
};

std::expected<ContextThreadHandle, IoError> launch_thread(ThreadSettings settings, ContextWork work);
void context_thread_main(ContextWork& work);
ThreadOutcome wait_for_thread(ContextThreadHandle handle);

}  // namespace vestral
