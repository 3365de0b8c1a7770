/*
 * Builds the scopes in the background and shows them on the GUI thread. buildInspector decides
 * whether a build may start, raises the shared building flag and gathers the inputs into a
 * request. runBuild downscales and renders the source, lowers the flag and posts the result, and
 * buildEnded fills the widget and starts one more build if a request came in meanwhile. The build
 * reaches the flag through a shared pointer and the panel through a guarded one, so the panel may
 * be destroyed while a build runs.
 */
#include "ui/inspector_panel.h"

#include "core/rx/hand_over.h"
#include "pipeline/image_conversions.h"
#include "platform/parallel_loop.h"
#include "ui/histogram_widget.h"
#include "ui/waveform_widget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

struct InspectorBuildRequest {
    QPointer<InspectorPanel> panel;
    std::shared_ptr<std::atomic<bool>> building;
    // Held as a raw pointer and used on the build thread, so the host must outlive every running
    // build.
    InspectorHost* host = nullptr;
    std::shared_ptr<const ScopeSource> source;
    morvanta::State state;
    RenderSnapshot snapshot;
    std::int64_t budget = 0;
    bool wantWaveform = false;
    bool parade = false;
    int mode = 0;
};

namespace {

constexpr std::int64_t kPixelBudget = 6'000'000;
constexpr int kSide = 512;
// Floats in one colour plane: 256 column buckets of 256 levels, so three planes take 196,608.
constexpr std::size_t kPlane = 256 * 256;

// hardware_concurrency may return 0 when the count is unknown; buildWaveform divides by this
// result, hence the floor of 1.
unsigned workerCount() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// Level counts per column bucket: plane 0 blue, 1 green, 2 red; [plane][bucket][level].
using Accumulator = std::vector<float>;

float sample(const Accumulator& a, std::size_t plane, float u, float level) {
    const float tu = std::trunc(u);
    const float tl = std::trunc(level);
    const int u0 = std::clamp(static_cast<int>(tu), 0, 255);
    const int u1 = std::clamp(u0 + 1, 0, 255);
    const int l0 = std::clamp(static_cast<int>(tl), 0, 255);
    const int l1 = std::clamp(l0 + 1, 0, 255);
    const float fu = u - tu;
    const float fl = level - tl;
    const auto at = [&](int bucket, int l) {
        return a[plane * kPlane + static_cast<std::size_t>(bucket) * 256 + l];
    };
    return at(u0, l0) * (1 - fu) * (1 - fl) + at(u1, l0) * fu * (1 - fl) +
           at(u0, l1) * (1 - fu) * fl + at(u1, l1) * fu * fl;
}

// Saturating curve from 28, the background value, towards 228. When v * k is 1 it gives
// trunc(0.632 * 200) + 28 = 154.
std::uint8_t brightness(float v, float k) {
    const float lit = std::trunc((1.0f - std::exp(-v * k)) * 200.0f) + 28.0f;
    return static_cast<std::uint8_t>(std::min(lit, 255.0f));
}

} // namespace

cv::Size scopeSize(int width, int height, std::int64_t budget) {
    // Widened before multiplying, since the product of two int sides can overflow 32 bits.
    const std::int64_t w = width;
    const std::int64_t h = height;
    if (w <= 0 || h <= 0 || w * h <= budget) {
        return {width, height};
    }
    // Both sides shrink by the square root of the area ratio, which keeps the proportions: 6000 x
    // 4000 with a budget of 6,000,000 gives 0.5, hence 3000 x 2000.
    const double s = std::sqrt(static_cast<double>(budget) / static_cast<double>(w * h));
    return {std::max(1, static_cast<int>(std::trunc(w * s))),
            std::max(1, static_cast<int>(std::trunc(h * s)))};
}

