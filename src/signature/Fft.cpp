#include "signature/Fft.h"

#include "signature/SignatureFailure.h"
#include "signature/VectorLoops.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <vector>

namespace sonark {

namespace {

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
struct PlanDestroy {
    void operator()(fftwf_plan_s* p) const {
        std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(p);
    }
};
using Plan = std::unique_ptr<fftwf_plan_s, PlanDestroy>;

// |X[k]|^2 of `bins` complex values whose real and imaginary parts lie side
// by side: squared in pairs, then each pair summed.
SONARK_VECTOR_LOOPS void powerOf(const float* out, float* p, std::size_t bins) {
    for (std::size_t k = 0; k < bins; ++k) {
        const float re = out[2 * k], im = out[2 * k + 1];
        p[k] = re * re + im * im;
    }
}

// Scratch of the split below: the mirrored half of the complex spectrum
// (`half` complex values) and the mirrored powers (`half` / 2).
struct SplitScratch {
    std::vector<float> mirror, mirrorPower;
};

// The power spectrum of a real frame of n = 2h samples from Z, the h-point
// complex transform of the frame read as h complex samples (even samples
// real, odd imaginary). With A = Z[k] + conj Z[h-k], D = Z[k] - conj Z[h-k]
// and W = exp(-2 pi i k / n) = c - i s:
//   X[k]   = (A - i W D) / 2
//   X[h-k] = conj (A + i W D) / 2
// X[0] and X[h] come from Z[0] alone, X[h/2] is conj Z[h/2]. Each product and
// sum is the one FFTW's own split makes, grouped the same way (a sign or a
// halving is exact), so the power comes out bit for bit as from its real
// transform. The mirrored half is read and written through reversed copies so
// every loop runs on vectors.
SONARK_VECTOR_LOOPS void splitPower(const float* __restrict z, const float* __restrict cosines,
                                    const float* __restrict sines, std::size_t h, SplitScratch& s,
                                    float* __restrict power) {
    float* __restrict mirror = s.mirror.data();
    float* __restrict mirrorPower = s.mirrorPower.data();
    const std::size_t q = h / 2;
    for (std::size_t k = 1; k < q; ++k) {
        mirror[2 * k] = z[2 * (h - k)];
        mirror[2 * k + 1] = z[2 * (h - k) + 1];
    }
    for (std::size_t k = 1; k < q; ++k) {
        const float re = z[2 * k], im = z[2 * k + 1];
        const float mirrorRe = mirror[2 * k], mirrorIm = mirror[2 * k + 1];
        const float sumRe = re + mirrorRe, sumIm = im - mirrorIm;
        const float diffRe = re - mirrorRe, diffIm = im + mirrorIm;
        const float c = cosines[k], sn = sines[k];
        // -i W D
        const float turnedRe = c * diffIm - sn * diffRe;
        const float turnedIm = -(c * diffRe) - sn * diffIm;
        const float lowRe = 0.5f * (sumRe + turnedRe), lowIm = 0.5f * (sumIm + turnedIm);
        const float highRe = 0.5f * (sumRe - turnedRe), highIm = 0.5f * (sumIm - turnedIm);
        power[k] = lowRe * lowRe + lowIm * lowIm;
        mirrorPower[k] = highRe * highRe + highIm * highIm;
    }
    for (std::size_t k = 1; k < q; ++k)
        power[h - k] = mirrorPower[k];
    const float dc = z[0] + z[1], nyquist = z[0] - z[1];
    power[0] = dc * dc;
    power[h] = nyquist * nyquist;
    power[q] = z[2 * q] * z[2 * q] + z[2 * q + 1] * z[2 * q + 1];
}

}  // namespace

struct Fft::Impl {
    std::size_t half = 0;
    std::unique_ptr<float, FftwFree> in;
    // The usual way: the half-size complex transform of `in` into `spectrum`,
    // split into the real frame's power here.
    std::unique_ptr<fftwf_complex, FftwFree> spectrum;
    Plan plan;
    std::vector<float> cosines, sines;
    SplitScratch scratch;
    // Where the split would not give FFTW's bits: its real transform whole,
    // into `spectrum`.
    Plan realPlan;

    void splitInto(float* power) {
        fftwf_execute(plan.get());
        splitPower(&spectrum.get()[0][0], cosines.data(), sines.data(), half, scratch, power);
    }
    void realInto(float* power) {
        fftwf_execute(realPlan.get());
        powerOf(&spectrum.get()[0][0], power, half + 1);
    }

