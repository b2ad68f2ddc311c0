#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quenlo {

// Filters fed silence decay into denormal numbers, which are slow on x86; flush them to zero while
// this lives. Audio thread, around everything that filters.
class DenormalsAreZero {
public:
#if defined(__SSE__)
    DenormalsAreZero() : m_saved(_mm_getcsr()) {
        _mm_setcsr(m_saved | 0x8040);
    }
    ~DenormalsAreZero() {
        _mm_setcsr(m_saved);
    }
    DenormalsAreZero(const DenormalsAreZero&) = delete;
    DenormalsAreZero& operator=(const DenormalsAreZero&) = delete;

private:
    unsigned m_saved;
#endif
};

}  // namespace quenlo
