/*
 * Shows the cash-journal rows between two dates or, on opening, from today on, with income and
 * expense totals in the footer. A menu offers income and expense vouchers, export, posting to the
 * company books and the waybill detail. Each query stores its fetch in m_last, so 刷 新 and every
 * action that changes the journal repeat the last query rather than reading the date pickers
 * again. The fetched rows are kept in m_rows next to the table, and the table's current row
 * indexes into it. Column widths are measured once per result into m_wanted and shared out again
 * each time the table's viewport is resized.
 */
#include "TFinance.h"

#include "TFinanceVoucher.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "session/CompanyProfile.h"
#include "widgets/Prompt.h"
#include "widgets/RowNumberHeader.h"
#include "widgets/WindowRegistry.h"
#include "widgets/logic/GridFit.h"

#include <QAction>
#include "widgets/DateBox.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// "###,###": whole units with thousands separators.
QString sumText(Money m)
{
    // The amount is rounded to whole units before formatting, so 1234.5 becomes 1235 and prints as
    // 1,235.
    return QLocale(QLocale::Chinese, QLocale::China).toString(qRound64(m.toDouble()));
}

// The user who may post to the company books; nobody when the profile cannot be read (posting stays
// off, the list shows the database error itself).
QString bookkeeper(Database& db)
{
    try {
        return CompanyProfile::bookkeeper(db);
    } catch (const DbError&) {
        return {};
    }
}
} // namespace

