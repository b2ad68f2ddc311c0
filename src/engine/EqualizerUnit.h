#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace quenlo {

enum class EqualizerFilterType { Parametric = 0 };

class EqualizerUnit;

// One band's parameters. Set on the main thread at any time, also while rendering: the audio thread
// picks them up at once and glides to them, so slider drags do not click or zip.
class EqualizerBand {
public:
    void setFilterType(EqualizerFilterType type);
    void setFrequency(float hertz);
    void setBandwidth(float octaves);
    void setGain(float decibels);
    void setBypass(bool bypass);

    EqualizerFilterType filterType() const;
    float frequency() const;
    float bandwidth() const;
    float gain() const;
    bool bypass() const;

private:
    friend class EqualizerUnit;
    void changed();

    EqualizerUnit* m_unit = nullptr;
    std::atomic<int> m_filterType{0};
    std::atomic<float> m_frequency{1000.0f};
    std::atomic<float> m_bandwidth{1.0f};
    std::atomic<float> m_gain{0.0f};
    std::atomic<bool> m_bypass{false};
};

// n parametric bands (RBJ peaking biquads, single precision) and a bypass for the whole unit.
class EqualizerUnit {
public:
    explicit EqualizerUnit(int bandCount);
    ~EqualizerUnit();
    EqualizerUnit(const EqualizerUnit&) = delete;
    EqualizerUnit& operator=(const EqualizerUnit&) = delete;

    // In band order; the span stays valid for the unit's life.
    std::span<EqualizerBand> bands();

    void setBypass(bool bypass);
    bool bypass() const;

    // The unit as the audio thread runs it (engine/EqualizerState.h: the filters and their smoothed
    // parameters), for the engine it is attached to; the type is opaque elsewhere.
    struct State;
    State& engineSide() { return *m_state; }

private:
    friend class EqualizerBand;
    // Main thread: a setting changed; the engine rendering the unit has it heard at once.
    void changed();

    std::unique_ptr<EqualizerBand[]> m_bands;
    int m_bandCount;
    std::atomic<bool> m_bypass{false};
    std::unique_ptr<State> m_state;
};

}  // namespace quenlo
