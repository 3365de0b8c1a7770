// A utility panel titled "Filmstrip" whose body stays empty; the editor layout does not place it.
// GUI thread.
#pragma once

#include "core/rx/disposable.h"
#include "ui/utility_tool.h"

class FilmstripUtility : public UtilityTool {
    Q_OBJECT

public:
    explicit FilmstripUtility(QWidget* parent = nullptr);

private:
    morvanta::rx::CompositeDisposable m_subscriptions;
};