    // Whether the split gives, bit for bit, the power of FFTW's real transform
    // of the same size. FFTW picks its codelets by the processor it runs on, so
    // this is asked once per size and process, on a frame of noise: every
    // twiddle and every codelet of the plan shape its bins, so a plan other
    // than the one the split follows shows there. Called with the planner
    // locked; overwrites `in`.
    bool splitIsFftws(int size) {
        static std::map<int, bool> known;
        if (const auto it = known.find(size); it != known.end())
            return it->second;
        const std::size_t bins = half + 1;
        const std::unique_ptr<fftwf_complex, FftwFree> out(
            static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins)));
        if (!out)
            throw SignatureFailure("There was not enough memory to make a fingerprint.");
        fftwf_plan real = fftwf_plan_dft_r2c_1d(size, in.get(), out.get(), FFTW_ESTIMATE);
        if (!real)
            throw SignatureFailure("The fingerprint analysis could not be set up.");
        std::uint32_t state = 12345;
        for (int i = 0; i < size; ++i) {
            state = state * 1664525u + 1013904223u;
            in.get()[i] = float(std::int32_t(state)) * 0x1p-31f;
        }
        fftwf_execute(real);
        fftwf_destroy_plan(real);
        std::vector<float> expected(bins), got(bins);
        powerOf(&out.get()[0][0], expected.data(), bins);
        splitInto(got.data());
        const bool same = std::memcmp(expected.data(), got.data(), sizeof(float) * bins) == 0;
        known.emplace(size, same);
        return same;
    }
};

Fft::Fft(int size) : size_(size), impl_(std::make_unique<Impl>()) {
    if (size < 2 || size % 2 != 0)
        throw SignatureFailure("The fingerprint analysis was set up with an unusable size.");
    Impl& impl = *impl_;
    impl.half = std::size_t(size) / 2;
    impl.in.reset(static_cast<float*>(fftwf_malloc(sizeof(float) * size)));
    impl.spectrum.reset(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (impl.half + 1))));
    if (!impl.in || !impl.spectrum)
        throw SignatureFailure("There was not enough memory to make a fingerprint.");
    std::lock_guard lock(plannerMutex());
    if (size % 4 == 0) {
        // fftwf_malloc aligns both buffers alike, so the complex plan's
        // codelets are the ones its real transform of `in` runs inside.
        impl.plan.reset(fftwf_plan_dft_1d(int(impl.half), reinterpret_cast<fftwf_complex*>(impl.in.get()),
                                          impl.spectrum.get(), FFTW_FORWARD, FFTW_ESTIMATE));
        if (!impl.plan)
            throw SignatureFailure("The fingerprint analysis could not be set up.");
        // Twiddles in double, rounded once to float, as FFTW makes its own.
        impl.cosines.resize(impl.half / 2);
        impl.sines.resize(impl.half / 2);
        for (std::size_t k = 0; k < impl.half / 2; ++k) {
            const double angle = 2.0 * std::numbers::pi * double(k) / double(size);
            impl.cosines[k] = float(std::cos(angle));
            impl.sines[k] = float(std::sin(angle));
        }
        impl.scratch.mirror.resize(impl.half);
        impl.scratch.mirrorPower.resize(impl.half / 2);
        if (impl.splitIsFftws(size))
            return;
        // The lock is held: the plan is let go without taking it again.
        fftwf_destroy_plan(impl.plan.release());
    }
    impl.realPlan.reset(fftwf_plan_dft_r2c_1d(size, impl.in.get(), impl.spectrum.get(), FFTW_ESTIMATE));
    if (!impl.realPlan)
        throw SignatureFailure("The fingerprint analysis could not be set up.");
}

Fft::~Fft() = default;

void Fft::power(std::span<const float> input, std::span<float> power) {
    if (input.size() != std::size_t(size_))
        throw SignatureFailure("The fingerprint analysis was given a frame of the wrong size.");
    std::copy(input.begin(), input.end(), impl_->in.get());
    this->power(power);
}

std::span<float> Fft::input() { return {impl_->in.get(), std::size_t(size_)}; }

void Fft::power(std::span<float> power) {
    if (power.size() != impl_->half + 1)
        throw SignatureFailure("The fingerprint analysis was given a frame of the wrong size.");
    if (impl_->plan)
        impl_->splitInto(power.data());
    else
        impl_->realInto(power.data());
}

}  // namespace sonark
