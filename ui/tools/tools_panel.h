// The right-hand column of the editor: a scroll area for the stack of tool panels, shown while
// the UI state's "tools" panel value is not empty. GUI thread.
#pragma once

#include "core/rx/disposable.h"

#include <QWidget>

class QVBoxLayout;
class ScrollArea;
class UIStateManager;

class ToolsPanel : public QWidget {
    Q_OBJECT

public:
    explicit ToolsPanel(QWidget* parent = nullptr);
    ToolsPanel(UIStateManager& uiState, QWidget* parent);

    ScrollArea* scrollArea() const { return m_scrollArea; }
    // The stack the tool panels go into, top to bottom.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    morvanta::rx::CompositeDisposable m_subscriptions;
    ScrollArea* m_scrollArea = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
};