InspectorPanel::InspectorPanel(InspectorHost* host, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_building(std::make_shared<std::atomic<bool>>(false))
    , m_histogramWidget(new HistogramWidget(this))
    , m_waveformWidget(new WaveformWidget(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_histogramWidget, 1);
    layout->addWidget(m_waveformWidget, 1);
    // Comes last because it reads the mode through m_host and uses both widgets.
    updateScopeVisibility();
}

InspectorPanel::~InspectorPanel() = default;

int InspectorPanel::inspectorMode() const {
    return m_host->inspectorMode();
}

void InspectorPanel::setInspectorMode(int mode) {
    // Stored first: the two calls below read the mode back from the host. The signal goes out even
    // if the mode is unchanged.
    m_host->storeInspectorMode(mode);
    updateScopeVisibility();
    buildInspector();
    emit modeChanged(mode);
}

void InspectorPanel::updateScopeVisibility() {
    const int mode = inspectorMode();
    // Empties the scope about to be shown, so it doesn't display content from an earlier mode
    // while its build runs. New content must therefore be set after this method, as buildEnded
    // does.
    if (mode != 0) {
        m_waveformWidget->setImage(QImage());
    } else {
        m_histogramWidget->setHistogram(morvanta::Histogram(4, 256));
    }
    m_histogramWidget->setVisible(mode == 0);
    m_waveformWidget->setVisible(mode != 0);
}

void InspectorPanel::handleTrigger() {
    // Queued even from the GUI thread, so the build starts from the event loop and not inside the
    // caller's change.
    QMetaObject::invokeMethod(this, &InspectorPanel::buildInspector, Qt::QueuedConnection);
}

void InspectorPanel::waitForView() {
    // Runs at once on the panel's thread and is queued from others, so the plain bool flags are
    // touched on one thread.
    QMetaObject::invokeMethod(
        this, [this] { m_waitingForView = true; }, Qt::AutoConnection);
}

void InspectorPanel::viewShown() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before building, or buildInspector would hold the request again. However
            // many requests were held, one build answers them.
            m_waitingForView = false;
            if (std::exchange(m_heldForView, false)) {
                buildInspector();
            }
        },
        Qt::AutoConnection);
}

void InspectorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer is tied to the panel and lapses if it is destroyed first; if the panel is hidden
    // again by then, buildInspector returns early.
    QTimer::singleShot(500, this, &InspectorPanel::buildInspector);
}

void InspectorPanel::buildInspector() {
    // A request that fails these tests is dropped, not remembered; a later trigger or show has to
    // ask again.
    if (m_host->shuttingDown() || !m_host->processingReady() || !m_host->hasDocument() ||
        !isVisible()) {
        return;
    }
    if (m_waitingForView) {
        m_heldForView = true;
        return;
    }
    // Load and store need not be one atomic step: the flag is raised here alone, on the GUI
    // thread, and the build thread just lowers it.
    if (m_building->load()) {
        // Built once more when the running build ends, so the scopes never show a stale edit.
        m_dirty = true;
        return;
    }
    // From here on, each exit that starts no build must lower the flag, or later requests would
    // wait for a build that never ends.
    m_building->store(true);
    m_dirty = false;
    const int mode = inspectorMode();
    InspectorBuildRequest request;
    request.panel = this;
    request.building = m_building;
    request.host = m_host;
    request.source = m_host->currentSource();
    if (!request.source) {
        m_building->store(false);
        return;
    }
    std::optional<morvanta::State> edit = m_host->editState();
    request.state = edit ? std::move(*edit) : m_host->defaultState();
    const UIState::Editor editor = m_host->uiState().editor;
    // Preview off or a comparison with the original makes the scopes measure the default state.
    // This precedes the clipping switch below, which has to apply to whichever state is used.
    if (!editor.preview || editor.compareOriginal) {
        request.state = m_host->defaultState();
    }
    // The overlay colours would be counted as image colours.
    request.state.output.clipping_colors.enabled = false;
    request.snapshot = m_host->renderSnapshot();
    request.budget = kPixelBudget;
    request.wantWaveform = mode != 0;
    request.parade = mode == 2;
    request.mode = mode;
    // Counted from here: a shut-down before the build's first step still waits for it.
    if (!m_host->runInBackground(
            [request = std::move(request)]() mutable { runBuild(std::move(request)); })) {
        m_building->store(false);
    }
}

