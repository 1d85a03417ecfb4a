#pragma once

#include "logic/CollectionListQuery.h"
#include "session/Session.h"
#include "widgets/ListWindow.h"

#include <functional>

class CollectionDialog;

// A list of waybills with one kind of money outstanding; its first menu entry opens the dialog
// that books it. Each list has its own class below.
class CollectionListWindow : public ListWindow
{
    Q_OBJECT
public:
    // `makeDialog` creates the list's dialog; empty for the carrier-payment list, which opens
    // the consignment window instead.
    using DialogFactory = std::function<CollectionDialog*(QWidget* parent)>;
    CollectionListWindow(const QString& className, const Session& session, DialogFactory makeDialog,
                         QWidget* parent = nullptr);

    // The first menu entry and double-click.
    void collect(const QString& id);
    void showDetail(const QString& id);
    // "货物分拨详情": the consignment record, to look at only.
    void showConsignment(const QString& id);

private:
    static ListSpec makeSpec(const QString& className, const Session& session, CollectionListWindow* self);

    CollectionListQuery::Declaration m_declaration;
    DialogFactory m_makeDialog;
};
