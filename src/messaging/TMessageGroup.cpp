/*
 * Builds the bulk-message dialog, which sends one text to many numbers, either as one batch run or
 * one number per timer tick. A customer panel, hidden at first, lists the customers of a chosen
 * grade and can copy their mobiles into the number box or export them to a file. Batch and
 * one-by-one sends exclude each other through m_sending and the timer: neither starts while the
 * other runs. One-by-one sending keeps its own tallies of accepted, refused and unsure numbers
 * until finishOneByOne() reports them. The content starts as an advertisement built from the
 * company profile, cut to kMaxContent characters.
 */
#include "TMessageGroup.h"

#include "SmsConfig.h"
#include "SmsPanel.h"
#include "logic/SmsGateway.h"
#include "logic/SmsSend.h"
#include "session/CompanyProfile.h"
#include "widgets/Prompt.h"
#include "widgets/logic/GridFit.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

TMessageGroup::TMessageGroup(const Session& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_db(session.db())
{
    setWindowTitle(QStringLiteral("短信群发"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* hint = new QLabel(QStringLiteral("手机号码一行一个，请正确填写 ！"), this);
    m_numbers = new QPlainTextEdit(this);
    m_numbers->setTabChangesFocus(true);
    hint->setBuddy(m_numbers);
    m_countLabel = new QLabel(this);
    m_content = new QPlainTextEdit(this);
    m_content->setTabChangesFocus(true);
    m_content->setMaximumHeight(110);
    auto* contentLabel = new QLabel(QStringLiteral("短信内容"), this);
    contentLabel->setBuddy(m_content);
    m_status = new QPlainTextEdit(this);
    m_status->setReadOnly(true);
    m_status->setMaximumHeight(60);
    auto* statusLabel = new QLabel(QStringLiteral("返回状态"), this);
    statusLabel->setBuddy(m_status);
    m_batch = new QPushButton(QStringLiteral("批量发送短信"), this);
    m_oneByOne = new QPushButton(QStringLiteral("一条一条发送"), this);
    m_stop = new QPushButton(QStringLiteral("停止发送"), this);
    // Enabled only while one-by-one sending runs.
    m_stop->setEnabled(false);
    m_customers = new QPushButton(QStringLiteral("提取客户号码"), this);
    for (QPushButton* b : {m_batch, m_oneByOne, m_stop, m_customers}) b->setAutoDefault(false);
    m_account = new SmsAccountBox(QStringLiteral("MUID"), QStringLiteral("MUPW"), SmsAccountBox::StoreWhen::AfterQuery,
                                  m_status, this);

    // Customer panel: grade, customers with their mobiles, a menu to take them over.
    m_panel = new QWidget(this);
    m_grade = new QComboBox(m_panel);
    auto* gradeLabel = new QLabel(QStringLiteral("客户类型："), m_panel);
    gradeLabel->setBuddy(m_grade);
    m_grid = new QTableWidget(0, 3, m_panel);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("客户名称"), QStringLiteral("手机号"), QStringLiteral("联系人")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_menu = new QMenu(this);
    QAction* add = m_menu->addAction(QStringLiteral("添加手机号"));
    QAction* addAll = m_menu->addAction(QStringLiteral("全部添加"));
    QAction* exportAll = m_menu->addAction(QStringLiteral("导出手机号码"));
    connect(add, &QAction::triggered, this, &TMessageGroup::addCurrentMobile);
    connect(addAll, &QAction::triggered, this, &TMessageGroup::addAllMobiles);
    connect(exportAll, &QAction::triggered, this, &TMessageGroup::exportMobiles);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_menu->popup(m_grid->viewport()->mapToGlobal(at)); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &TMessageGroup::addCurrentMobile);
    auto* gradeRow = new QHBoxLayout;
    gradeRow->addWidget(gradeLabel);
    gradeRow->addWidget(m_grade, 1);
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addLayout(gradeRow);
    panelLayout->addWidget(m_grid, 1);
    // Ten pixels less than kPanelWidth, which is the amount toggleCustomers() adds to the window's
    // width.
    m_panel->setFixedWidth(kPanelWidth - 10);
    m_panel->hide();

    auto* numbersColumn = new QVBoxLayout;
    numbersColumn->addWidget(hint);
    numbersColumn->addWidget(m_numbers, 1);
    numbersColumn->addWidget(m_countLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_batch);
    buttons->addWidget(m_oneByOne);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    buttons->addWidget(m_customers);
    auto* right = new QVBoxLayout;
    right->addWidget(contentLabel);
    right->addWidget(m_content);
    right->addWidget(m_account);
    right->addWidget(statusLabel);
    right->addWidget(m_status);
    right->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(numbersColumn, 2);
    top->addLayout(right, 3);
    auto* main = new QVBoxLayout;
    main->addLayout(top, 1);
    main->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(main, 1);
    layout->addWidget(m_panel);
    resize(640, 460);

    m_timer.setInterval(kOneByOneInterval);
    connect(&m_timer, &QTimer::timeout, this, &TMessageGroup::tick);
    m_numbers->installEventFilter(this);
    m_numbers->viewport()->installEventFilter(this);
    connect(m_numbers, &QPlainTextEdit::textChanged, this, [this] {
        m_countLabel->setText(SmsUi::countText(m_numbers));
    });
    m_countLabel->setText(SmsUi::countText(m_numbers));
    connect(m_content, &QPlainTextEdit::textChanged, this, &TMessageGroup::limitContent);
    connect(m_batch, &QPushButton::clicked, this, &TMessageGroup::sendBatches);
    connect(m_oneByOne, &QPushButton::clicked, this, &TMessageGroup::startOneByOne);
    connect(m_stop, &QPushButton::clicked, this, &TMessageGroup::stopOneByOne);
    connect(m_customers, &QPushButton::clicked, this, &TMessageGroup::toggleCustomers);
    // activated fires only on a user's choice, not when the constructor sets the index to -1, so
    // nothing loads before the panel is opened.
    connect(m_grade, &QComboBox::activated, this, [this](int) { loadCustomers(m_grade->currentText()); });

    // m_stop and m_customers are not held, since they reach no gateway.
    m_account->holdUntilConfigured({m_batch, m_oneByOne});

    guarded(this, [&] {
        m_content->setPlainText(defaultAdvertisement(m_db, m_session.Dept));
        m_grade->addItems(CustomerNumbers::grades(m_db));
        // No grade is chosen at first, so toggleCustomers() loads with an empty grade.
        m_grade->setCurrentIndex(-1);
    });
}

QString TMessageGroup::defaultAdvertisement(Database& db, const QString& branch)
{
    const CompanyProfile c = CompanyProfile::load(db);
    // With no company name set, the text opens with "本公司"; the phone and the branch in 【】 are
    // added only when they are not blank.
    QString text = c.CompanyName.trimmed().isEmpty() ? QStringLiteral("本公司") : c.CompanyName.trimmed();
    text += QStringLiteral("专业承接本地发往全国各地的公路运输，开通多条快运专线，安全快捷，欢迎来电咨询！");
    if (!c.CTel.trimmed().isEmpty()) text += QStringLiteral("电话：") + c.CTel.trimmed();
    if (!branch.trimmed().isEmpty()) text += QStringLiteral("【") + branch.trimmed() + QStringLiteral("】");
    // Cut to kMaxContent, the same limit that limitContent() enforces while typing.
    return text.left(kMaxContent);
}

void TMessageGroup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    m_account->loadStored();
    guarded(this, [this] { m_session.syslog(QStringLiteral("打开短信群发")); });
}

void TMessageGroup::reject()
{
    if (m_sending) return;
    // Closing the window ends one-by-one sending; what was not sent stays unsent.
    m_timer.stop();
    QDialog::reject();
}

bool TMessageGroup::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_numbers || watched == m_numbers->viewport()) && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress))
        m_countLabel->setText(SmsUi::countText(m_numbers));
    return QDialog::eventFilter(watched, event);
}

