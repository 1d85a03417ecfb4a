#pragma once

#include <QComboBox>

// A drop-down for values that set off a rule. QComboBox reports `activated` for every step of
// the arrow keys or the wheel while its list is closed; `picked` comes only for a value taken
// from the open list (or typed and confirmed with Enter). A step is no choice yet: the window
// applies its rule when the box is left.
class ChoiceBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ChoiceBox(QWidget* parent = nullptr);

signals:
    void picked(int index);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    bool m_stepping = false;
};
