#pragma once

#include "ReportEngine.h"

#include <QDialog>
#include <QHash>
#include <QVariant>
#include <functional>

class Database;
class QLineEdit;
class QPrinter;
class QPushButton;
class ReportDatasets;
class ReportPreview;

// The preview window "预览": shows a prepared template, prints it with or without the printer
// dialog, exports it as PDF, and keeps a waybill's print count.
class TPrintView : public QDialog
{
    Q_OBJECT
public:
    // `data` feeds the template; `db` is where the print count lives (may be null without a count).
    TPrintView(ReportData& data, Database* db, QWidget* parent = nullptr);

    // Inputs, set before the window is shown.
    QString ReportPath; // the template file
    bool Print = false; // load and show the template as the window opens
    QString print_id;   // waybill id whose print count this window keeps; empty = none
    QString DocumentName; // proposed name of an exported PDF, without ".pdf"; empty = the template's name
    QHash<QString, QVariant> Variables; // values the template reads as [?name] or [name], beside the company profile

    // Printing one waybill: fills "Order"/"OrderItem" for `orderId`, opens the preview modally
    // with the print count. Throws DbError when the waybill cannot be read.
    static void showWaybill(QWidget* parent, ReportDatasets& datasets, const QString& templatePath, qint64 orderId,
                            bool print = true);
    // A shipping list: fills "saleorder"/"OrderDeiail" for the ids, opens the preview (no count).
    static void showShippingList(QWidget* parent, ReportDatasets& datasets, const QString& templatePath,
                                 const QList<qint64>& ids);
    // Piece labels: fills "OrderPiece" for the ids, opens the preview (no count).
    static void showLabels(QWidget* parent, ReportDatasets& datasets, const QString& templatePath, const QList<qint64>& ids);
    // The label PDF's name: the waybill numbers it holds ("000300_000301"), a few at most.
    static QString labelDocumentName(const QStringList& waybillNumbers);

    // Runs the opening step now (otherwise done when the window is first shown).
    void openView();
    QString noteText() const;
    bool noteVisible() const;
    const PreparedReport& prepared() const { return m_report; }
    ReportPreview* preview() const { return m_preview; }

    // Actions of the buttons (also used by tests).
    bool printWithDialog();
    bool printSilently();
    bool exportPdf();

    // Where "无提示打印" sends its output; by default the system's default printer.
    static void setSilentPrinterSetup(std::function<void(QPrinter&)> setup);

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool loadAndPrepare();
    bool printTo(QPrinter& printer);

    ReportData& m_data;
    Database* m_db;
    PreparedReport m_report;
    bool m_opened = false;
    int m_countToStore = 0;
    QLineEdit* m_note = nullptr;
    ReportPreview* m_preview = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_silent = nullptr;
    QPushButton* m_pdf = nullptr;
    QPushButton* m_close = nullptr;
};
