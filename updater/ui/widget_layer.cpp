/*
 * Builds a header of logo and site button over an empty content grid, with both buttons drawn
 * entirely by style sheets. The site button's pictures are files beside the executable, while the
 * logo comes from the Qt resources. The WidgetLayer constructor does all the wiring, so a subclass
 * only adds to the grid afterwards. The application object must exist first, because the picture
 * path is derived from it.
 */
#include "updater/ui/widget_layer.h"

#include "updater/app/updater_settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QVariant>

namespace morvanta::updater {

void set_class_style(QWidget* widget, const QString& className, const QString& styleSheet) {
    widget->setProperty("class", className);
    widget->setStyleSheet(styleSheet);
}

void center_vertically(QWidget* widget, int x) {
    const int parentHeight = widget->parentWidget() ? widget->parentWidget()->height() : 0;
    // A parent 100 high and a widget 28 high give y = 50 - 14 = 36; without a parent y is -14.
    widget->move(x, parentHeight / 2 - widget->height() / 2);
}

ImageButton::ImageButton(const QString& imageName, const QSize& size)
    : QPushButton(nullptr) {
    const QString base = QCoreApplication::applicationDirPath() + "/" + imageName;
    const auto rule = [&base](const QString& state, const QString& suffix) {
        // The three-argument arg() substitutes in one pass, so a percent sign in the install path
        // is not expanded again.
        return QString("QPushButton%1 { border-image: url(%2%3) 0 0 0 0 stretch stretch; }")
            .arg(state, base, suffix);
    };
    // A pressed button is usually hovered too, so :!pressed keeps the later hover rule from
    // overriding the pressed picture.
    setStyleSheet(rule("", "-normal.png") + rule(":pressed", "-pressed.png") +
                  rule(":hover:!pressed", "-hover.png"));
    setMaximumSize(size);
    setMinimumSize(size);
    setProperty("image", true);
}

LogoButton::LogoButton(const QString& imageName, const QSize& size)
    : QPushButton(nullptr)
    , m_size(size) {
    setImage(imageName, size);
    setEnabled(false);
    setProperty("image", true);
}

void LogoButton::setImage(const QString& imageName, const QSize& size) {
    m_size = size;
    setStyleSheet("*{border-image: url(:/images/" + imageName + ".png) 0 0 0 0 stretch stretch;} ");
    setFixedSize(size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

WidgetLayer::WidgetLayer(std::string containerId, std::string licenceName, QWidget* parent)
    : AppWidget(std::move(containerId), std::move(licenceName), parent)
    , m_contentGrid(new QGridLayout())
    , m_layout(new QVBoxLayout())
    , m_siteButton(new ImageButton("open-site-button", QSize(110, 28)))
    , m_logoButton(new LogoButton("logo", QSize(207, 50)))
    , m_headerGrid(new QGridLayout()) {
    m_siteButton->setObjectName("open-site-button");
    m_logoButton->setObjectName("logo");
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_headerGrid->setContentsMargins(50, 25, 50, 10);
    m_contentGrid->setContentsMargins(40, 20, 40, 0);
    m_siteButton->setProperty("url", true);
    m_headerGrid->addWidget(m_logoButton, 0, 0, Qt::AlignLeft | Qt::AlignCenter);
    m_headerGrid->addWidget(m_siteButton, 0, 2, Qt::AlignRight | Qt::AlignCenter);
    m_layout->addLayout(m_headerGrid, 0);
    m_layout->addStretch(0);
    // Stretch 50 against 1 gives the grid nearly all spare height.
    m_layout->addLayout(m_contentGrid, 50);
    m_layout->addStretch(1);
    // The buttons were created without a parent; this call makes the layer their owner.
    setLayout(m_layout);
    connect(m_siteButton, &QPushButton::released, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kSiteAddress))); });
}

WidgetLayer::~WidgetLayer() = default;

} // namespace morvanta::updater
