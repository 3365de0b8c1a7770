// The base of every tool panel: a header above a body of controls. It folds on a header click
// (the state kept per tool in the UI state), builds in one fixed order (`setup`) and dims its
// body when switched off. GUI thread.
#pragma once

#include "app/settings_store.h"
#include "core/rx/disposable.h"
#include "ui/tools/tool_header.h"

#include <QWidget>

#include <string>

class QVBoxLayout;

class Tool : public QWidget {
    Q_OBJECT

public:
    // The fold state is kept in `store`.
    Tool(StylingCode styling, bool collapsible, SettingsStore& store);

    // addContents, initControls, the stored fold state, enabled, the "utilityToolBody" hook.
    void setup();
    bool isExpanded() const;
    void updateExpanded();
    void setToolEnabled(bool on);
    void updateEnabledView();

    ToolHeader* header() const { return m_header; }
    QWidget* body() const { return m_body; }
    QVBoxLayout* bodyLayout() const { return m_bodyLayout; }

public slots:
    void handleHeaderClicked();

protected:
    virtual void addContents();
    virtual void initControls() = 0;
    // The panel's key in the UI state's map of expanded tools.
    virtual std::string toolName() const = 0;

    morvanta::rx::CompositeDisposable m_subscriptions;

private:
    SettingsStore& m_store;
    StylingCode m_styling;
    bool m_enabled = false;
    bool m_collapsible;
    ToolHeader* m_header = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
};