void TMessageGroup::limitContent()
{
    const QString text = m_content->toPlainText();
    if (text.size() <= kMaxContent) return;
    // Without blocking, setPlainText would emit textChanged and call back into this method.
    QSignalBlocker block(m_content);
    m_content->setPlainText(text.left(kMaxContent));
    // setPlainText puts the cursor at the start; moving it back to the end lets typing continue
    // there.
    m_content->moveCursor(QTextCursor::End);
}

void TMessageGroup::sendBatches()
{
    // Also blocked while one-by-one sending is running.
    if (m_sending || m_timer.isActive()) return;
    m_sending = true;
    SmsUi::sendBatches(this, m_account->account(), m_account->password(), m_content, m_numbers, m_status);
    m_sending = false;
}

void TMessageGroup::startOneByOne()
{
    if (m_sending || m_timer.isActive()) return;
    if (m_content->toPlainText().trimmed().isEmpty()) {
        Prompt::info(this, QStringLiteral("内容不能为空！"));
        return;
    }
    // Same checks, in the same order, as SmsUi::sendBatches. tick() repeats the content, number
    // and charset checks but not the gateway one.
    if (SmsSend::numbers(m_numbers->toPlainText()).isEmpty()) {
        Prompt::info(this, QStringLiteral("号码不能为空！"));
        return;
    }
    if (!SmsUi::checkConfigured(this)) return;
    if (const QString problem = SmsSend::contentProblem(m_content->toPlainText(), SmsConfig::charset());
        !problem.isEmpty()) {
        Prompt::info(this, problem);
        return;
    }
    // Each run starts with empty tallies, so numbers refused in a previous run are tried again.
    m_refused.clear();
    m_unsure.clear();
    m_accepted = 0;
    // Nothing leaves at once: the first message goes at the first tick.
    m_timer.start();
    m_stop->setEnabled(true);
    m_batch->setEnabled(false);
    m_oneByOne->setEnabled(false);
    // kOneByOneInterval is in milliseconds; the status shows it in whole seconds.
    m_status->setPlainText(QStringLiteral("一条一条发送：每 %1 秒发送一条。").arg(kOneByOneInterval / 1000));
}

