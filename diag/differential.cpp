#include "diag/differential.h"

#include <cstring>

// Placeholder until the differential runner lands: no comparison can be made, so no run ends matched.
bool gb_run_differential(GBContext*, GBContext*, const GBDiffOptions*, GBDiffResult* result) {
    if (result) {
        std::memset(result, 0, sizeof(*result));
        std::strncpy(result->message, "differential runner unavailable", sizeof(result->message) - 1);
    }
    return false;
}
