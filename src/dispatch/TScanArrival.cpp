/*
 * Runs a scan-arrival session. Each label scanned or typed into the box goes to m_scan, and the
 * outcome sets the status text and its colour, plays the beeps and moves the waybill's line to the
 * top of the list. The sound kind indexes both kColours and the beep count. The box keeps focus
 * throughout, so a scanner can keep typing without the clerk clicking. m_recorded counts the
 * arrivals actually recorded for the total line.
 */
#include "TScanArrival.h"

#include "widgets/Prompt.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Accepted: one beep; already there: two; not dispatched or another branch's: three; unknown:
// four. A clerk hears without looking up which kind of label it was.
std::function<void(int)>& soundPlayer()
{
    // Kind k beeps k+1 times, 180 ms apart, so kind 2 beeps at 0, 180 and 360 ms.
    static std::function<void(int)> player = [](int kind) {
        for (int i = 0; i <= kind; ++i) QTimer::singleShot(i * 180, [] { QApplication::beep(); });
    };
    return player;
}
// Indexed by sound kind: 0 green, 1 orange, and 2 and 3 the same red.
const char* kColours[] = {"#1b7a2a", "#b06000", "#c00000", "#c00000"};
} // namespace

void TScanArrival::setSoundPlayer(std::function<void(int)> player)
{
    // A null player restores the default beeps.
    soundPlayer() = player ? std::move(player) : [](int kind) {
        for (int i = 0; i <= kind; ++i) QTimer::singleShot(i * 180, [] { QApplication::beep(); });
    };
}

TScanArrival::TScanArrival(const Session& session, QWidget* parent)
    : QDialog(parent), m_scan(session.db(), session.UserName, session.AdminUser, session.Dept)
{
    setObjectName(QStringLiteral("TScanArrival"));
    setWindowTitle(QStringLiteral("扫描到货"));
    setSizeGripEnabled(true);

    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("运单号"));
    QFont big = m_box->font();
    // The larger font makes the typed number readable from a distance.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    m_box->setFont(big);
    m_box->setPlaceholderText(QStringLiteral("扫描标签条码，或输入运单号后按回车"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("运单号："), m_box);

    m_status = new QLabel(QStringLiteral("请扫描标签"), this);
    m_status->setObjectName(QStringLiteral("status"));
    QFont statusFont = m_status->font();
    statusFont.setPointSizeF(statusFont.pointSizeF() * 1.4);
    statusFont.setBold(true);
    m_status->setFont(statusFont);
    m_status->setWordWrap(true);

    m_list = new QTableWidget(0, 4, this);
    m_list->setHorizontalHeaderLabels({QStringLiteral("运单号"), QStringLiteral("收货方"), QStringLiteral("已扫件数"),
                                       QStringLiteral("状态")});
    m_list->setAccessibleName(QStringLiteral("已扫描运单"));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The scanner types into the box, whatever the clerk clicked last.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 8);
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->setColumnWidth(0, 130);
    m_list->setColumnWidth(2, 90);
    m_list->setColumnWidth(3, 90);

    m_total = new QLabel(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    buttons->button(QDialogButtonBox::Close)->setFocusPolicy(Qt::NoFocus);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_total, 1);
    bottom->addWidget(buttons);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(m_status);
    lay->addWidget(m_list, 1);
    lay->addLayout(bottom);
    resize(620, 480);

    // Enter must not close the dialog through a default button.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        // With no default button, Enter reaches returnPressed and scanEntered.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(m_box, &QLineEdit::returnPressed, this, &TScanArrival::scanEntered);
    m_box->setFocus();
}

QString TScanArrival::statusText() const { return m_status->text(); }

void TScanArrival::scanEntered()
{
    // The text is read and the box cleared first, so the next scan starts in an empty box even if
    // this one fails.
    const QString text = m_box->text();
    m_box->clear();
    m_box->setFocus();
    // Blank input is ignored silently.
    if (text.trimmed().isEmpty()) return;
    ScanArrival::Outcome out;
    // On failure guarded reports it, and the status, list, count and sound stay unchanged.
    if (!guarded(this, [&] { out = m_scan.scan(text); })) {
        m_box->setFocus();
        return;
    }
    const int sound = ScanArrival::soundOf(out.result);
    m_status->setText(out.message);
    m_status->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(kColours[sound])));
    // Only Recorded counts; repeats and refusals do not.
    if (out.result == ScanArrival::Result::Recorded) ++m_recorded;
    // A negative line means the scan has no list entry.
    if (out.line >= 0) showLine(out.line);
    // Recorded count against all scanned lines, for example 本次记录到货 3 单，共扫描 5 单.
    m_total->setText(QStringLiteral("本次记录到货 %1 单，共扫描 %2 单").arg(m_recorded).arg(m_scan.lines().size()));
    // The sound plays last, after the screen already shows the outcome.
    soundPlayer()(sound);
}

void TScanArrival::showLine(int index)
{
    const ScanArrival::Line& l = m_scan.lines().at(index);
    // Newest on top, so the last scan is always in sight.
    int row = -1;
    // Finds the row whose column 0 holds this line index in UserRole. Rows are newest first, so
    // the row number differs from the line index.
    for (int r = 0; r < m_list->rowCount(); ++r)
        if (m_list->item(r, 0)->data(Qt::UserRole).toInt() == index) row = r;
    // A line below the top is removed and recreated at row 0, while one already at row 0 is reused
    // in place.
    if (row > 0) {
        m_list->removeRow(row);
        row = -1;
    }
    if (row < 0) {
        m_list->insertRow(0);
        row = 0;
        for (int c = 0; c < 4; ++c) m_list->setItem(0, c, new QTableWidgetItem);
    }
    m_list->item(row, 0)->setText(l.number);
    m_list->item(row, 0)->setData(Qt::UserRole, index);
    m_list->item(row, 1)->setText(l.consignee);
    // A line with 2 of 5 pieces scanned reads 2/5 件.
    m_list->item(row, 2)->setText(QStringLiteral("%1/%2 件").arg(l.scanned).arg(l.pieces));
    m_list->item(row, 2)->setTextAlignment(Qt::AlignCenter);
    m_list->item(row, 3)->setText(ScanArrival::stateText(l.state));
    const int sound = ScanArrival::soundOf(l.state);
    // The whole row takes the colour of the line's state.
    for (int c = 0; c < 4; ++c) m_list->item(row, c)->setForeground(QColor(QLatin1String(kColours[sound])));
}
