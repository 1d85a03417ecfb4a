#pragma once

#include <QDialog>

class QLabel;

// "关于": the program icon, version and how to reach the maker.
class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* lblSales = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblNotice = nullptr;
    QLabel* lblWeb = nullptr;
    QLabel* lblContact = nullptr;

    // Opens the web address in the default browser (http and https only).
    void openWebAddress();
};
