/*
 * Reports the version string compiled in and the selected kernels' name.
 */
#include "bpnet/library.h"

#include "core/fast/kernels.h"

namespace bpnet {

const char* libraryVersion() {
    return BPNET_VERSION;
}

const char* kernelsInUse() {
    return detail::kernels().name;
}

} // namespace bpnet
