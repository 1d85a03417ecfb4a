#include "app/AllWindows.h"
#include "app/Startup.h"
#include "reports/ReportDatasets.h"
#include "reports/TReportDesigner.h"
#include "session/TDBM.h"
#include "widgets/WindowRegistry.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Each feature registers its windows; the main window opens them by class name.
    registerAllWindows();
    // The template-design entries open the designer on a file of the Report folder.
    WindowRegistry::add(QStringLiteral("TemplateDesigner"), WindowRegistry::Kind::Modal,
                        [](QWidget* parent, const QVariant& path) -> QWidget* {
                            openTemplateDesigner(parent, path.toString());
                            return nullptr;
                        });
    // The designer lists the report datasets with their design-time fields.
    setDesignerDataSource([]() -> ReportData* {
        static std::unique_ptr<ReportDatasets> datasets;
        if (!datasets) datasets = std::make_unique<ReportDatasets>(TDBM::dm().db());
        return &datasets->data();
    });
    return runClient();
}
