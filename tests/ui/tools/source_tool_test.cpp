// The source panel over stand-in renderers of each file kind: a raster image lists every ICC
// name with its own embedded profile selected once its source is ready, other kinds show sRGB in
// a disabled list, a long name is elided in the middle, a chosen profile converts the source again,
// the reset keeps the defringe box and the profile, a source edit keeps what the developer panel
// set, and the lock keeps the source through a preset.
#include "pipeline/icc_profile_manager.h"
#include "pipeline/image_metadata.h"
#include "pipeline/image_saver.h"
#include "tests/pipeline/icc_test_support.h"
#include "tests/ui/tools/panel_controls.h"
#include "tests/ui/tools/panel_fixture.h"
#include "ui/combo_box.h"
#include "ui/icon_button.h"
#include "ui/named_combo_box.h"
#include "ui/tools/film_developer_tool.h"
#include "ui/tools/source_tool.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <opencv2/core.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::State;
using morvanta::test::checkBoxOf;
using morvanta::test::moveTo;
using morvanta::test::slidersOf;

// Both names are compared with the combo's item data and with the stored source name, so they must
// match the profile manager's spelling character for character.
const std::string kSrgb = "sRGB IEC61966-2.1";
const std::string kAdobe = "Adobe RGB (1998)";

// A renderer of one file kind. The raster loader names the embedded profile only when it has
// read the file, on a render thread: `loadSource` stands for that.
class KindRenderer final : public EditRenderer {
public:
    // The source name stays empty here. Only `loadSource` fills it, which lets a test look at the
    // panel before the file counts as read.
    KindRenderer(int kind, std::string path)
        : m_kind(kind)
        , m_path(std::move(path)) {}

    // Kind 1 asks the test profile manager for the profile embedded in the file at `m_path`, so
    // that file must already exist. Other kinds take the default entry's name and touch no file,
    // which is why tests can open "raw.NEF" without writing it.
    void loadSource() {
        m_source = m_kind == 1 ? morvanta::test::testIccProfiles().embeddedProfileName(m_path, true)
                               : IccProfileManager::defaultProfileEntry().name;
    }

    void fireLoad(const EditSettings&) override {}
    void fireRawProcess(const EditSettings&) override {}
    void fireCrop(CropSettings) override {}
    // Records the request instead of converting. Repeats are kept, so the vector shows how many
    // conversions were asked for and in what order.
    void fireRasterSource(const std::string& name) override { rasterSources.push_back(name); }
    void fireRenderState(const State&) override {}
    void storeEdit(const CropSettings&, const State&) override {}
    // Reports only the source name and leaves the other settings at their defaults. Before
    // `loadSource` that name is empty.
    EditSettings getEditSettings() const override {
        EditSettings settings;
        settings.source.name = m_source;
        return settings;
    }
    void stop() override {}
    // No call here starts any work, so there is nothing to wait for and the deadline is ignored.
    bool waitIdle(std::chrono::steady_clock::time_point) override { return true; }
    QSize workingSourceSize() const override { return {}; }
    int kind() const override { return m_kind; }

    std::vector<std::string> rasterSources;

private:
    int m_kind;
    std::string m_path;
    std::string m_source;
};

// The renderer's kind from the file name, as the program's start-up chooses it.
class KindHost final : public EditManagerHost {
public:
    std::shared_ptr<EditRenderer> createRenderer(const std::string& path, const EditSettings&,
                                                 bool) override {
        // The extension includes its dot and the comparison is case-sensitive: "raw.NEF" gives
        // ".NEF" and kind 2, while "raw.nef" would fall through to kind 0, as "unknown.bin" does.
        const std::string extension = fs::path(path).extension().string();
        const int kind = extension == ".jpg"   ? 1
                         : extension == ".NEF" ? 2
                         : extension == ".x3"  ? 3
                                               : 0;
        // The host keeps a share of the newest renderer so that a test can drive it by hand.
        // Opening another file replaces it, so a test must read `renderer` again after each open.
        renderer = std::make_shared<KindRenderer>(kind, path);
        return renderer;
    }
    std::optional<State> loadLastState() override { return std::nullopt; }
    bool sendThumbnailSource(EditRenderer&) override { return false; }

