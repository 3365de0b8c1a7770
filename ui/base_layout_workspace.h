// The empty skeleton of the editor's workspace: a top row above a body of left, centre and
// right columns. GUI thread.
#pragma once

#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

class BaseLayoutWorkspace : public QWidget {
    Q_OBJECT

public:
    explicit BaseLayoutWorkspace(QWidget* parent = nullptr);

    QHBoxLayout* topRow() const { return m_topRow; }
    QVBoxLayout* leftColumn() const { return m_leftColumn; }
    QVBoxLayout* centreColumn() const { return m_centreColumn; }
    QVBoxLayout* rightColumn() const { return m_rightColumn; }

protected:
    QVBoxLayout* m_root = nullptr;
    QHBoxLayout* m_topRow = nullptr;
    QHBoxLayout* m_body = nullptr;
    QVBoxLayout* m_leftColumn = nullptr;
    QVBoxLayout* m_centreColumn = nullptr;
    QVBoxLayout* m_rightColumn = nullptr;
};
