// The same program with a public header compiles, so that the failure of
// internal_header.cpp can only be the missing header.
#include "bpnet/network.h"

int main() {
    return 0;
}