void TMessageGroup::tick()
{
    // A tick that arrives while the previous request is still inside busy() does nothing; the next
    // tick tries again.
    if (m_sending) return;
    const QString content = m_content->toPlainText();
    // Whatever line is first at this moment, passing over numbers refused earlier in this run.
    QString number;
    // Clearing the content stops the run at the next tick, the same as an empty number box.
    if (!content.trimmed().isEmpty()) {
        // Example: with the box holding A, B and C and A refused earlier, B is sent. Once B is
        // accepted and removed, the next tick sends C. When only A is left, the run finishes.
        for (const QString& n : SmsSend::numbers(m_numbers->toPlainText()))
            if (!m_refused.contains(n)) {
                number = n;
                break;
            }
    }
    if (number.isEmpty()) {
        finishOneByOne();
        return;
    }
    if (!SmsSend::contentProblem(content, SmsConfig::charset()).isEmpty()) {
        // Edited since the start into text the gateway's charset cannot carry.
        finishOneByOne();
        return;
    }
    m_sending = true;
    GatewayReply reply;
    SmsUi::busy(this, QStringLiteral("正在发送短信…"), [&] {
        // Exactly one number per request.
        reply = SmsConfig::send(m_account->account(), m_account->password(), {number}, content);
        return QString();
    });
    m_sending = false;
    m_status->setPlainText(SmsSend::statusText(reply));
    const SmsSend::Result result = SmsSend::result(reply);
    if (result != SmsSend::Result::Accepted) {
        // Not tried again in this run; one that may have gone out is never sent twice by itself.
        m_refused.insert(number);
        if (result == SmsSend::Result::Unsure) m_unsure.insert(number);
        return;
    }
    ++m_accepted;
    // The line is taken out only now: the user may have edited the box during the request.
    QStringList lines = m_numbers->toPlainText().split(u'\n');
    // Only the first line matching the number is removed, so a number listed twice is sent again
    // at a later tick.
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == number) {
            lines.removeAt(i);
            break;
        }
    m_numbers->setPlainText(lines.join(u'\n'));
}

void TMessageGroup::stopOneByOne()
{
    // Only a running timer leads to a report; a click after the run has ended does nothing.
    if (m_timer.isActive()) finishOneByOne();
}

void TMessageGroup::finishOneByOne()
{
    m_timer.stop();
    m_stop->setEnabled(false);
    m_batch->setEnabled(true);
    m_oneByOne->setEnabled(true);
    SmsSend::Outcome o;
    o.accepted = m_accepted;
    o.unsure = m_unsure.size();
    // m_unsure is a subset of m_refused, so unsure numbers are taken out of the refused count: 3
    // skipped, of which 1 unsure, gives refused 2 and unsure 1.
    o.refused = m_refused.size() - o.unsure;
    o.remaining = SmsSend::numbers(m_numbers->toPlainText());
    for (const QString& n : o.remaining)
        if (m_unsure.contains(n)) o.unsureNumbers << n;
    // Refused numbers are still in the box, so they are taken off the remaining count: 5 lines
    // left with 2 refused gives notSent 3. It is clamped at 0 when the user has deleted refused
    // lines by hand.
    o.notSent = o.remaining.size() - m_refused.size();
    if (o.notSent < 0) o.notSent = 0;
    o.status = m_status->toPlainText();
    // A run whose tallies are all zero also reports success.
    if (o.allAccepted() || (o.accepted == 0 && o.refused == 0 && o.unsure == 0 && o.notSent == 0))
        Prompt::info(this, QStringLiteral("发送成功！"));
    else
        Prompt::instance().message(this, SmsSend::summary(o, QStringLiteral("个号码")), QStringLiteral("提示"),
                                   Prompt::Icon::Warning);
}