TFinance::TFinance(const Session& session, QWidget* parent)
    : QWidget(parent), m_session(session), m_db(session.db()),
      m_store(m_db, session.UserName, session.Finance, bookkeeper(m_db))
{
    setObjectName(QStringLiteral("TFinance"));
    setWindowTitle(QStringLiteral("财务凭证中心"));
    // Qt deletes the window when it is closed, so every opening builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);

    const QDateTime now = Clock::now();
    auto* bar = new QHBoxLayout;
    auto dateField = [&](const QString& caption, const QDate& date) {
        auto* edit = new DateBox(date, this);
        auto* label = new QLabel(caption, this);
        label->setBuddy(edit);
        bar->addWidget(label);
        bar->addWidget(edit);
        return edit;
    };
    // The start is one month back. addMonths clamps to the end of the month, so 31 March gives the
    // last day of February.
    m_start = dateField(QStringLiteral("开始时间"), now.addMonths(-1).date());
    // The end is 48 hours ahead of now, taken as a date: 23:00 on the 5th gives the 7th.
    m_end = dateField(QStringLiteral("结束时间"), now.addSecs(48 * 3600).date());
    auto* queryButton = new QPushButton(QStringLiteral("查询"), this);
    queryButton->setDefault(true);
    auto* refreshButton = new QPushButton(QStringLiteral("刷 新"), this);
    auto* menuButton = new QPushButton(QStringLiteral("收支"), this);
    auto* closeButton = new QPushButton(QStringLiteral("返 回"), this);
    for (QPushButton* b : {queryButton, refreshButton, menuButton, closeButton})
        bar->addWidget(b);
    bar->addStretch();

    m_table = new QTableWidget(this);
    m_table->setVerticalHeader(new RowNumberHeader(m_table));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setColumnCount(LedgerStore::headings().size());
    m_table->setHorizontalHeaderLabels(LedgerStore::headings());
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Resizes of the viewport reach eventFilter, which fits the columns again.
    m_table->viewport()->installEventFilter(this);
    m_footer = new QLabel(this);
    m_footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_menu = new QMenu(this);
    m_menu->addAction(QStringLiteral("支出记账"), this, [this] { openVoucher(PostingKind::ExpenseVoucher); });
    m_menu->addAction(QStringLiteral("收入记账"), this, [this] { openVoucher(PostingKind::IncomeVoucher); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("导出凭证"), this, &TFinance::exportRows);
    // Enabled once, from canPost at construction; postCurrent checks canPost again before posting.
    m_menu->addAction(QStringLiteral("公司入账"), this, &TFinance::postCurrent)->setEnabled(m_store.canPost());
    m_menu->addAction(QStringLiteral("订单详情"), this, &TFinance::showOrder);
    menuButton->setMenu(m_menu);

    connect(queryButton, &QPushButton::clicked, this, &TFinance::query);
    // Enter in a date box runs "查询", the default action (a button only is default in dialogs).
    for (DateBox* box : {m_start, m_end})
        connect(box, &DateBox::returnPressed, queryButton, &QPushButton::click);
    connect(refreshButton, &QPushButton::clicked, this, &TFinance::refresh);
    connect(closeButton, &QPushButton::clicked, this, [this] {
        // Inside an MDI area the subwindow frame is closed; in any other setting this widget
        // closes itself.
        if (parentWidget() && parentWidget()->inherits("QMdiSubWindow"))
            parentWidget()->close();
        else
            close();
    });
    connect(m_table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_menu->exec(m_table->viewport()->mapToGlobal(pos)); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_footer);

    // On opening: the unposted rows from today on, whatever the pickers show.
    const QDate today = now.date();
    // today is captured by value, so later refreshes keep the same start date even after midnight.
    m_last = [this, today] { return m_store.since(today); };
    guarded(this, [this] {
        refresh();
        m_session.syslog(QStringLiteral("打开流水账"), QString());
    });
}

QAction* TFinance::menuAction(const QString& text) const
{
    // The entry is looked up by its visible text, so an entry whose text differs returns nullptr.
    for (QAction* a : m_menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

void TFinance::query()
{
    const QDate from = m_start->date(), to = m_end->date();
    // The dates are captured when 查询 runs, so changing the pickers afterwards does not change what
    // 刷 新 fetches.
    m_last = [this, from, to] { return m_store.between(from, to); };
    refresh();
}

void TFinance::refresh()
{
    // show runs only after the fetch returns, so a failed fetch leaves the table and m_rows as
    // they were.
    guarded(this, [this] { show(m_last()); });
}

void TFinance::show(const QList<LedgerRow>& rows)
{
    m_rows = rows;
    // Setting the count to zero first drops every old item before the new rows are made.
    m_table->setRowCount(0);
    m_table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantList cells = LedgerStore::cells(rows[r]);
        for (int c = 0; c < cells.size(); ++c) {
            const QVariant& v = cells[c];
            // Only Double cells are treated as amounts. They show two decimals and are
            // right-aligned, so 12.5 shows as 12.50.
            const bool number = v.typeId() == QMetaType::Double;
            auto* item = new QTableWidgetItem(number ? QString::number(v.toDouble(), 'f', 2) : v.toString());
            if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, c, item);
        }
    }
    // The first row is selected so that the row actions in the menu have a row to act on without a
    // click.
    if (!rows.isEmpty()) m_table->selectRow(0);
    // Sized from the first rows only, like every grid: measuring all would read them all.
    m_table->horizontalHeader()->setResizeContentsPrecision(40);
    m_table->resizeColumnsToContents();
    m_wanted.clear();
    // Each wanted width is capped at 400 pixels, so one long cell cannot take most of the width
    // when it is shared out.
    for (int c = 0; c < m_table->columnCount(); ++c) m_wanted << qMin(m_table->columnWidth(c), 400);
    fitColumns();
    m_footer->setText(QStringLiteral("收入金额：%1    支出金额：%2")
                          .arg(sumText(LedgerStore::totalIncome(rows)), sumText(LedgerStore::totalExpense(rows))));
}

void TFinance::fitColumns()
{
    // m_wanted is empty until the first result, so resize events before then change nothing.
    if (m_wanted.size() != m_table->columnCount()) return;
    const QList<int> widths = GridFit::share(m_wanted, m_table->viewport()->width());
    for (int c = 0; c < widths.size(); ++c) m_table->setColumnWidth(c, widths[c]);
}

bool TFinance::eventFilter(QObject* watched, QEvent* event)
{
    // The table's own width decides, known only once the table itself is resized.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize) fitColumns();
    return QWidget::eventFilter(watched, event);
}

int TFinance::currentIndex() const
{
    const int r = m_table->currentRow();
    // The result is -1 when there is no current row, and also when the table row lies outside
    // m_rows.
    return r >= 0 && r < m_rows.size() ? r : -1;
}

void TFinance::postCurrent()
{
    if (!m_store.canPost()) return;
    const int r = currentIndex();
    // Rows whose id is below 1 are not posted.
    if (r < 0 || m_rows[r].id < 1) return;
    const qint64 id = m_rows[r].id;
    // refresh runs after the posting attempt, whether it worked or not, so the table shows the
    // journal as it now stands.
    guarded(this, [&] { m_store.post(id); });
    refresh();
}

void TFinance::showOrder()
{
    const int r = currentIndex();
    if (r < 0) return;
    WindowRegistry::open(QStringLiteral("TOrderDetail"), QString::number(m_rows[r].orderId), this);
}

void TFinance::exportRows()
{
    const QString path = Prompt::instance().saveFile(this, QStringLiteral("导出凭证"), QStringLiteral("财务凭证表.xls"),
                                                      QStringLiteral("EXCEL 文件 (*.xls)"));
    // A cancelled save dialog gives an empty path, and nothing is written.
    if (path.isEmpty()) return;
    QString error;
    // The export writes m_rows, the rows of the last fetch, not a fresh read of the journal.
    if (!LedgerStore::exportTo(m_rows, path, &error)) {
        Prompt::error(this, error);
        return;
    }
    Prompt::info(this, QStringLiteral("导出成功！"));
}

void TFinance::openVoucher(PostingKind kind)
{
    // The dialog is modal and lives on the stack. A booked voucher refreshes this list through the
    // signal before exec returns.
    TFinanceVoucher d(m_session, kind, this);
    connect(&d, &TFinanceVoucher::booked, this, &TFinance::refresh);
    d.exec();
}
