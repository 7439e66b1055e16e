#pragma once
// Second-order filter sections (direct form I, float state, coefficients designed in double)
// and the designs the effects use. Every design keeps its frequency inside (1 Hz, 0.45 × rate),
// so no section is ever asked for a centre at or past the Nyquist frequency; with a positive
// bandwidth and a finite gain the poles stay inside the unit circle.

#include <cstdint>

namespace tornel::effects {

struct TBiquadCoeffs
{
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

struct TBiquadState
{
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    float Run(const TBiquadCoeffs& c, float x)
    {
        const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    // Keeps the history of a unity section, so the filter can take over without a step.
    float Pass(float x)
    {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = x;
        return x;
    }
};

// The frequency a filter at this rate may use for hz.
double SafeFrequency(double hz, double rate);
// Peaking section: gainDb at the centre, half of it at the edges of a band `semitones` wide.
TBiquadCoeffs PeakingCoeffs(double rate, double centreHz, double semitones, double gainDb);
TBiquadCoeffs LowPassCoeffs(double rate, double cutoffHz);
// Band-pass with 0 dB at the centre and the given -3 dB width in Hz.
TBiquadCoeffs BandPassCoeffs(double rate, double centreHz, double widthHz);

} // namespace tornel::effects
