// The base of the editor's small modal dialogs: content above a centred button row, a fixed
// width, Return to accept and Escape to reject; `accepted` tells the caller the answer.
// GUI thread.
#pragma once

#include <QDialog>

class QHBoxLayout;
class QVBoxLayout;

class BaseDialog : public QDialog {
    Q_OBJECT

public:
    explicit BaseDialog(QWidget* parent = nullptr);

    bool isAccepted() const { return m_accepted; }

public slots:
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

    QVBoxLayout* m_mainLayout = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    bool m_acceptOnReturn = true;
    bool m_rejectOnEscape = true;

private:
    bool m_accepted = false;
};