// Runs on the background thread. An empty source or an exception leaves the histogram unset, but
// the end is still posted so that a request made meanwhile gets its build.
void InspectorPanel::runBuild(InspectorBuildRequest request) {
    std::optional<morvanta::Histogram> histogram;
    QImage waveform;
    try {
        // Shut-down stops a build at its next step: it waits only for the step under way.
        cv::Mat source =
            request.host->shuttingDown() ? cv::Mat() : request.source->getWorkingSource();
        if (!source.empty()) {
            const cv::Size size = scopeSize(source.cols, source.rows, request.budget);
            if (size != source.size()) {
                // The size differs here, so cv::resize allocates a new buffer and the pixels that
                // getWorkingSource handed out stay unchanged.
                cv::resize(source, source, size, 0, 0, cv::INTER_AREA);
            }
            std::unique_ptr<ScopeEngine> engine =
                request.host->makeEngine(toFloatRgba(source), request.snapshot);
            if (request.host->shuttingDown()) {
                // Jumps to the handler below, so the flag is still lowered and the end still
                // posted.
                throw std::runtime_error("shutting down");
            }
            engine->filmProcess(request.state);
            if (request.host->shuttingDown()) {
                throw std::runtime_error("shutting down");
            }
            // Computed in the waveform modes too, because buildEnded takes its presence as the
            // sign that the build succeeded.
            histogram = engine->computeHistogram();
            if (request.wantWaveform) {
                waveform = buildWaveform(engine->outputImage(), request.parade);
            }
        }
    } catch (...) {
        // Whatever failed, the scopes keep their last content and the next trigger builds.
        histogram.reset();
        waveform = QImage();
    }
    // Lowered before the post: buildEnded may call buildInspector, which would otherwise see a
    // running build and merely set m_dirty again.
    request.building->store(false);
    // Posted to the application object, which outlives every panel; the panel is looked up
    // on the GUI thread, where it is destroyed.
    morvanta::rx::post_queued(
        QCoreApplication::instance(),
        [panel = request.panel, histogram = std::move(histogram), waveform, mode = request.mode] {
            if (panel) {
                panel->buildEnded(histogram, waveform, mode);
            }
        });
}

void InspectorPanel::buildEnded(const std::optional<morvanta::Histogram>& histogram,
                                const QImage& waveform, int mode) {
    if (histogram) {
        updateScopeVisibility();
        // This is the mode the build ran with. If the user switched between histogram and waveform
        // meanwhile, the result goes to the hidden widget, and the build the switch asked for
        // fills the visible one.
        if (mode != 0) {
            m_waveformWidget->setImage(waveform);
        } else {
            m_histogramWidget->setHistogram(*histogram);
        }
    }
    if (m_dirty) {
        buildInspector();
    }
}

