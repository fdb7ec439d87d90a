#include "dictionary/globals.hpp"

namespace qv::dict {

Globals& globals() {
    // One instance for the whole program: the threads take turns and never
    // hold these across a wait.
    static Globals g;
    return g;
}

} // namespace qv::dict
