// The pipelined chain's kernel with 4 doubles per register.
#define KORVANE_KERNEL_WIDTH 4
#include "PipelinedKernel.h"

namespace korvane::pipelined
{
int runAvx2 (ChainLanes& lanes, const ChainRun& run) noexcept
{
    return runKernel (lanes, run);
}
} // namespace korvane::pipelined
