// The base of the progress view: a header row with the logo and the site button above a content
// grid the subclass fills; and the two image buttons it uses. GUI thread.
#pragma once

#include "updater/ui/app_widget.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace morvanta::updater {

// Sets the widget's "class" property, then its style sheet.
void set_class_style(QWidget* widget, const QString& className, const QString& styleSheet);
// Moves the widget to x, centred vertically in its parent.
void center_vertically(QWidget* widget, int x);

// A button drawn from three pictures next to the program: NAME-normal.png, -hover.png and
// -pressed.png.
class ImageButton : public QPushButton {
    Q_OBJECT

public:
    ImageButton(const QString& imageName, const QSize& size);
};

// The logo, a picture of the resources (":/images/NAME.png"); it takes no clicks.
class LogoButton : public QPushButton {
    Q_OBJECT

public:
    LogoButton(const QString& imageName, const QSize& size);
    void setImage(const QString& imageName, const QSize& size);

private:
    QSize m_size;
};

class WidgetLayer : public AppWidget {
    Q_OBJECT

public:
    WidgetLayer(std::string containerId, std::string licenceName, QWidget* parent = nullptr);
    ~WidgetLayer() override;

    ImageButton* siteButton() const { return m_siteButton; }
    LogoButton* logoButton() const { return m_logoButton; }
    QGridLayout* contentGrid() const { return m_contentGrid; }

protected:
    // Owned by the widget's layout, as are the header's.
    QGridLayout* m_contentGrid;

private:
    QVBoxLayout* m_layout;
    ImageButton* m_siteButton;
    LogoButton* m_logoButton;
    QGridLayout* m_headerGrid;
};

} // namespace morvanta::updater
