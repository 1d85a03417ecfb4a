/*
 * A line-carrier picker dialog with one grid that follows the search box. It opens on carriers of
 * the kRegular grade, and each edit reruns the query as a search on the company name or the
 * contact mobile. Both modes are capped at 25 rows. Activating a row, or picking through the
 * search box's keys, writes only the carrier's company name and accepts the dialog.
 */
#include "TSelectZX.h"

#include "PickListKeys.h"
#include "PickTarget.h"
#include "data/Database.h"
#include "widgets/DataGrid.h"
#include "widgets/Prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
const QString kCarriers = QStringLiteral("SELECT * FROM zhuanxian");
const QString kRegular = QStringLiteral("来往客户");
constexpr int kRows = 25;
} // namespace

TSelectZX::TSelectZX(Database& db, PickTarget* target, QWidget* parent) : QDialog(parent), m_db(db), m_target(target)
{
    setWindowTitle(QStringLiteral("专线信息"));
    // Wide enough for a whole mobile beside the names; resizable, the columns share the width.
    setMinimumSize(492, 360);
    resize(640, 460);

    auto* label = new QLabel(QStringLiteral("专线名称/手机："), this);
    m_search = new QLineEdit(this);
    label->setBuddy(m_search);

    m_carriers = new DataGrid(this);
    m_carriers->setColumns({GridColumn::text("公司名称"), GridColumn::text("联系人"), GridColumn::text("联系手机"),
                            GridColumn::text("公司地址")});
    m_carriers->setFitColumns(true);
    m_carriers->view()->setAccessibleName(QStringLiteral("专线"));

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_search, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_carriers, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& t) { listCarriers(t, false); });
    connect(m_carriers, &DataGrid::activated, this, &TSelectZX::pickCarrier);
    new PickListKeys(m_search, m_carriers, [this](int row) { pickCarrier(row); });

    listCarriers({}, true);
}

void TSelectZX::listCarriers(const QString& text, bool opening)
{
    ListQuery q;
    q.head = kCarriers;
    // Set before the branch, so the opening list and every search share the same cap.
    q.limit = kRows;
    if (opening) {
        q.where = {{QStringLiteral("客户等级=?"), {kRegular}}};
    } else {
        const QString pattern = u'%' + escapeLike(text) + u'%';
        // The search matches the company name or the contact mobile, with the same pattern bound
        // to both.
        q.where = {{m_db.dialect().like(QStringLiteral("公司名称")) + QStringLiteral(" OR ") +
                        m_db.dialect().like(QStringLiteral("联系手机")),
                    {pattern, pattern}}};
    }
    // On failure the grid is cleared, so rows from an earlier search are never shown.
    if (!guarded(this, [&] { m_carriers->run(m_db, q); })) m_carriers->clear();
}

void TSelectZX::pickCarrier(int row)
{
    // Out-of-range rows are ignored, and the dialog stays open.
    if (row < 0 || row >= m_carriers->rowCount()) return;
    if (m_target)
        m_target->setPickedText(QStringLiteral("承运方"),
                                m_carriers->value(row, QStringLiteral("公司名称")).toString());
    accept();
}
