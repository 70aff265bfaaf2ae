// A program that reaches for an internal header of the library. Linked to
// the public target alone, it must not compile: the internal headers are
// not on the include path of the library's users.
#include "core/training_steps.h"

int main() {
    return 0;
}
