#include "engine/dsp/voice/grain_source.h"

#include "engine/dsp/voice/grain_engine.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace lumo::dsp {

void renderGrainSource(const Wavetable& table, double rate, float* out) {
    const std::int32_t level = Wavetable::mipLevelFor(kGrainSourcePitch, static_cast<float>(rate));
    const double period = rate / static_cast<double>(kGrainSourcePitch);  // samples per cycle
    for (std::int32_t i = 0; i < kGrainSourceLength; ++i) {
        const double c = static_cast<double>(i) / period;
        const auto position = static_cast<float>(i) / static_cast<float>(kGrainSourceLength);
        out[i] = table.read(level, position, static_cast<float>(c - std::floor(c)));
    }
}

namespace {

// The rendering followed by its read coefficients, in one vector.
constexpr std::size_t kRenderingFloats = std::size_t{kGrainSourceLength} * (1 + kGrainReadCoefficients);

std::shared_ptr<const std::vector<float>> renderingOf(const Wavetable& table, double rate) {
    auto samples = std::make_shared<std::vector<float>>(kRenderingFloats);
    renderGrainSource(table, rate, samples->data());
    grainReadCoefficients(samples->data(), kGrainSourceLength, samples->data() + kGrainSourceLength);
    return samples;
}

// The shared renderings, by table and rate. Entries hold neither the table nor
// the rendering: an entry whose rendering has no holder left is dropped on the
// next look-up, and a table's address is never mistaken for another's (the
// entry keeps the table's control block, so a later table cannot share it).
// The rendering of a kept table (keepGrainRenderings) at the rate it was last
// built for is held by its entry as well.
struct SharedRendering {
    std::weak_ptr<const Wavetable> table;
    double rate;
    std::weak_ptr<const std::vector<float>> samples;
    std::shared_ptr<const std::vector<float>> kept;
};

std::mutex& sharedRenderingsMutex() {
    static std::mutex m;
    return m;
}

std::vector<SharedRendering>& sharedRenderings() {
    static std::vector<SharedRendering> list;
    return list;
}

// The tables whose renderings stay built while no engine holds them.
std::vector<std::shared_ptr<const Wavetable>>& keptTables() {
    static std::vector<std::shared_ptr<const Wavetable>> list;
    return list;
}

} // namespace

void WavetableGrainSource::build(const Wavetable& table, double sampleRate) {
    if (!(sampleRate > 0.0 && std::isfinite(sampleRate))) {
        clear();
        return;
    }
    owner = renderingOf(table, sampleRate);
    showOwner();
    rate = sampleRate;
}

void WavetableGrainSource::build(const std::shared_ptr<const Wavetable>& table, double sampleRate) {
    if (!table || !(sampleRate > 0.0 && std::isfinite(sampleRate))) {
        clear();
        return;
    }
    std::shared_ptr<const std::vector<float>> found;
    {
        std::lock_guard lock(sharedRenderingsMutex());
        auto& list = sharedRenderings();
        std::erase_if(list, [](const SharedRendering& e) { return e.samples.expired(); });
        for (const SharedRendering& e : list) {
            if (e.rate == sampleRate && !e.table.owner_before(table) && !table.owner_before(e.table) &&
                e.table.lock() == table) {
                found = e.samples.lock();
                break;
            }
        }
        if (!found) {
            // Rendered under the lock so two instances activating together
            // render a table once.
            found = renderingOf(*table, sampleRate);
            const auto& kept = keptTables();
            if (std::find(kept.begin(), kept.end(), table) != kept.end()) {
                // One rendering per kept table stays: the one at the latest rate.
                for (SharedRendering& e : list)
                    if (e.table.lock() == table) e.kept.reset();
                list.push_back({table, sampleRate, found, found});
            } else {
                list.push_back({table, sampleRate, found, nullptr});
            }
        }
    }
    owner = std::move(found);
    showOwner();
    rate = sampleRate;
}

void keepGrainRenderings(std::shared_ptr<const Wavetable> table) {
    if (!table) return;
    std::lock_guard lock(sharedRenderingsMutex());
    auto& kept = keptTables();
    if (std::find(kept.begin(), kept.end(), table) == kept.end()) kept.push_back(std::move(table));
}

void WavetableGrainSource::showOwner() {
    const std::span<const float> all = *owner;
    samples = all.first(kGrainSourceLength);
    coefficients = all.subspan(kGrainSourceLength);
}

void WavetableGrainSource::clear() {
    owner.reset();
    samples = {};
    coefficients = {};
    rate = 0.0;
}

std::optional<GrainSourceView> sampleGrainSource(const SampleBuffer* sample) {
    if (!sample) return std::nullopt;
    if (!(sample->sampleRate > 0.0 && std::isfinite(sample->sampleRate))) return std::nullopt;
    const std::size_t stored = std::min(sample->left.size(), sample->right.size());
    const auto declared = static_cast<std::size_t>(std::max<std::int32_t>(sample->length, 0));
    const std::size_t frames = std::min(declared, stored);
    if (frames == 0) return std::nullopt;
    return GrainSourceView{sample->left.data(), sample->right.data(), static_cast<std::int32_t>(frames),
                           sample->sampleRate};
}

GrainSourceView chooseGrainSource(float granSource, const SampleBuffer* sample,
                                  const WavetableGrainSource& rendering) {
    if (std::round(granSource) == 1.0f) {
        if (auto view = sampleGrainSource(sample)) return *view;
    }
    const float* data = rendering.samples.empty() ? nullptr : rendering.samples.data();
    const float* coefficients = rendering.coefficients.empty() ? nullptr : rendering.coefficients.data();
    return GrainSourceView{data, data, static_cast<std::int32_t>(rendering.samples.size()), rendering.rate,
                           coefficients};
}

} // namespace lumo::dsp
