// The frame every utility panel shares: a header above a body. GUI thread.
#pragma once

#include <QWidget>

class UtilityToolBody;
class UtilityToolHeader;

class UtilityTool : public QWidget {
    Q_OBJECT

public:
    explicit UtilityTool(QWidget* parent = nullptr);

    UtilityToolHeader* header() const { return m_header; }
    UtilityToolBody* body() const { return m_body; }

private:
    UtilityToolHeader* m_header = nullptr;
    UtilityToolBody* m_body = nullptr;
};
