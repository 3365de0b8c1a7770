// The frame of a toolbar: a fixed-height styled strip with a left, a centre and a right button
// group. GUI thread.
#pragma once

#include "core/rx/disposable.h"

#include <QWidget>

class QHBoxLayout;

class BaseToolbar : public QWidget {
    Q_OBJECT

public:
    explicit BaseToolbar(QWidget* parent = nullptr);

protected:
    morvanta::rx::CompositeDisposable m_subscriptions;
    QHBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_leftLayout = nullptr;
    QHBoxLayout* m_centreLayout = nullptr;
    QHBoxLayout* m_rightLayout = nullptr;
};
