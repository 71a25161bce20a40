#include "signature/Fft.h"

#include "signature/SignatureFailure.h"
#include "signature/VectorLoops.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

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

// |X[k]|^2 of `bins` complex values whose real and imaginary parts lie side
// by side: squared in pairs, then each pair summed.
SONARK_VECTOR_LOOPS void powerOf(const float* out, float* p, std::size_t bins) {
    for (std::size_t k = 0; k < bins; ++k) {
        const float re = out[2 * k], im = out[2 * k + 1];
        p[k] = re * re + im * im;
    }
}

}  // namespace

struct Fft::Impl {
    std::unique_ptr<float, FftwFree> in;
    std::unique_ptr<fftwf_complex, FftwFree> out;
    std::unique_ptr<fftwf_plan_s, PlanDestroy> plan;
};

Fft::Fft(int size) : size_(size), impl_(std::make_unique<Impl>()) {
    if (size < 2 || size % 2 != 0)
        throw SignatureFailure("The fingerprint analysis was set up with an unusable size.");
    impl_->in.reset(static_cast<float*>(fftwf_malloc(sizeof(float) * size)));
    impl_->out.reset(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (size / 2 + 1))));
    if (!impl_->in || !impl_->out)
        throw SignatureFailure("There was not enough memory to make a fingerprint.");
    std::lock_guard lock(plannerMutex());
    impl_->plan.reset(fftwf_plan_dft_r2c_1d(size, impl_->in.get(), impl_->out.get(), FFTW_ESTIMATE));
    if (!impl_->plan)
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
    const std::size_t bins = std::size_t(size_) / 2 + 1;
    if (power.size() != bins)
        throw SignatureFailure("The fingerprint analysis was given a frame of the wrong size.");
    fftwf_execute(impl_->plan.get());
    powerOf(&impl_->out.get()[0][0], power.data(), bins);
}

}  // namespace sonark
