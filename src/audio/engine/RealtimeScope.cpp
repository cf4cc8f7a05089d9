/*
 * The mark is one flag per thread; scopes don't nest, as an inner end clears it.
 */
#include "audio/engine/RealtimeScope.h"

namespace audio {
namespace {
thread_local bool inCallback = false;
}

bool inRealtimeCallback() noexcept { return inCallback; }
RealtimeScope::RealtimeScope() noexcept { inCallback = true; }
RealtimeScope::~RealtimeScope() { inCallback = false; }

}  // namespace audio
