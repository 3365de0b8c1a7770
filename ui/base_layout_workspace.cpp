/*
 * Nests the workspace's empty layouts, with margins and 6-pixel gaps, for others to fill through
 * the getters.
 */
#include "ui/base_layout_workspace.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

BaseLayoutWorkspace::BaseLayoutWorkspace(QWidget* parent)
    : QWidget(parent)
    , m_root(new QVBoxLayout(this))
    , m_topRow(new QHBoxLayout)
    , m_body(new QHBoxLayout)
    , m_leftColumn(new QVBoxLayout)
    , m_centreColumn(new QVBoxLayout)
    , m_rightColumn(new QVBoxLayout) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(6);
    m_topRow->setContentsMargins(0, 0, 0, 0);
    m_body->setContentsMargins(6, 0, 6, 0);
    m_body->setSpacing(6);
    m_leftColumn->setContentsMargins(0, 0, 0, 0);
    m_centreColumn->setContentsMargins(0, 0, 0, 6);
    m_centreColumn->setSpacing(0);
    m_rightColumn->setContentsMargins(0, 0, 0, 0);
    // Only the root layout is created on the widget; the others have no parent until addLayout
    // hands them over, which also lets the widgets put into them find theirs.
    m_root->addLayout(m_topRow, 0);
    m_root->addLayout(m_body, 0);
    m_body->addLayout(m_leftColumn, 0);
    m_body->addLayout(m_centreColumn, 0);
    m_body->addLayout(m_rightColumn, 0);
}
