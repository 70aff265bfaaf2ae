// What the shared library exports: the declarations marked BPNET_API.
// The library is built with hidden visibility, so nothing else in it, the
// internal helpers included, is reachable from outside.
#pragma once

#define BPNET_API __attribute__((visibility("default")))