    std::shared_ptr<KindRenderer> renderer;
};

// Joins the shared panel fixture to a host whose renderers do nothing by themselves. A test opens
// a file, marks its source as loaded, works the panel's controls, then reads the stored state, the
// emitted changes and the renderer's recorded requests.
class SourcePanel : public morvanta::test::Panels {
protected:
    // The base goes first because the editor, the UI object and the data root used below belong to
    // it. The host has to be in place before a file is opened, since opening is what asks it for a
    // renderer.
    void SetUp() override {
        Panels::SetUp();
        fs::create_directories(m_root);
        m_kinds = std::make_shared<KindHost>();
        m_edits->setHost(m_kinds);
        // Source results reach only an editor with a window.
        m_window = std::make_unique<QWidget>();
        m_ui->setMainWindow(m_window.get());
    }

    // Opens the file and lets its source become ready, as the render threads report it.
    void openFile(const std::string& name) {
        column();
        m_edits->init_plugin_edit((m_root / name).string());
        // A fatal assertion leaves only this helper, not the test that called it. It stops the
        // lines below from using a renderer when the open gave no context.
        ASSERT_TRUE(m_edits->has_current_context());
        // The name must be loaded before the editor is told that the source is ready. In the
        // opposite order the renderer would still report an empty name at that moment.
        m_kinds->renderer->loadSource();
        m_edits->handle_RendererGotSource_JustCropped(m_kinds->renderer);
        settle();
        // Opening may itself emit changes and request a conversion. Clearing both records lets a
        // test count only what its own actions cause.
        m_emitted.clear();
        m_kinds->renderer->rasterSources.clear();
    }
    // One pass may post further events, such as a layout request after a resize, so a few passes
    // are made. The count is fixed: this does not wait for a condition or for another thread.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // A small JPEG that carries a wide-gamut profile of that description.
    std::string wideGamutJpeg(const std::string& name, const char* description) {
        const std::string path = (m_root / name).string();
        // The image must be saved first, because the profile is then written into the existing
        // file. Its pixels are a flat colour, as the tests look only at the profile.
        EXPECT_TRUE(
            save_image(cv::Mat(8, 8, CV_32FC4, cv::Scalar(0.2, 0.4, 0.6, 1.0)), path, 90, 8));
        const cmsCIExyY white{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries{
            {0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        // All three channels share one curve object, so it is freed once, not three times. Freeing
        // it straight after the profile is created is fine because the profile holds its own copy.
        cmsToneCurve* curves[3]{curve, curve, curve};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
        // The description has to be set before the profile is turned into bytes, as it is the name
        // the panel later shows for this file.
        morvanta::test::describeProfile(profile, description);
        const std::vector<unsigned char> bytes = morvanta::test::profileBytes(profile);
        cmsCloseProfile(profile);
        EXPECT_TRUE(writeIccProfile(path, bytes));
        return name;
    }

    SourceTool& tool() { return panel<SourceTool>(); }
    // Looks the combo up afresh on each call, so no pointer is held between steps of a test.
    ComboBox* profiles() { return tool().findChild<NamedComboBox*>()->comboBox(); }
    // Collects the items' data rather than their visible text, since the data holds the exact
    // profile name. The order is the list's own and is part of what the tests compare.
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (int i = 0; i < profiles()->count(); ++i) {
            names.push_back(comboItemData(profiles(), i));
        }
        return names;
    }
    // Acts as a user's choice. `setCurrentIndex` alone does not emit `activated`, so the signal is
    // sent by hand, and it goes out even when the index stays the same. A name missing from the
    // list gives -1 and fails here.
    void chooseProfile(const std::string& name) {
        const int index = profiles()->findData(QString::fromStdString(name));
        ASSERT_GE(index, 0) << name;
        profiles()->setCurrentIndex(index);
        emit profiles()->activated(index);
    }

    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<KindHost> m_kinds;
};

// Goes through the steps of `openFile` by hand, because it has to look at the list between opening
// the file and the source becoming ready.
TEST_F(SourcePanel, ARasterImageListsEveryNameWithItsOwnProfileSelected) {
    const std::string image = wideGamutJpeg("wide.jpg", "Panel Wide RGB");
    column();
    m_edits->init_plugin_edit((m_root / image).string());
    // Until the loader has read the file its profile is not known.
    EXPECT_EQ(profiles()->findData("Panel Wide RGB"), -1);
    m_kinds->renderer->loadSource();
    m_edits->handle_RendererGotSource_JustCropped(m_kinds->renderer);
    settle();

    // Asked for only after the load, since reading the file adds the embedded name to the
    // manager's list, where it is expected at the front.
    const std::vector<std::string> names = morvanta::test::testIccProfiles().profileNames();
    EXPECT_EQ(listed(), names);
    EXPECT_EQ(names.front(), "Panel Wide RGB");
    EXPECT_EQ(comboItemData(profiles(), profiles()->currentIndex()), "Panel Wide RGB");
    EXPECT_TRUE(profiles()->isEnabled());

    // Choosing converts the source again, the same choice too.
    m_emitted.clear();
    // The second, identical choice must not be dropped as "no change": two recorded requests and
    // two emitted changes are expected below.
    chooseProfile(kAdobe);
    chooseProfile(kAdobe);
    EXPECT_EQ(m_kinds->renderer->rasterSources, (std::vector<std::string>{kAdobe, kAdobe}));
    EXPECT_EQ(m_edits->current_context().settings.source.name, kAdobe);
    ASSERT_EQ(m_emitted.size(), 2u);
    EXPECT_TRUE(m_emitted.back().skipToolRefresh);
}

// An embedded profile's description is long and its end tells it apart.
TEST_F(SourcePanel, ALongProfileNameIsElidedInTheMiddleAndWholeInItsTooltip) {
    const std::string name = "Compatible with Adobe RGB (1998) of a long camera maker's name";
    openFile(wideGamutJpeg("long.jpg", name.c_str()));
    // The item's data stays whole whatever the width. Only the text drawn in the closed combo is
    // shortened.
    ASSERT_EQ(comboItemData(profiles(), profiles()->currentIndex()), name);
    const QString whole = QString::fromStdString(name);
    EXPECT_EQ(profiles()->toolTip(), whole);
    // Narrow, wide, then narrow again: the wide row shows that the full name comes back after
    // being cut, and the last row that it is cut anew.
    const struct {
        int columnWidth;
        bool elided;
    } rows[] = {{250, true}, {900, false}, {250, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.columnWidth);
        column().resize(row.columnWidth, 800);
        settle();
        const QString shown = profiles()->shownText();
        if (row.elided) {
            EXPECT_TRUE(shown.startsWith("Compatible")) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith("name")) << shown.toStdString();
            // U+2026 is the single ellipsis character, so three separate dots would not pass.
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, whole);
        }
    }
    chooseProfile(kAdobe);
    EXPECT_EQ(profiles()->toolTip().toStdString(), kAdobe);
}

