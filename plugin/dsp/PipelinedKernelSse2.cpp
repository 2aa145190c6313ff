// The pipelined chain's kernel with 2 doubles per register.
#define KORVANE_KERNEL_WIDTH 2
#include "PipelinedKernel.h"

namespace korvane::pipelined
{
int runSse2 (ChainLanes& lanes, const ChainRun& run) noexcept
{
    return runKernel (lanes, run);
}
} // namespace korvane::pipelined
