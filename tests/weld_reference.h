// The weld as first defined, written out step by step: each vector is compared, in collection
// order, with every vector collected before it, and the first one nearly equal stands for it.
// Quadratic. The weld tests hold the library to it; the weld benchmark times it for scale.
#ifndef VAK_TESTS_WELD_REFERENCE_H
#define VAK_TESTS_WELD_REFERENCE_H

#include <math.h>
#include <stdint.h>

#include <vector>

namespace vaktest {

// Near-equality: each difference rounded to float, its magnitude strictly below epsilon, axis
// by axis in order.
inline bool referenceNearlyEqual(const float* u, const float* v, float epsilon) {
    for (int k = 0; k < 3; k++) {
        float difference = u[k] - v[k];
        float magnitude = difference < 0 ? -difference : difference;
        if (!(magnitude < epsilon))
            return false;
    }
    return true;
}

struct ReferenceWeld {
    std::vector<uint32_t> remap;  // 1-based: the collected number standing for each vector
    std::vector<float> collected; // 1-based triples, element 0 zero
};

// Welds vectors 1 to count of a 1-based array of triples.
inline ReferenceWeld referenceWeld(const float* vectors, uint32_t count, float epsilon) {
    ReferenceWeld weld;
    weld.remap.assign((size_t)count + 1, 0);
    weld.collected.assign(3, 0.0f);
    for (uint32_t i = 1; i <= count; i++) {
        const float* v = &vectors[3 * i];
        uint32_t collected = (uint32_t)(weld.collected.size() / 3 - 1);
        uint32_t found = 0;
        for (uint32_t j = 1; j <= collected && !found; j++)
            if (referenceNearlyEqual(v, &weld.collected[3 * j], epsilon))
                found = j;
        if (!found) {
            weld.collected.insert(weld.collected.end(), v, v + 3);
            found = collected + 1;
        }
        weld.remap[i] = found;
    }
    return weld;
}

} // namespace vaktest

#endif