TEST_F(SourcePanel, OtherKindsShowSrgbInADisabledList) {
    // `listed` is false for kind 0, whose combo must be empty. That row comes last on purpose: two
    // files that filled the list were opened before it, so entries left over from them would show.
    const struct {
        const char* file;
        bool listed;
    } rows[] = {{"raw.NEF", true}, {"other.x3", true}, {"unknown.bin", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        openFile(row.file);
        if (!row.listed) {
            EXPECT_EQ(profiles()->count(), 0);
            continue;
        }
        EXPECT_EQ(listed(), morvanta::test::testIccProfiles().profileNames());
        EXPECT_EQ(comboItemData(profiles(), profiles()->currentIndex()), kSrgb);
        EXPECT_FALSE(profiles()->isEnabled());
    }
}

TEST_F(SourcePanel, ASourceEditKeepsTheDeveloperValues) {
    openFile("raw.NEF");
    // The developer is switched on from outside its panel, before its slider is moved, so both the
    // flag and the contrast are set when the source panel makes its edit.
    changeElsewhere([](State& s) { s.input.developer.enabled = true; });
    moveTo(slidersOf(&panel<FilmDeveloperTool>()).at(0), 30.0f);
    ASSERT_EQ(stored().input.developer.contrast.value, 30.0f);

    // Both panels write into the same `input` part of the state. If the source panel stored an
    // older copy of that part, contrast would fall back from 30 and the flag would be lost.
    moveTo(slidersOf(&tool()).at(0), 1.0f);
    EXPECT_EQ(stored().input.camera.exposure.compensation, 1.0f);
    EXPECT_EQ(stored().input.developer.contrast.value, 30.0f);
    EXPECT_TRUE(stored().input.developer.enabled);
}

TEST_F(SourcePanel, ResetLeavesTheDefringeBoxAndTheProfile) {
    openFile(wideGamutJpeg("reset.jpg", "Panel Reset RGB"));
    chooseProfile(kAdobe);
    checkBoxOf(&tool(), "Defringe Enabled")->click();
    // Each value lies away from what the reset must give (0, 0, 0, 50, 50), so a slider the reset
    // passes over is noticed.
    const float values[] = {1.5f, 40.0f, -40.0f, 10.0f, 90.0f};
    for (int i = 0; i < 5; ++i) {
        moveTo(slidersOf(&tool()).at(i), values[i]);
    }
    // Confirms that the click turned the box on. Without this, the later check that the reset kept
    // it would say nothing.
    ASSERT_TRUE(stored().input.ca_reduction.enabled);

    tool().handleReset();
    const auto& input = stored().input;
    EXPECT_EQ(input.camera.exposure.compensation, 0.0f);
    EXPECT_EQ(input.wb.temperature.value, 0.0f);
    EXPECT_EQ(input.wb.tint.value, 0.0f);
    EXPECT_EQ(input.ca_reduction.amount.value, 50.0f);
    EXPECT_EQ(input.ca_reduction.details.value, 50.0f);
    EXPECT_TRUE(input.ca_reduction.enabled);
    EXPECT_TRUE(checkBoxOf(&tool(), "Defringe Enabled")->isChecked());
    // The profile is checked in the settings and in the combo, since a reset could change one and
    // leave the other.
    EXPECT_EQ(m_edits->current_context().settings.source.name, kAdobe);
    EXPECT_EQ(comboItemData(profiles(), profiles()->currentIndex()), kAdobe);
}

TEST_F(SourcePanel, ItsLockKeepsTheSourceThroughAPreset) {
    openFile("raw.NEF");
    moveTo(slidersOf(&tool()).at(1), 25.0f);
    // Locked after the slider has moved, so the value to be kept is 25 and not the default.
    tool().header()->lockButton()->click();
    ASSERT_TRUE(m_store->settings().ui.editor.tools.sourceLocked);

    // The preset starts as a copy of the stored state and differs in two fields. Temperature -60
    // belongs to the locked panel and must be refused, leaving 25, while the film index 1 lies
    // outside it and must arrive.
    State preset = stored();
    preset.input.wb.temperature.value = -60.0f;
    preset.film.iso_index = 1.0f;
    m_edits->apply_preset(preset);
    EXPECT_EQ(stored().input.wb.temperature.value, 25.0f);
    EXPECT_EQ(stored().film.iso_index, 1.0f);
    EXPECT_EQ(slidersOf(&tool()).at(1)->value(), 25.0f);
    EXPECT_TRUE(tool().header()->lockButton()->isChecked());
}

} // namespace