void TMessageGroup::toggleCustomers()
{
    if (m_panel->isHidden()) {
        m_panel->show();
        // Wider by the panel, but never past the screen: what went past its edge could not be read.
        const QRect work = screen() ? screen()->availableGeometry() : QRect();
        const int frame = frameGeometry().width() - width();
        int wanted = width() + kPanelWidth;
        // Example: a 640-wide window with an 8-pixel frame on a 1280-wide work area and a panel
        // width of 700 wants 1340 and gets 1272, but never less than the minimum size hint.
        if (work.isValid()) wanted = qMax(qMin(wanted, work.width() - frame), minimumSizeHint().width());
        resize(wanted, height());
        if (work.isValid() && isVisible()) {
            const QRect f = frameGeometry();
            int dx = qMin(0, work.right() - f.right());
            dx = qMax(dx, work.left() - f.left());
            // The window slides left when its right edge passes the work area, but never so far
            // that its left edge leaves it.
            if (dx != 0) move(pos() + QPoint(dx, 0));
        }
        layout()->activate(); // the grid's width is known before its columns are shared out
        loadCustomers(m_grade->currentIndex() >= 0 ? m_grade->currentText() : QString());
    } else {
        m_panel->hide();
        // Shrinks back by the panel's width, never below the minimum size hint, and drops the rows
        // so the next opening reloads them.
        resize(qMax(minimumSizeHint().width(), width() - kPanelWidth), height());
        m_grid->setRowCount(0);
        m_rows.clear();
    }
}

void TMessageGroup::loadCustomers(const QString& grade)
{
    guarded(this, [&] {
        m_rows = CustomerNumbers::load(m_db, grade);
        m_grid->setRowCount(m_rows.size());
        for (int r = 0; r < m_rows.size(); ++r) {
            m_grid->setItem(r, 0, new QTableWidgetItem(m_rows[r].name));
            m_grid->setItem(r, 1, new QTableWidgetItem(m_rows[r].mobile));
            m_grid->setItem(r, 2, new QTableWidgetItem(m_rows[r].contact));
        }
        // Selecting the first row makes it current, so the menu's add works without a click.
        if (!m_rows.isEmpty()) m_grid->selectRow(0);
    });
    // The three columns share the panel: a long name gives way before the mobile and the contact.
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->horizontalHeader()->setStretchLastSection(false);
    // Only a sample of 40 rows is measured when sizing columns.
    m_grid->horizontalHeader()->setResizeContentsPrecision(40);
    m_grid->resizeColumnsToContents();
    QList<int> wanted;
    for (int c = 0; c < m_grid->columnCount(); ++c) wanted << m_grid->columnWidth(c);
    // The viewport width is only correct once the layout has been activated, as toggleCustomers()
    // does before calling this.
    const QList<int> widths = GridFit::share(wanted, m_grid->viewport()->width());
    for (int c = 0; c < widths.size(); ++c) m_grid->setColumnWidth(c, widths[c]);
}

void TMessageGroup::addCurrentMobile()
{
    const int r = m_grid->currentRow();
    // Grid rows mirror m_rows one for one, so the row index is checked against m_rows.
    if (r < 0 || r >= m_rows.size()) return;
    const QString mobile = m_rows[r].mobile.trimmed();
    // Added as a new line at the end; duplicates are not checked.
    if (!mobile.isEmpty()) m_numbers->appendPlainText(mobile);
}

void TMessageGroup::addAllMobiles()
{
    const QStringList mobiles = CustomerNumbers::mobiles(m_rows);
    if (!mobiles.isEmpty()) m_numbers->appendPlainText(mobiles.join(u'\n'));
}

void TMessageGroup::exportMobiles()
{
    const QString path = Prompt::instance().saveFile(this, QStringLiteral("导出手机号码"), QStringLiteral("手机号码.txt"),
                                                     QStringLiteral("txt|*.txt"));
    // A cancelled dialog gives an empty path and so is reported as an empty file name.
    if (path.trimmed().isEmpty()) {
        Prompt::info(this, QStringLiteral("文件名不能为空！"));
        return;
    }
    QString error;
    // Exports m_rows, the customers currently listed, not the numbers in the number box.
    if (!CustomerNumbers::exportNumbers(path, m_rows, &error)) {
        Prompt::instance().message(this, QStringLiteral("导出失败：") + path + QStringLiteral("\n") + error,
                                   QStringLiteral("提示"), Prompt::Icon::Warning);
        return;
    }
    Prompt::info(this, QStringLiteral("导出成功！"));
}
