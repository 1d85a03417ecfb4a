#pragma once

#include "FrxTemplate.h"

#include <QDialog>
#include <functional>

class QLabel;
class QTreeWidget;
class ReportData;

// The template designer: the page with its bands and objects, the datasets with their fields;
// select, move and resize objects and bands, add and delete memos, lines and barcodes, edit text, font,
// frame and alignment, page size and margins, undo, and save to the same file.
class TReportDesigner : public QDialog
{
    Q_OBJECT
public:
    // `data` (may be null) lists the datasets and fields offered for insertion.
    TReportDesigner(const QString& path, ReportData* data, QWidget* parent = nullptr);

    bool load(QString* error);
    bool save();
    bool isModified() const { return m_modified; }
    const ReportTemplate& model() const { return m_model; }

    // Selection: page 0, band index among the page's children, object index among the band's
    // children (-1: the band itself).
    struct Selection
    {
        int band = -1;
        int object = -1;
        bool isValid() const { return band >= 0; }
    };
    Selection selection() const { return m_sel; }
    bool selectObject(const QString& name); // a band or an object, by Name
    QString selectedName() const;

    // Editing (what the mouse, keys and tool bar do).
    void moveSelected(double dx, double dy, bool recordUndo = true);
    void resizeSelected(double dw, double dh, bool recordUndo = true);
    void setSelectedText(const QString& text);
    void insertField(const QString& dataset, const QString& field);
    void setSelectedFrame(int typ);
    void setSelectedHAlign(const QString& align); // haLeft, haCenter, haRight, haBlock
    void setSelectedFont(const QString& family, double px, int style);
    void addMemo();
    void addLine();
    // Barcode objects: a Code128 (or a QR code) of the first field offered; type and data
    // expression of the selected one ("<Order.\"运单号\">").
    void addBarcode(bool twoD = false);
    void setSelectedBarcode(const QString& barType, const QString& expression, bool showText);
    void deleteSelected();
    void setPageSize(double widthMm, double heightMm);
    void setMargins(double left, double top, double right, double bottom);
    bool undo();

    // The canvas' geometry, for the mouse and for tests: a node's rectangle in canvas pixels.
    QRectF screenRect(int band, int object) const;
    QWidget* canvas() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    class Canvas;
    friend class Canvas;
    FrxNode* page();
    const FrxNode* page() const;
    FrxNode* selectedNode();
    const FrxNode* selectedNode() const;
    FrxNode* targetBand();
    void pushUndo();
    void changed();
    void refresh();
    void fillDatasets();
    QString uniqueName(const QString& prefix) const;
    void editText();
    void editBarcode();
    void chooseFont();
    void pageSetup();

    QString m_path;
    ReportData* m_data;
    ReportTemplate m_model;
    QList<ReportTemplate> m_undo;
    Selection m_sel;
    bool m_modified = false;
    Canvas* m_canvas = nullptr;
    QTreeWidget* m_tree = nullptr;
    QLabel* m_status = nullptr;
};

// The design entries of the main menu: opens the designer on `path` when the file exists, does
// nothing when it does not.
void openTemplateDesigner(QWidget* parent, const QString& path);
// Where the designer gets the datasets it lists (the data module's report datasets).
void setDesignerDataSource(std::function<ReportData*()> source);
