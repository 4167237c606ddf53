#pragma once

namespace quor::platform::detail {

// Makes every multi-event wait of this process use the path for kernels
// without futex_waitv (true) or go back to choosing by kernel (false). For
// tests, which run the same cases on both paths.
void SetMultiWaitFallbackForTesting(bool forced);

}  // namespace quor::platform::detail
