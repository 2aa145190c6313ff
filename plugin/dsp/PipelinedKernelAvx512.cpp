// The pipelined chain's kernel with 8 doubles per register.
#define KORVANE_KERNEL_WIDTH 8
#include "PipelinedKernel.h"

namespace korvane::pipelined
{
int runAvx512 (ChainLanes& lanes, const ChainRun& run) noexcept
{
    return runKernel (lanes, run);
}
} // namespace korvane::pipelined
