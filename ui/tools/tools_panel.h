// The right-hand column of the editor: a scroll area holding its tool panels, a fixed list top to
// bottom, shown while the UI state's "tools" panel value is not empty. GUI thread.
#pragma once

#include "core/rx/disposable.h"
#include "ui/tools/tool_services.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;
class ScrollArea;
class Tool;

class ToolsPanel : public QWidget {
    Q_OBJECT

public:
    ToolsPanel(const ToolServices& services, QWidget* parent = nullptr);

    ScrollArea* scrollArea() const { return m_scrollArea; }
    // The stack the tool panels go into, top to bottom.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    // Top to bottom.
    const std::vector<Tool*>& panels() const { return m_panels; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    morvanta::rx::CompositeDisposable m_subscriptions;
    ScrollArea* m_scrollArea = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    std::vector<Tool*> m_panels;
};
