/*
 * Builds the fixed-size About dialog: the application icon beside a column of text labels, one of
 * which is a link. Link clicks are not left to the label. They go through openWebAddress, which
 * checks the address with CompanyProfile::webAddress before asking the desktop to open it.
 */
#include "TAboutForm.h"

#include "session/CompanyProfile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QVBoxLayout>

namespace {
const QString kWebAddress = QStringLiteral("https://www.karvel.example/");
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于"));
    // Requests a fixed-size frame on Windows and removes the context-help button.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* icon = new QLabel(this);
    QIcon appIcon = QApplication::windowIcon();
    // Without an application icon, the style's computer icon is shown.
    if (appIcon.isNull()) appIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    icon->setPixmap(appIcon.pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    lblSales = new QLabel(QStringLiteral("Karvel 物流管理系统　销售热线：400-000-0000"), this);
    lblVersion = new QLabel(QStringLiteral("Version 2.1.0"), this);
    lblNotice = new QLabel(QStringLiteral("Karvel 软件 版权所有 © 2008-2013"), this);
    lblWeb = new QLabel(this);
    lblWeb->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(kWebAddress));
    lblWeb->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external links turned off, each click goes to linkActivated, so only the checked
    // address is opened.
    lblWeb->setOpenExternalLinks(false);
    lblWeb->setAccessibleName(kWebAddress);
    connect(lblWeb, &QLabel::linkActivated, this, &TAboutForm::openWebAddress);
    lblContact = new QLabel(QStringLiteral("Karvel 软件技术支持\n电话：020-0000-0000　0000-0000"), this);

    auto* text = new QVBoxLayout;
    for (QLabel* l : {lblSales, lblVersion, lblNotice, lblWeb, lblContact})
        text->addWidget(l);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(20, 20, 28, 20);
    layout->setHorizontalSpacing(16);
    layout->addWidget(icon, 0, 0);
    layout->addLayout(text, 0, 1);
    // SetFixedSize keeps the dialog at the layout's size hint.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutForm::openWebAddress()
{
    // The constant address is opened whatever href the click carried; an invalid result opens
    // nothing.
    const QUrl url = CompanyProfile::webAddress(kWebAddress);
    if (url.isValid()) QDesktopServices::openUrl(url);
}
