// "Overscan": the film gate that frames the picture (its type and shape, the perforations and the
// film's orientation) and the gate's exposure, scale, lens zoom, offset and defocus. Switching it
// on is refused for a picture larger than the device's textures. GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

#include <optional>

class NamedComboBox;

class OverscanTool : public RecordTool<morvanta::states::Overscan> {
    Q_OBJECT

public:
    OverscanTool(StylingCode styling, const ToolServices& services);

    NamedComboBox* gateType() const { return m_gateType; }
    NamedComboBox* gateShape() const { return m_gateShape; }
    NamedComboBox* perforationMode() const { return m_perforationMode; }
    NamedComboBox* filmOrientation() const { return m_filmOrientation; }
    // The device's largest texture edge in place of the probed one, as a smaller device's
    // (tests); none goes back to the probed one.
    void setMaxTextureSize(std::optional<int> size) { m_maxTexture = size; }

public slots:
    void handleGateTypeChanged(int index);
    void handleGateShapeChanged(int index);
    void handlePerforationModeChanged(int index);
    void handleFilmOrientationChanged(int index);

protected:
    void addContents() override;
    void initControls() override;
    void showRecord() override;
    void resetRecord(const morvanta::State& defaults) override;
    bool acceptChange() override;
    std::string toolName() const override { return "Overscan Tool"; }

private:
    NamedComboBox* addCombo(const QString& caption, void (OverscanTool::*slot)(int));
    // Selects the record's gate, lists that gate's shapes and selects the record's shape; a shape
    // the gate lacks becomes the gate's first one, in the record too.
    void showGate(morvanta::states::Overscan& record);

    NamedComboBox* m_gateType = nullptr;
    NamedComboBox* m_gateShape = nullptr;
    NamedComboBox* m_perforationMode = nullptr;
    NamedComboBox* m_filmOrientation = nullptr;
    // The gate whose shapes the shape list holds.
    std::string m_listedGate;
    std::optional<int> m_maxTexture;
};