// Counts the pixels of each column bucket by level, in parallel over bands of rows, then sums the
// counts and samples them into the picture.
QImage InspectorPanel::buildWaveform(const cv::Mat& image, bool parade) {
    if (image.empty()) {
        return {};
    }
    const cv::Mat bgr = fromFloatRgba(image);
    const std::size_t rows = static_cast<std::size_t>(bgr.rows);
    const std::size_t cols = static_cast<std::size_t>(bgr.cols);
    const unsigned n = workerCount();

    // One accumulator per part: the parts never share a bucket while they count.
    std::vector<Accumulator> parts(n);
    morvanta::platform::parallelFor(cv::Range(0, static_cast<int>(n)), [&](const cv::Range& range) {
        for (int part = range.start; part < range.end; ++part) {
            const auto i = static_cast<std::size_t>(part);
            Accumulator& a = parts[i];
            // Precedes the row loop so that a part without rows, as in an image with fewer rows
            // than workers, still has a full-size accumulator for the sum.
            a.assign(3 * kPlane, 0.0f);
            // Integer bounds cover each row once: 10 rows in 4 parts give 0-2, 2-5, 5-7 and 7-10,
            // ends excluded.
            for (std::size_t y = i * rows / n; y < (i + 1) * rows / n; ++y) {
                const auto* pixel = bgr.ptr<cv::Vec3b>(static_cast<int>(y));
                for (std::size_t x = 0; x < cols; ++x) {
                    // In an image 1000 pixels wide, column 500 falls in bucket 128, at offset
                    // 32,768 within the plane.
                    const std::size_t bucket = std::min<std::size_t>(x * 256 / cols, 255) * 256;
                    a[0 * kPlane + bucket + pixel[x][0]] += 1.0f;
                    a[1 * kPlane + bucket + pixel[x][1]] += 1.0f;
                    a[2 * kPlane + bucket + pixel[x][2]] += 1.0f;
                }
            }
        }
    });
    Accumulator total(3 * kPlane, 0.0f);
    for (const Accumulator& a : parts) {
        for (std::size_t j = 0; j < total.size(); ++j) {
            total[j] += a[j];
        }
    }

    // Scales by the average pixel count per bucket (0.00390625 is 1/256), so brightness doesn't
    // depend on image size. For 3000 x 2000 that is 23,437.5 pixels, and a count near 610 makes v
    // * k about 1.
    const float k = 38.4f / (static_cast<float>(cols) * static_cast<float>(rows) * 0.00390625f);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide * 3, 28);
    morvanta::platform::parallelFor(cv::Range(0, kSide), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            // Dividing by 511 puts level 255 exactly on the top row and 0 on the bottom one.
            const float level = (1.0f - static_cast<float>(y) / 511.0f) * 255.0f;
            std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * kSide * 3;
            for (int x = 0; x < kSide; ++x) {
                std::uint8_t* rgb = row + x * 3;
                if (!parade) {
                    const float u = static_cast<float>(x) / 511.0f * 255.0f;
                    const float red = sample(total, 2, u, level);
                    const float green = sample(total, 1, u, level);
                    const float blue = sample(total, 0, u, level);
                    // If one channel has counts, all three are written; those without get 28, the
                    // same as the background.
                    if (red > 0 || green > 0 || blue > 0) {
                        rgb[0] = brightness(red, k);
                        rgb[1] = brightness(green, k);
                        rgb[2] = brightness(blue, k);
                    }
                    continue;
                }
                // Bands left to right: red, green, blue, each in its own component.
                int component = 0;
                float u = 0.0f;
                // The bands are 170, 170 and 172 pixels wide. Dividing by width minus one makes
                // each span the full 0 to 255, so x = 169 ends red and x = 170 starts green at 0.
                if (x < 170) {
                    component = 0;
                    u = static_cast<float>(x) / 169.0f * 255.0f;
                } else if (x < 340) {
                    component = 1;
                    u = static_cast<float>(x - 170) / 169.0f * 255.0f;
                } else {
                    component = 2;
                    u = static_cast<float>(x - 340) / 171.0f * 255.0f;
                }
                // Planes are in blue, green, red order and components in red, green, blue, so red
                // (0) reads plane 2.
                const float v = sample(total, static_cast<std::size_t>(2 - component), u, level);
                if (v > 0) {
                    rgb[component] = brightness(v, k);
                }
            }
        }
    });
    // The QImage only wraps the local vector's memory; copy() gives the result its own pixels
    // before the vector is freed.
    return QImage(pixels.data(), kSide, kSide, kSide * 3, QImage::Format_RGB888).copy();
}
