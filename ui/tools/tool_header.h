// The 40-pixel title row of a tool panel: fold arrow and title on the left, the small icon
// buttons and the on/off switch on the right. A press anywhere on it emits `clicked`.
// GUI thread.
#pragma once

#include <QWidget>

#include <cstdint>

class IconButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;

// Where a panel sits in a stack; selects the "position" style property.
enum StylingCode : std::int32_t {
    StylingTop = 0,
    StylingMiddle = 1,
    StylingBottom = 2,
    StylingSingle = 3
};

// "top", "middle", "bottom" or "single"; null for a code outside them.
const char* stylingPosition(StylingCode code);

class ToolHeader : public QWidget {
    Q_OBJECT

public:
    ToolHeader(const QString& title, StylingCode styling, bool collapsible,
               QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    // Right after the leading stretch of the button row.
    void insertHeaderWidget(QWidget* widget);

    QLabel* arrowLabel() const { return m_arrowLabel; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QCheckBox* onOffBox() const { return m_onOff; }
    IconButton* crosshairButton() const { return m_crosshair; }
    IconButton* lockButton() const { return m_lock; }
    IconButton* cropButton() const { return m_crop; }
    IconButton* rotateButton() const { return m_rotate; }
    IconButton* resetButton() const { return m_reset; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    StylingCode m_styling;
    bool m_collapsible;
    QLabel* m_arrowLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QCheckBox* m_onOff = nullptr;
    IconButton* m_crosshair = nullptr;
    IconButton* m_lock = nullptr;
    IconButton* m_crop = nullptr;
    IconButton* m_rotate = nullptr;
    IconButton* m_reset = nullptr;
    QHBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_leftLayout = nullptr;
    QHBoxLayout* m_rightLayout = nullptr;
};
