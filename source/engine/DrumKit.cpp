#include "engine/DrumKit.h"

#include <algorithm>
#include <cmath>

namespace drums
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr double dt = 1.0 / kitRate;

// The ratio of a circular membrane's second mode to its first: what makes a drum sound like a drum and
// not like a sine.
constexpr double membraneOvertone = 1.594;

// xorshift32 with a fixed seed: the same noise on every build and machine, which <random>'s
// distributions do not promise.
class Noise
{
public:
    explicit Noise(uint32_t seed)
        : state(seed)
    {
    }

    double next() // uniform in [-1, 1)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state >> 8) * (2.0 / 16777216.0) - 1.0;
    }

private:
    uint32_t state;
};

// A second-order filter with the usual bilinear-transform coefficients.
class Biquad
{
public:
    static Biquad lowPass(double hz, double q) { return make(hz, q, 0); }
    static Biquad highPass(double hz, double q) { return make(hz, q, 1); }
    static Biquad bandPass(double hz, double q) { return make(hz, q, 2); } // 0 dB at the centre

    double process(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    static Biquad make(double hz, double q, int kind)
    {
        const double w = twoPi * hz * dt;
        const double cosW = std::cos(w);
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Biquad f;
        if (kind == 0)
        {
            f.b0 = f.b2 = (1.0 - cosW) / 2.0 / a0;
            f.b1 = (1.0 - cosW) / a0;
        }
        else if (kind == 1)
        {
            f.b0 = f.b2 = (1.0 + cosW) / 2.0 / a0;
            f.b1 = -(1.0 + cosW) / a0;
        }
        else
        {
            f.b0 = alpha / a0;
            f.b1 = 0.0;
            f.b2 = -alpha / a0;
        }
        f.a1 = -2.0 * cosW / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }

    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Zero before the onset, then an exponential fall from 1.
double decay(double t, double tau)
{
    return t < 0.0 ? 0.0 : std::exp(-t / tau);
}

// A sine whose pitch falls exponentially from `from` to `to`, as a struck skin's does while its
// tension settles. Integrating the phase keeps the wave continuous through the sweep.
class Sweep
{
public:
    Sweep(double from, double to, double tau)
        : start(from)
        , end(to)
        , time(tau)
    {
    }

    double next(double t)
    {
        const double s = std::sin(phase);
        phase += twoPi * (end + (start - end) * decay(t, time)) * dt;
        if (phase >= twoPi)
            phase -= twoPi;
        return s;
    }

private:
    double start, end, time;
    double phase = 0.0;
};

// Square waves at ratios that no small integers relate: together they ring like struck metal rather
// than a chord. Their aliasing at the kit rate only adds to the clang.
class Metal
{
public:
    explicit Metal(double base)
    {
        constexpr double ratios[] = {1.0, 1.47, 1.83, 2.52, 2.77, 3.94};
        for (size_t i = 0; i < partials; ++i)
            step[i] = base * ratios[i] * dt;
    }

    double next()
    {
        double sum = 0.0;
        for (size_t i = 0; i < partials; ++i)
        {
            sum += phase[i] < 0.5 ? 1.0 : -1.0;
            phase[i] += step[i];
            if (phase[i] >= 1.0)
                phase[i] -= 1.0;
        }
        return sum / static_cast<double>(partials);
    }

private:
    static constexpr size_t partials = 6;
    double step[partials] = {};
    double phase[partials] = {};
};

// Pushes the body of a drum up against its peak, for punch, with 1 still mapping to 1.
double softClip(double x, double drive)
{
    return x * (1.0 + drive) / (1.0 + drive * std::abs(x));
}

// Renders `seconds` of a voice, fades its last few milliseconds to nothing so the sample cannot end on
// a click, scales its peak to just under full scale and quantises it to the DAC's unsigned bytes.
template <typename Voice> std::vector<uint8_t> render(double seconds, Voice voice)
{
    const size_t n = static_cast<size_t>(std::lround(seconds * kitRate));
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = voice(static_cast<double>(i) * dt);

    const size_t fade = std::min(n / 4, static_cast<size_t>(kitRate * 3 / 100));
    for (size_t j = 0; j < fade; ++j)
    {
        const double s = static_cast<double>(j + 1) / static_cast<double>(fade);
        x[n - fade + j] *= 1.0 - s * s * (3.0 - 2.0 * s); // smoothstep: no corner where the fade begins
    }

    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    const double gain = peak > 0.0 ? 0.9 / peak : 0.0;

    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
    {
        const long v = std::lround(128.0 + x[i] * gain * 127.0);
        bytes[i] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
    }
    return bytes;
}

std::vector<uint8_t> kick()
{
    Sweep body(150.0, 45.0, 0.03);
    Noise noise(0x4b1c4u);
    Biquad clickTone = Biquad::lowPass(3000.0, 0.7);
    return render(0.35,
                  [&](double t)
                  {
                      const double thump = softClip(body.next(t) * decay(t, 0.12), 0.8);
                      const double click = clickTone.process(noise.next()) * decay(t, 0.0025);
                      return thump + 0.6 * click;
                  });
}

std::vector<uint8_t> snare()
{
    Sweep head(300.0, 185.0, 0.012);
    Sweep overtone(300.0 * membraneOvertone, 185.0 * membraneOvertone, 0.012);
    Noise noise(0x5a4eu);
    Biquad wires = Biquad::highPass(1500.0, 0.7);
    return render(0.25,
                  [&](double t)
                  {
                      const double body = head.next(t) * decay(t, 0.045) + 0.4 * overtone.next(t) * decay(t, 0.03);
                      return 0.7 * body + 0.75 * wires.process(noise.next()) * decay(t, 0.07);
                  });
}

std::vector<uint8_t> clap()
{
    // Hands never meet all at once: a few slaps a handful of milliseconds apart, the last of them
    // ringing on in the room.
    constexpr double slaps[] = {0.0, 0.009, 0.018};
    constexpr double last = 0.028;
    Noise noise(0xc1a9u);
    Biquad hands = Biquad::bandPass(1250.0, 1.0);
    return render(0.3,
                  [&](double t)
                  {
                      double envelope = 0.4 * decay(t - last, 0.0035) + 0.6 * decay(t - last, 0.07);
                      for (double onset : slaps)
                          envelope += decay(t - onset, 0.0035);
                      return hands.process(noise.next() * envelope);
                  });
}

std::vector<uint8_t> hat(double seconds, double tau, double cutoff, uint32_t seed)
{
    Noise noise(seed);
    Metal metal(540.0);
    Biquad bright = Biquad::highPass(cutoff, 0.7);
    return render(seconds,
                  [&](double t) { return bright.process(0.8 * noise.next() + 0.4 * metal.next()) * decay(t, tau); });
}

std::vector<uint8_t> crash()
{
    Noise noise(0xc7a5u);
    Metal metal(410.0);
    Biquad bright = Biquad::highPass(3000.0, 0.7);
    return render(1.2,
                  [&](double t)
                  {
                      // A splash on the hit, then the wash that rings on.
                      const double envelope = (1.0 - decay(t, 0.001)) * (0.5 * decay(t, 0.05) + 0.5 * decay(t, 0.4));
                      return bright.process(noise.next() + 0.35 * metal.next()) * envelope;
                  });
}

std::vector<uint8_t> tom(double pitch, double seconds, double tau, uint32_t seed)
{
    Sweep head(pitch * 1.35, pitch, 0.06);
    Sweep overtone(pitch * 1.35 * membraneOvertone, pitch * membraneOvertone, 0.06);
    Noise noise(seed);
    Biquad stick = Biquad::lowPass(2500.0, 0.7);
    return render(seconds,
                  [&](double t)
                  {
                      const double body = head.next(t) * decay(t, tau) + 0.25 * overtone.next(t) * decay(t, 0.04);
                      return softClip(body, 0.5) + 0.2 * stick.process(noise.next()) * decay(t, 0.004);
                  });
}
} // namespace

Kit defaultKit()
{
    Kit kit;
    const auto put = [&kit](size_t index, const char* name, int key, std::vector<uint8_t> sample)
    {
        Slot& slot = kit.slots[index];
        slot.name = name;
        slot.key = key;
        slot.sample = std::move(sample);
    };
    put(0, "Kick", 36, kick());
    put(1, "Snare", 38, snare());
    put(2, "Clap", 39, clap());
    put(3, "Closed hat", 42, hat(0.06, 0.015, 5000.0, 0x4a7cu));
    put(4, "Open hat", 46, hat(0.4, 0.11, 4500.0, 0x0a7eu));
    put(5, "Low tom", 45, tom(100.0, 0.34, 0.1, 0x70a1u));
    put(6, "Mid tom", 47, tom(140.0, 0.3, 0.09, 0x70a2u));
    put(7, "High tom", 50, tom(190.0, 0.27, 0.08, 0x70a3u));
    put(8, "Crash", 49, crash());
    return kit;
}
} // namespace drums
