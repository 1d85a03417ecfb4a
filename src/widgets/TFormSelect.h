#pragma once

#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>

class QAbstractItemModel;
class QStringListModel;
class QTableView;

// The value popup ("请选择"): a borderless, stay-on-top list that drops down under a control and
// closes as soon as it loses activation. Picking a row (double-click or Enter) hands its value
// to the opener's callback, which writes it where the popup was opened from.
class TFormSelect : public QWidget
{
    Q_OBJECT
public:
    using PickCallback = std::function<void(const QString& value)>;

    explicit TFormSelect(QWidget* parent = nullptr);

    // The one popup open now, if any.
    static TFormSelect* current();

    void setDataSet(QAbstractItemModel* dataSet, const QStringList& fieldList, PickCallback pick);
    // Places the popup under `anchorRect` (in `anchor`'s coordinates) and shows it.
    void popUp(QWidget* anchor, const QRect& anchorRect);

    QTableView* grid() const { return m_grid; }
    QAbstractItemModel* dataSet() const { return m_dataSet; }
    QStringList fieldList() const { return m_fieldList; }
    void pickRow(int row);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* m_grid = nullptr;
    QPointer<QAbstractItemModel> m_dataSet;
    QStringList m_fieldList;
    PickCallback m_pick;
};

// Opens (or re-uses) the popup under `anchor` over `dataSet`; the caller continues at once.
// `fieldList` names the column whose value a pick hands over (its first entry; the first column
// when the data set has no such heading). `anchorRect` is a cell of the anchor; empty: the whole anchor.
TFormSelect* ShowSelectPopup(QWidget* anchor, QAbstractItemModel* dataSet, const QStringList& fieldList,
                             TFormSelect::PickCallback pick, const QRect& anchorRect = {});
// The same over a plain list of values shown under `heading`.
TFormSelect* ShowSelectPopup(QWidget* anchor, const QStringList& values, const QString& heading,
                             TFormSelect::PickCallback pick, const QRect& anchorRect = {});
